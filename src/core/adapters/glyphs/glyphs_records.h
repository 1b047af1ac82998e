#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// The records the Glyphs adapter exchanges with the plugin and keeps in its plans. Each is read
// strictly: a required member missing, or any member of the wrong type (a text for a number, 3.5
// for a count), fails the whole record with a KestruneError, while a missing or null optional
// member is absent and unknown members are ignored. Absent optional fields are left out when
// written, never written as null. Optional fields start absent, so a record is built naming only
// what it holds.
namespace kestrune {

// One change to one glyph. "anchor" is the kind the core builds itself (the key is the anchor's
// name, the numbers its y position before and after); changes of other kinds come from the
// plugin's previews and go back to it unread.
struct GlyphChange {
    std::string glyph;
    std::string layer;                              // the script route reads a 1-based layer index
    std::string kind;
    std::string key;
    std::optional<double> fromNumber{};
    std::optional<double> toNumber{};
    std::optional<std::string> fromText{};          // a rename's current name
    std::optional<std::string> toText{};            // a rename's new name
    std::optional<std::string> master{};
    bool operator==(const GlyphChange&) const = default;
};

// The plugin's reply to every action, and the snapshot's answer. Only `ok` is required; `error`
// carries a user-facing sentence when it is false.
struct GlyphsReport {
    bool ok = false;
    std::optional<std::string> error{};
    std::optional<std::string> family{};
    std::optional<std::string> master{};
    std::optional<std::string> property{};          // what a check looked at, as a label
    std::optional<std::string> mode{};
    std::optional<std::int64_t> glyphCount{};       // the font's glyphs, or those a change touches
    std::optional<std::vector<std::string>> selected{};
    std::optional<std::int64_t> selectedCount{};
    std::optional<std::vector<std::string>> sample{};
    std::optional<std::vector<std::string>> missing{};  // glyphs without anchors
    std::optional<std::vector<GlyphChange>> changes{};  // what a preview proposes
    std::optional<std::string> file{};
    std::optional<std::string> reference{};
    std::optional<double> lsb{};                    // the reference glyph's sidebearings
    std::optional<double> rsb{};
    std::optional<std::string> pattern{};
    std::optional<std::int64_t> applied{};
    bool operator==(const GlyphsReport&) const = default;
};

// The payload of a Glyphs plan, carried unchanged into the undo record made when it is applied,
// so that undo reverses the same changes by the same route. Every member is required.
struct GlyphPayload {
    std::string via;                                // "bridge" for the plugin, anything else for the script route
    std::string action;                             // the skill's action: picks the done title and names the undo
    std::string applyAction;                        // the plugin action that applies the changes
    std::vector<GlyphChange> changes;
    bool operator==(const GlyphPayload&) const = default;
};

void to_json(nlohmann::json& out, const GlyphChange& value);
void from_json(const nlohmann::json& in, GlyphChange& value);
void to_json(nlohmann::json& out, const GlyphsReport& value);
void from_json(const nlohmann::json& in, GlyphsReport& value);
void to_json(nlohmann::json& out, const GlyphPayload& value);
void from_json(const nlohmann::json& in, GlyphPayload& value);

namespace GlyphsAdapter {

// The glyph names of the changes, each once, in the order first seen.
std::vector<std::string> uniqueGlyphs(const std::vector<GlyphChange>& changes);

// A short list of names under an optional first line: the first four joined by ", ", then
// ", and N more" when there are others. No names gives `extra` unchanged (absent stays absent); an
// empty `extra` is left out.
std::optional<std::string> sampleLine(const std::vector<std::string>& names, const std::optional<std::string>& extra);

// The changes as the plugin receives them under "changes": each as a JSON object with sorted keys
// and its absent fields left out. A change that has no JSON form (a number that is not finite) is
// left out rather than sent as something else.
std::vector<nlohmann::json> changeJSON(const std::vector<GlyphChange>& changes);

}  // namespace GlyphsAdapter
}  // namespace kestrune
