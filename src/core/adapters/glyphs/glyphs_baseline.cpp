/*
 * Finds the glyphs whose baseline anchors lie at, below or above a value, and either reports them
 * or proposes moving them. The plugin is asked first; without a report from it, an AppleScript
 * lists matching anchors as tabbed rows. These rows are parsed into changes and wrapped in the
 * plugin's report shape, so one turn builder serves both routes. The route's name goes into the
 * proposal's payload, where apply and undo read it.
 */
#include "core/adapters/glyphs/glyphs_baseline.h"

#include <cstdint>
#include <utility>
#include <variant>

#include "core/adapters/glyphs/glyphs_adapter.h"
#include "core/adapters/glyphs/glyphs_internal.h"
#include "core/model/count_text.h"
#include "core/model/host_context.h"
#include "core/model/json_box.h"
#include "platform/decimal.h"
#include "platform/text.h"

namespace kestrune {
namespace {

constexpr std::string_view unreadableFont = "Glyphs couldn't read the font.";
// Limits only the names offered as a sample; the count and the changes stay whole.
constexpr std::size_t scriptSampleSize = 8;

// An absent argument and one that is no finite number both give none. The preview then uses -1 for
// "value", and for "to" takes it that no move was asked for.
std::optional<double> numberArgument(const Intent& intent, const std::string& name) {
    const auto found = intent.arguments.find(name);
    if (found == intent.arguments.end()) return std::nullopt;
    return Decimal::finiteNumber(found->second);
}

// The script's test of an anchor's y against the value, written as the script reads numbers.
std::string condition(std::string_view compare, double value) {
    // The equality test allows 0.01 either side, since coordinates are reals: for -10 it becomes y
    // > (-10 - 0.01) and y < (-10 + 0.01). The parentheses keep the sum together beside the
    // comparison.
    const std::string written = formatReal(value);
    if (compare == "below") return "y < " + written;
    if (compare == "above") return "y > " + written;
    return "y > (" + written + " - 0.01) and y < (" + written + " + 0.01)";
}

// The report the script route hands the turn builder, shaped as the plugin's would be.
GlyphsReport scriptReport(AnchorLines lines) {
    // Counted before the cut: with 12 glyphs found, the report says 12, its sample holds 8 names,
    // and `changes` still covers all 12.
    auto names = GlyphsAdapter::uniqueGlyphs(lines.changes);
    const auto count = static_cast<std::int64_t>(names.size());
    if (names.size() > scriptSampleSize) names.resize(scriptSampleSize);
    return GlyphsReport{
        .ok = true,
        .family = std::move(lines.family),
        .property = "Baseline anchors",
        .mode = "anchor",
        .glyphCount = count,
        .sample = std::move(names),
        .changes = std::move(lines.changes),
    };
}

// The phrase of the answers, by compare text: every text but "below" and "above" is the equality
// check, as in the script.
std::string_view noneFound(std::string_view compare) {
    if (compare == "below") return "No glyphs have a baseline below ";
    if (compare == "above") return "No glyphs have a baseline above ";
    return "No glyphs have a baseline of ";
}

std::string_view someFound(std::string_view compare) {
    if (compare == "below") return "have a baseline below";
    if (compare == "above") return "have a baseline above";
    return "match a baseline of";
}

}  // namespace

Turn GlyphsAdapter::baselinePreview(const Intent& intent, const HostContext& context, GlyphsTransport* transport,
                                    const ApplicationHosts& hosts, const CancelFlag& cancel) {
    const auto compareArgument = intent.arguments.find("compare");
    const std::string compare = compareArgument == intent.arguments.end() ? "eq" : compareArgument->second;
    const double value = numberArgument(intent, "value").value_or(-1);
    const auto destination = numberArgument(intent, "to");

    // "to" is sent only when a destination was given, so the plugin can tell a plain question from
    // a move to 0.
    nlohmann::json::object_t payload{{"compare", compare}, {"value", value}, {"scope", "font"}};
    if (destination) payload["to"] = *destination;
    // Only the lack of a report leads on to the script. A report without `ok` ends the preview
    // with the plugin's error, so a refusal is not followed by a second attempt.
    if (const auto report = reportOrNone(transport, "baseline.preview", payload, cancel)) {
        if (!report->ok) return Turn::failure(report->error.value_or(std::string(unreadableFont)));
        return baselineTurn(*report, compare, value, destination, "bridge", Bridge::up);
    }
    auto outcome = runPreviewScript(context, baselineScript(context.appName, compare, value), hosts, cancel, unreadableFont);
    if (auto* failed = std::get_if<Turn>(&outcome)) return std::move(*failed);
    return baselineTurn(scriptReport(parseAnchorLines(std::get<std::string>(outcome))), compare, value, destination, "applescript",
                        Bridge::down);
}

// The output is "OK", the family name, then one row per matching anchor: glyph, layer index,
// anchor name and y, as in "A", 1, "baseline", -12 with tabs between. parseAnchorLines depends on
// this order. The index starts at 1 because mutateScript later uses it in `layer layerIndex of g`.
// Both "baseline" and "_baseline" count, and the name is written as the font spells it, so the
// change can find the same anchor again.
std::string GlyphsAdapter::baselineScript(std::string_view appName, std::string_view compare, double value) {
    // Layers are counted by hand, because the index travels in the row and comes back in the plan.
    return fontScript(appName,
                      "set output to \"OK\" & linefeed & (name of f)\n"
                      "repeat with g in glyphs of f\n"
                      "    set layerIndex to 0\n"
                      "    repeat with l in layers of g\n"
                      "        set layerIndex to layerIndex + 1\n"
                      "        repeat with a in anchors of l\n"
                      "            set anchorName to name of a\n"
                      "            ignoring case\n"
                      "                set isBaseline to (anchorName is \"baseline\" or anchorName is \"_baseline\")\n"
                      "            end ignoring\n"
                      "            if isBaseline then\n"
                      "                set y to item 2 of (position of a)\n"
                      "                if " + condition(compare, value) + " then\n"
                      "                    set output to output & linefeed & (name of g) & tab & layerIndex & tab & anchorName & tab & y\n"
                      "                end if\n"
                      "            end if\n"
                      "        end repeat\n"
                      "    end repeat\n"
                      "end repeat\n"
                      "return output\n");
}

// A reply without both "OK" and a family line gives an empty result, which reads as no glyphs
// found. Rows that are blank, have fewer than four fields or hold no finite y are dropped one by
// one, so a bad row does not cost the others. `toNumber` stays unset here, since the script knows
// nothing of the destination; baselineTurn fills it.
AnchorLines GlyphsAdapter::parseAnchorLines(std::string_view text) {
    const auto lines = Text::splitLineFeeds(text, true);
    if (lines.size() < 2 || lines[0] != "OK") return {};
    AnchorLines parsed{.family = std::string(lines[1]), .changes = {}};
    for (std::size_t index = 2; index < lines.size(); ++index) {
        if (lines[index].empty()) continue;
        const auto fields = Text::split(lines[index], "\t", true);
        if (fields.size() < 4) continue;
        const auto y = Decimal::finiteNumber(fields[3]);
        if (!y) continue;
        parsed.changes.push_back(GlyphChange{.glyph = fields[0], .layer = fields[1], .kind = "anchor", .key = fields[2], .fromNumber = *y});
    }
    return parsed;
}

Turn GlyphsAdapter::baselineTurn(const GlyphsReport& report, std::string_view compare, double value, std::optional<double> destination,
                                 std::string_view via, Bridge bridge) {
    auto changes = report.changes.value_or(std::vector<GlyphChange>{});
    // A target already set in the report is kept; the destination fills only the gaps. Without a
    // destination they stay empty, which does no harm because no plan is made then.
    for (auto& change : changes)
        if (!change.toNumber) change.toNumber = destination;
    const auto names = uniqueGlyphs(changes);
    const auto found = static_cast<std::int64_t>(names.size());
    // An empty family name is treated as none, so the text does not start with a bare separator or
    // a blank line.
    const auto family = report.family && !report.family->empty() ? report.family : std::nullopt;
    const std::string property = report.property.value_or("Baseline");
    const std::string suffix = bridge == Bridge::down
                                   ? " Kestrune checked baseline anchors. Install the Glyphs plugin to also check vertical origins."
                                   : " Checked " + Text::lower(property) + ".";
    const std::string valueText = formatCoordinate(value);
    const std::string countText = plural(found, "glyph");

    // A move is proposed only for "eq" with a destination. With "below" or "above" the glyphs are
    // just reported, even when a destination was given.
    if (destination && compare == "eq") {
        if (found == 0)
            return Turn::answer("No glyphs have a baseline of " + valueText + "." + suffix, family ? *family + " · " + property : property);
        std::string preview = family ? *family + "\n" : "";
        preview += Text::join(names, "\n");
        std::string payload;
        try {
            // `via` records the route that found the anchors, and apply and undo then follow it.
            // The changes carry the y that was read as `fromNumber`, which lets the anchor script
            // notice an anchor that has moved since the preview.
            payload = JSONBox::encode(GlyphPayload{.via = std::string(via), .action = "baseline", .applyAction = "baseline.apply", .changes = changes});
        } catch (const KestruneError&) {
            // A plan that cannot carry its changes is still shown; apply then finds it unreadable.
        }
        return Turn::proposal(proposal("I found " + countText + " with a baseline of " + valueText + ".",
                                       plural(found, "coordinate change") + "\n" + valueText + " → " + formatCoordinate(*destination),
                                       std::move(preview), "baseline", std::move(payload)));
    }
    if (found == 0) return Turn::answer(std::string(noneFound(compare)) + valueText + "." + suffix, family.value_or(""));
    return Turn::answer(countText + " " + std::string(someFound(compare)) + " " + valueText, sampleLine(names, property).value_or(""));
}

}  // namespace kestrune
