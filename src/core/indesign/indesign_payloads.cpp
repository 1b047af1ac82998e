/*
 * Converts the records that InDesign plans and undo steps carry to JSON and back, through the
 * `to_json` and `from_json` pairs that nlohmann finds by the type's namespace. The keys in a pair
 * must stay the same, since a payload written by one half is read later by the other. Every field
 * is read with `required`, so there are no defaults: a new field makes payloads written without it
 * unreadable. Each reader builds a whole value before assigning it, so a failed read leaves the
 * target unchanged.
 */
#include "core/indesign/indesign_payloads.h"

#include <nlohmann/json.hpp>

#include "core/model/json_fields.h"

namespace kestrune {

using JsonFields::required;
using Texts = std::vector<std::string>;

void to_json(nlohmann::json& out, const CaptionItem& value) {
    out = {{"story", value.story}, {"paragraph", value.paragraph}, {"size", value.size}, {"style", value.style}};
}

// Designated initializers must follow the order in which the struct declares its fields; here and
// below, reordering one means reordering the other.
void from_json(const nlohmann::json& in, CaptionItem& value) {
    value = CaptionItem{
        .story = required<std::int64_t>(in, "story"),
        .paragraph = required<std::int64_t>(in, "paragraph"),
        .size = required<double>(in, "size"),
        .style = required<std::string>(in, "style"),
    };
}

// The outer "size" is the target for all items, as the caption credit proposal fills it, while
// each item has a "size" of its own. Both must be finite, because nlohmann writes NaN and infinity
// as null, which does not read back as a number.
void to_json(nlohmann::json& out, const CaptionPayload& value) {
    out = {{"size", value.size}, {"items", value.items}};
}

// Each array element goes through the `CaptionItem` reader above, so one bad item fails the whole
// payload.
void from_json(const nlohmann::json& in, CaptionPayload& value) {
    value = CaptionPayload{.size = required<double>(in, "size"), .items = required<std::vector<CaptionItem>>(in, "items")};
}

void to_json(nlohmann::json& out, const InDesignFillPayload& value) {
    out = {{"pages", value.pages}, {"chunks", value.chunks}, {"italicizeNames", value.italicizeNames}, {"names", value.names}};
}

void from_json(const nlohmann::json& in, InDesignFillPayload& value) {
    value = InDesignFillPayload{
        .pages = required<std::int64_t>(in, "pages"),
        .chunks = required<Texts>(in, "chunks"),
        .italicizeNames = required<bool>(in, "italicizeNames"),
        .names = required<Texts>(in, "names"),
    };
}

void to_json(nlohmann::json& out, const PlaceImagesPayload& value) {
    out = {{"folder", value.folder}, {"paths", value.paths}};
}

void from_json(const nlohmann::json& in, PlaceImagesPayload& value) {
    value = PlaceImagesPayload{.folder = required<std::string>(in, "folder"), .paths = required<Texts>(in, "paths")};
}

void to_json(nlohmann::json& out, const FontPayload& value) {
    out = {{"from", value.from}, {"to", value.to}, {"count", value.count}};
}

void from_json(const nlohmann::json& in, FontPayload& value) {
    value = FontPayload{
        .from = required<std::string>(in, "from"),
        .to = required<std::string>(in, "to"),
        .count = required<std::int64_t>(in, "count"),
    };
}

// Both pairs of braces matter: the inner one is a key with its value and the outer one the object.
// With a single pair nlohmann would build an array of "names" and the list.
void to_json(nlohmann::json& out, const NamePayload& value) {
    out = {{"names", value.names}};
}

void from_json(const nlohmann::json& in, NamePayload& value) {
    value = NamePayload{.names = required<Texts>(in, "names")};
}

void to_json(nlohmann::json& out, const PhrasePayload& value) {
    out = {{"phrase", value.phrase}};
}

void from_json(const nlohmann::json& in, PhrasePayload& value) {
    value = PhrasePayload{.phrase = required<std::string>(in, "phrase")};
}

void to_json(nlohmann::json& out, const StylePayload& value) {
    out = {{"phrases", value.phrases}, {"style", value.style}};
}

void from_json(const nlohmann::json& in, StylePayload& value) {
    value = StylePayload{.phrases = required<Texts>(in, "phrases"), .style = required<std::string>(in, "style")};
}

void to_json(nlohmann::json& out, const ApplyStylePayload& value) {
    out = {{"find", value.find}, {"style", value.style}, {"kind", value.kind}};
}

// `kind` is taken as any string; a value that has no meaning is not refused here.
void from_json(const nlohmann::json& in, ApplyStylePayload& value) {
    value = ApplyStylePayload{
        .find = required<std::string>(in, "find"),
        .style = required<std::string>(in, "style"),
        .kind = required<std::string>(in, "kind"),
    };
}

void to_json(nlohmann::json& out, const StyleSharePayload& value) {
    out = {{"style", value.style}, {"percent", value.percent}, {"side", value.side}, {"total", value.total}, {"rows", value.rows}};
}

// `total` is stored on its own and not checked against the number of rows, nor is `percent` held
// to a range.
void from_json(const nlohmann::json& in, StyleSharePayload& value) {
    value = StyleSharePayload{
        .style = required<std::string>(in, "style"),
        .percent = required<std::int64_t>(in, "percent"),
        .side = required<std::string>(in, "side"),
        .total = required<std::int64_t>(in, "total"),
        .rows = required<Texts>(in, "rows"),
    };
}

void to_json(nlohmann::json& out, const ReplacePayload& value) {
    out = {{"find", value.find}, {"replacement", value.replacement}};
}

// An empty replacement is a value like any other; it is a missing key that fails.
void from_json(const nlohmann::json& in, ReplacePayload& value) {
    value = ReplacePayload{.find = required<std::string>(in, "find"), .replacement = required<std::string>(in, "replacement")};
}

// The payload of an undo record, as `changed` writes it. JSON escapes tabs inside a row, so the
// row's text comes back as it was.
void to_json(nlohmann::json& out, const UndoRows& value) {
    out = {{"rows", value.rows}};
}

void from_json(const nlohmann::json& in, UndoRows& value) {
    value = UndoRows{.rows = required<Texts>(in, "rows")};
}

}  // namespace kestrune
