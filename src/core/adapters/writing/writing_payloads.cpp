/*
 * Converts the plan and undo payloads of the writing adapter to JSON and back, so that they can
 * travel as bytes between preview, apply and undo. Each pair of functions must use the same keys:
 * one renamed on the writing side alone makes the reading side fail. Lists of blocks and slices
 * are converted element by element through the functions of their own type, which the JSON library
 * finds by argument type.
 */
#include "core/adapters/writing/writing_payloads.h"

#include <nlohmann/json.hpp>

#include "core/model/json_fields.h"

namespace kestrune {

void to_json(nlohmann::json& out, const WritingBlock& value) {
    // Each inner pair starts with a string, which makes the library build an object and not an
    // array. An empty colour is still written, as reading requires the key.
    out = {{"text", value.text}, {"font", value.font}, {"size", value.size}, {"color", value.color}};
}

void from_json(const nlohmann::json& in, WritingBlock& value) {
    // The new record is built completely before it is assigned, so a missing key leaves the old
    // value untouched. The other readers below work the same way.
    value = WritingBlock{
        .text = JsonFields::required<std::string>(in, "text"),
        .font = JsonFields::required<std::string>(in, "font"),
        .size = JsonFields::required<double>(in, "size"),
        .color = JsonFields::required<std::string>(in, "color"),
    };
}

void to_json(nlohmann::json& out, const WritingPayload& value) {
    out = {{"bundleID", value.bundleID}, {"blocks", value.blocks}};
}

void from_json(const nlohmann::json& in, WritingPayload& value) {
    value = WritingPayload{
        .bundleID = JsonFields::required<std::string>(in, "bundleID"),
        .blocks = JsonFields::required<std::vector<WritingBlock>>(in, "blocks"),
    };
}

void to_json(nlohmann::json& out, const WritingUndoPayload& value) {
    out = {{"bundleID", value.bundleID}, {"originalCount", value.originalCount}, {"filledEmptyTail", value.filledEmptyTail}};
    // Set apart from the other keys because it may be absent, and then no key is written.
    JsonFields::setOptional(out, "finalCount", value.finalCount);
}

void from_json(const nlohmann::json& in, WritingUndoPayload& value) {
    // A record without "finalCount" still decodes; undoScript then leaves out its count guard and
    // refuses to empty a document that had no paragraphs before.
    value = WritingUndoPayload{
        .bundleID = JsonFields::required<std::string>(in, "bundleID"),
        .originalCount = JsonFields::required<std::int64_t>(in, "originalCount"),
        .filledEmptyTail = JsonFields::required<bool>(in, "filledEmptyTail"),
        .finalCount = JsonFields::optional<std::int64_t>(in, "finalCount"),
    };
}

void to_json(nlohmann::json& out, const WritingStyleSlice& value) {
    out = {{"start", value.start}, {"span", value.span}, {"font", value.font}, {"size", value.size}, {"nextFont", value.nextFont}};
}

void from_json(const nlohmann::json& in, WritingStyleSlice& value) {
    // Both fonts are required, since apply needs "nextFont" and undo needs "font" from the same
    // slice.
    value = WritingStyleSlice{
        .start = JsonFields::required<std::int64_t>(in, "start"),
        .span = JsonFields::required<std::int64_t>(in, "span"),
        .font = JsonFields::required<std::string>(in, "font"),
        .size = JsonFields::required<double>(in, "size"),
        .nextFont = JsonFields::required<std::string>(in, "nextFont"),
    };
}

void to_json(nlohmann::json& out, const WritingStylePayload& value) {
    out = {{"bundleID", value.bundleID}, {"style", value.style}, {"total", value.total}, {"slices", value.slices}};
}

void from_json(const nlohmann::json& in, WritingStylePayload& value) {
    value = WritingStylePayload{
        .bundleID = JsonFields::required<std::string>(in, "bundleID"),
        .style = JsonFields::required<std::string>(in, "style"),
        .total = JsonFields::required<std::int64_t>(in, "total"),
        .slices = JsonFields::required<std::vector<WritingStyleSlice>>(in, "slices"),
    };
}

}  // namespace kestrune
