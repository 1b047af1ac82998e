/*
 * Turns the adapter's records into JSON and back, and boils lists of changes down to what titles,
 * detail texts and plugin calls need. The to_json and from_json overloads are found by the JSON
 * library through argument-dependent lookup, so a report or payload converts its nested changes
 * through the GlyphChange pair. Reading and writing name the same keys in two places, and the two
 * must stay in step or a stored record no longer reads back. The helpers at the end keep no state
 * and leave their input untouched.
 */
#include "core/adapters/glyphs/glyphs_records.h"

#include <algorithm>
#include <unordered_set>

#include "core/model/json_box.h"
#include "core/model/json_fields.h"
#include "platform/text.h"

namespace kestrune {

void to_json(nlohmann::json& out, const GlyphChange& value) {
    // This assignment replaces whatever `out` held, so it has to come before the optional members
    // are added.
    out = {{"glyph", value.glyph}, {"layer", value.layer}, {"kind", value.kind}, {"key", value.key}};
    JsonFields::setOptional(out, "fromNumber", value.fromNumber);
    JsonFields::setOptional(out, "toNumber", value.toNumber);
    JsonFields::setOptional(out, "fromText", value.fromText);
    JsonFields::setOptional(out, "toText", value.toText);
    JsonFields::setOptional(out, "master", value.master);
}

void from_json(const nlohmann::json& in, GlyphChange& value) {
    // The new value is built completely before it is assigned, so a required member that throws
    // leaves `value` as it was.
    value = GlyphChange{
        .glyph = JsonFields::required<std::string>(in, "glyph"),
        .layer = JsonFields::required<std::string>(in, "layer"),
        .kind = JsonFields::required<std::string>(in, "kind"),
        .key = JsonFields::required<std::string>(in, "key"),
        .fromNumber = JsonFields::optional<double>(in, "fromNumber"),
        .toNumber = JsonFields::optional<double>(in, "toNumber"),
        .fromText = JsonFields::optional<std::string>(in, "fromText"),
        .toText = JsonFields::optional<std::string>(in, "toText"),
        .master = JsonFields::optional<std::string>(in, "master"),
    };
}

void to_json(nlohmann::json& out, const GlyphsReport& value) {
    // Both pairs of braces matter: with a single pair the library would build the array ["ok",
    // true] instead of an object.
    out = {{"ok", value.ok}};
    JsonFields::setOptional(out, "error", value.error);
    JsonFields::setOptional(out, "family", value.family);
    JsonFields::setOptional(out, "master", value.master);
    JsonFields::setOptional(out, "property", value.property);
    JsonFields::setOptional(out, "mode", value.mode);
    JsonFields::setOptional(out, "glyphCount", value.glyphCount);
    JsonFields::setOptional(out, "selected", value.selected);
    JsonFields::setOptional(out, "selectedCount", value.selectedCount);
    JsonFields::setOptional(out, "sample", value.sample);
    JsonFields::setOptional(out, "missing", value.missing);
    JsonFields::setOptional(out, "changes", value.changes);
    JsonFields::setOptional(out, "file", value.file);
    JsonFields::setOptional(out, "reference", value.reference);
    JsonFields::setOptional(out, "lsb", value.lsb);
    JsonFields::setOptional(out, "rsb", value.rsb);
    JsonFields::setOptional(out, "pattern", value.pattern);
    JsonFields::setOptional(out, "applied", value.applied);
}

void from_json(const nlohmann::json& in, GlyphsReport& value) {
    using Names = std::vector<std::string>;
    // Only `ok` is required, so a bare refusal such as {"ok":false} still decodes as a report and
    // the caller can word the failure itself.
    value = GlyphsReport{
        .ok = JsonFields::required<bool>(in, "ok"),
        .error = JsonFields::optional<std::string>(in, "error"),
        .family = JsonFields::optional<std::string>(in, "family"),
        .master = JsonFields::optional<std::string>(in, "master"),
        .property = JsonFields::optional<std::string>(in, "property"),
        .mode = JsonFields::optional<std::string>(in, "mode"),
        .glyphCount = JsonFields::optional<std::int64_t>(in, "glyphCount"),
        .selected = JsonFields::optional<Names>(in, "selected"),
        .selectedCount = JsonFields::optional<std::int64_t>(in, "selectedCount"),
        .sample = JsonFields::optional<Names>(in, "sample"),
        .missing = JsonFields::optional<Names>(in, "missing"),
        .changes = JsonFields::optional<std::vector<GlyphChange>>(in, "changes"),
        .file = JsonFields::optional<std::string>(in, "file"),
        .reference = JsonFields::optional<std::string>(in, "reference"),
        .lsb = JsonFields::optional<double>(in, "lsb"),
        .rsb = JsonFields::optional<double>(in, "rsb"),
        .pattern = JsonFields::optional<std::string>(in, "pattern"),
        .applied = JsonFields::optional<std::int64_t>(in, "applied"),
    };
}

void to_json(nlohmann::json& out, const GlyphPayload& value) {
    out = {{"via", value.via}, {"action", value.action}, {"applyAction", value.applyAction}, {"changes", value.changes}};
}

// Unlike a report, a payload has no optional members: one without its route or its changes is
// refused, while an empty list of changes is accepted.
void from_json(const nlohmann::json& in, GlyphPayload& value) {
    value = GlyphPayload{
        .via = JsonFields::required<std::string>(in, "via"),
        .action = JsonFields::required<std::string>(in, "action"),
        .applyAction = JsonFields::required<std::string>(in, "applyAction"),
        .changes = JsonFields::required<std::vector<GlyphChange>>(in, "changes"),
    };
}

// The set only decides whether a name is new; the vector keeps the order of first appearance, so
// changes to B, A, B give B, A. Names are compared exactly.
std::vector<std::string> GlyphsAdapter::uniqueGlyphs(const std::vector<GlyphChange>& changes) {
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    for (const auto& change : changes)
        if (seen.insert(change.glyph).second) names.push_back(change.glyph);
    return names;
}

std::optional<std::string> GlyphsAdapter::sampleLine(const std::vector<std::string>& names, const std::optional<std::string>& extra) {
    // Without names `extra` is passed through as it is, so the result may be none or an empty
    // string.
    if (names.empty()) return extra;
    constexpr std::size_t shown = 4;
    // The minimum keeps the end iterator inside a list shorter than four. Six names A to F give
    // "A, B, C, D, and 2 more"; exactly four give no tail.
    std::string sample = Text::join({names.begin(), names.begin() + static_cast<std::ptrdiff_t>(std::min(names.size(), shown))}, ", ");
    // The number of the others is a plain count, as in the rest of this short list.
    if (names.size() > shown) sample += ", and " + std::to_string(names.size() - shown) + " more";
    // An empty `extra` counts as none here, which avoids a blank first line.
    if (extra && !extra->empty()) return *extra + "\n" + sample;
    return sample;
}

// The result can be shorter than the input, so its positions need not match those in `changes`.
std::vector<nlohmann::json> GlyphsAdapter::changeJSON(const std::vector<GlyphChange>& changes) {
    std::vector<nlohmann::json> objects;
    objects.reserve(changes.size());
    for (const auto& change : changes) {
        try {
            // Going through the encoded text is what exposes a number that is not finite: a JSON
            // value built directly would hold it silently and turn it into null when dumped. The
            // try sits inside the loop, so one such change drops only itself.
            objects.push_back(JSONBox::decodeJson(JSONBox::encode(change)));
        } catch (const KestruneError&) {
            // A change with a number that is not finite has no JSON form; sending it as null would
            // ask the plugin for a different change, so it is left out.
        }
    }
    return objects;
}

}  // namespace kestrune
