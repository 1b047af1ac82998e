/*
 * Converts the Finder payload records to JSON and back. The read functions pass their bytes to
 * JSONBox, and the nlohmann library finds the from_json overloads by argument type, descending
 * from a payload into the records nested in it. A field that fails to read throws inside
 * from_json, and the read function turns that into an empty optional. Each to_json and its
 * from_json must agree on the key texts, since stored records are read back through them.
 */
#include "core/adapters/finder/finder_payloads.h"

#include <nlohmann/json.hpp>

#include "core/model/json_box.h"
#include "core/model/json_fields.h"

namespace kestrune {

// The result is all or nothing: a single move without its "to" makes the whole payload none, so a
// caller never acts on part of a list.
std::optional<FinderAdapter::MovePayload> FinderAdapter::readMovePayload(std::string_view bytes) {
    return JSONBox::decodeOrNone<MovePayload>(bytes);
}

// Reads plans and undo records alike, since "written" may be absent; a caller that needs it has to
// test for it.
std::optional<FinderAdapter::CombinePayload> FinderAdapter::readCombinePayload(std::string_view bytes) {
    return JSONBox::decodeOrNone<CombinePayload>(bytes);
}

std::optional<FinderAdapter::ResizePayload> FinderAdapter::readResizePayload(std::string_view bytes) {
    return JSONBox::decodeOrNone<ResizePayload>(bytes);
}

// The resize code also uses this alone, for the note it keeps beside a backup.
std::optional<FinderAdapter::WrittenFile> FinderAdapter::readWrittenFile(std::string_view bytes) {
    return JSONBox::decodeOrNone<WrittenFile>(bytes);
}

void FinderAdapter::to_json(nlohmann::json& out, const PathPair& value) {
    // A braced list of pairs that each begin with a string becomes a JSON object, and the
    // assignment replaces whatever the value held before.
    out = {{"from", value.from}, {"to", value.to}};
}

void FinderAdapter::from_json(const nlohmann::json& in, PathPair& value) {
    // The new record is built in full before it is assigned, so a field that throws leaves the
    // target as it was. The other readers here work the same way.
    value = PathPair{
        .from = JsonFields::required<std::string>(in, "from"),
        .to = JsonFields::required<std::string>(in, "to"),
    };
}

void FinderAdapter::to_json(nlohmann::json& out, const MovePayload& value) {
    out = {{"moves", value.moves}, {"skipped", value.skipped}};
    // Has to follow the assignment above, which would wipe out a key set earlier.
    JsonFields::setOptional(out, "createDirectory", value.createDirectory);
}

void FinderAdapter::from_json(const nlohmann::json& in, MovePayload& value) {
    // An empty skipped list is still written as an array, and a record without that key is
    // refused.
    value = MovePayload{
        .moves = JsonFields::required<std::vector<PathPair>>(in, "moves"),
        .skipped = JsonFields::required<std::vector<std::string>>(in, "skipped"),
        .createDirectory = JsonFields::optional<std::string>(in, "createDirectory"),
    };
}

void FinderAdapter::to_json(nlohmann::json& out, const WrittenFile& value) {
    out = {{"size", value.size}, {"sha256", value.sha256}};
}

void FinderAdapter::from_json(const nlohmann::json& in, WrittenFile& value) {
    value = WrittenFile{
        .size = JsonFields::required<std::int64_t>(in, "size"),
        .sha256 = JsonFields::required<std::string>(in, "sha256"),
    };
}

void FinderAdapter::to_json(nlohmann::json& out, const CombinePayload& value) {
    out = {{"inputs", value.inputs}, {"output", value.output}};
    // One identity covers the single output; the inputs carry none.
    JsonFields::setOptional(out, "written", value.written);
}

void FinderAdapter::from_json(const nlohmann::json& in, CombinePayload& value) {
    value = CombinePayload{
        .inputs = JsonFields::required<std::vector<std::string>>(in, "inputs"),
        .output = JsonFields::required<std::string>(in, "output"),
        .written = JsonFields::optional<WrittenFile>(in, "written"),
    };
}

void FinderAdapter::to_json(nlohmann::json& out, const ResizeChange& value) {
    // A 4000 by 3000 image resized to a width of 800 is stored with toWidth 800 and toHeight 600.
    out = {{"path", value.path}, {"fromWidth", value.fromWidth}, {"fromHeight", value.fromHeight},
           {"toWidth", value.toWidth}, {"toHeight", value.toHeight}};
    JsonFields::setOptional(out, "written", value.written);
}

void FinderAdapter::from_json(const nlohmann::json& in, ResizeChange& value) {
    // Checks presence and type, not range: applyResize tests the target sides itself before it
    // touches an image. Each change has its own "written", so an undo can judge the images one by
    // one.
    value = ResizeChange{
        .path = JsonFields::required<std::string>(in, "path"),
        .fromWidth = JsonFields::required<std::int64_t>(in, "fromWidth"),
        .fromHeight = JsonFields::required<std::int64_t>(in, "fromHeight"),
        .toWidth = JsonFields::required<std::int64_t>(in, "toWidth"),
        .toHeight = JsonFields::required<std::int64_t>(in, "toHeight"),
        .written = JsonFields::optional<WrittenFile>(in, "written"),
    };
}

void FinderAdapter::to_json(nlohmann::json& out, const ResizePayload& value) {
    // The double braces matter: with a single pair this would become a two-element array instead
    // of an object with one key.
    out = {{"changes", value.changes}};
}

void FinderAdapter::from_json(const nlohmann::json& in, ResizePayload& value) {
    value = ResizePayload{.changes = JsonFields::required<std::vector<ResizeChange>>(in, "changes")};
}

}  // namespace kestrune
