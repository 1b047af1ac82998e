/*
 * Turns a Glyphs intent into a turn that only reads the font: an answer, a failure, or a proposal
 * whose encoded payload holds the changes to apply later. The entry point picks a route by tool
 * name. Missing anchors are asked of the plugin first and of a script when no report comes back;
 * sidebearing matching and renaming need the plugin; the consistency check uses a script alone.
 * Each route returns early on a failed outcome, so the code after that point can take the report
 * or reply as present.
 */
#include "core/adapters/glyphs/glyphs_previews.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <utility>
#include <variant>

#include "core/adapters/glyphs/glyphs_adapter.h"
#include "core/adapters/glyphs/glyphs_baseline.h"
#include "core/adapters/glyphs/glyphs_internal.h"
#include "core/model/count_text.h"
#include "core/model/host_context.h"
#include "core/model/json_box.h"
#include "platform/decimal.h"
#include "platform/text.h"

namespace kestrune {
namespace {

constexpr std::string_view separator = " · ";
// With 15 outliers the answer lists 12 and closes with "and 3 more".
constexpr std::size_t listedOutliers = 12;
// Limits the detail text alone: with six renames, four are listed, while the title counts six and
// the payload carries all six.
constexpr std::size_t listedRenames = 4;

// The fallback stands in for a missing key only; an argument that is present but empty is returned
// empty.
std::string argument(const Intent& intent, const std::string& name, std::string_view fallback) {
    const auto found = intent.arguments.find(name);
    return found == intent.arguments.end() ? std::string(fallback) : found->second;
}

// The texts that are present and not empty, joined.
std::string joinPresent(const std::vector<std::optional<std::string>>& pieces, std::string_view between) {
    // Dropping absent pieces before joining avoids stray separators: no master and the family
    // "Sans" give just "Sans".
    std::vector<std::string> present;
    for (const auto& piece : pieces)
        if (piece && !piece->empty()) present.push_back(*piece);
    return Text::join(present, between);
}

// A sidebearing as a whole number, its fraction dropped toward zero, with a plain hyphen-minus.
// Adding zero turns the negative zero of a small negative fraction into "0".
std::string wholeNumber(const std::optional<double>& value) {
    if (!value) return "";
    // The longest finite double prints 309 digits, so 400 characters leave room for the sign and
    // the terminator.
    char text[400];
    // For example, -12.7 becomes "-12", and -0.4 is truncated to negative zero, then printed as
    // "0".
    std::snprintf(text, sizeof text, "%.0f", std::trunc(*value) + 0.0);
    return text;
}

// A plugin-only preview's plan: an encoding that fails is told as its own sentence.
Turn pluginProposal(std::string title, std::string detail, GlyphPayload payload) {
    // The payload's own action also names the plan, so the two cannot differ. Its applyAction
    // travels only inside the encoded text.
    try {
        const std::string action = payload.action;
        return Turn::proposal(GlyphsAdapter::proposal(std::move(title), std::move(detail), "", action, JSONBox::encode(payload)));
    } catch (const KestruneError& error) {
        return Turn::failure(std::string(error.sentence()));
    }
}

std::string missingScript(std::string_view appName) {
    // Only the first layer of each glyph is looked at; a glyph without layers adds nothing.
    return GlyphsAdapter::fontScript(appName,
                                     "set output to \"OK\"\n"
                                     "repeat with g in glyphs of f\n"
                                     "    if (count of layers of g) > 0 then\n"
                                     "        if (count of anchors of (layer 1 of g)) is 0 then set output to output & linefeed & (name of g)\n"
                                     "    end if\n"
                                     "end repeat\n"
                                     "return output\n");
}

// Each row is name, left value and right value split by tabs, the order sidebearingRows reads by
// position, so the two must change together. The layer count is tested first because asking for
// layer 1 of a glyph without layers would stop the whole script.
std::string sidebearingScript(std::string_view appName) {
    return GlyphsAdapter::fontScript(appName,
                                     "set output to \"OK\"\n"
                                     "repeat with g in glyphs of f\n"
                                     "    if (count of layers of g) > 0 then\n"
                                     "        set l to layer 1 of g\n"
                                     "        set output to output & linefeed & (name of g) & tab & (LSB of l) & tab & (RSB of l)\n"
                                     "    end if\n"
                                     "end repeat\n"
                                     "return output\n");
}

struct SidebearingRow {
    std::string glyph;
    std::int64_t lsb = 0;
    std::int64_t rsb = 0;
    // The comma keeps different pairs apart: 1 and 23 give "1,23", while 12 and 3 give "12,3".
    // Without it both would read "123".
    std::string key() const { return std::to_string(lsb) + "," + std::to_string(rsb); }
    std::string pair() const { return "LSB " + std::to_string(lsb) + std::string(separator) + "RSB " + std::to_string(rsb); }
};

// The rows of the script's reply whose two numbers are whole; the others are skipped unreported.
std::vector<SidebearingRow> sidebearingRows(std::string_view reply) {
    std::vector<SidebearingRow> rows;
    for (const auto line : Text::splitLineFeeds(reply)) {
        if (line == "OK") continue;
        const auto fields = Text::split(line, "\t");
        // Fields 1 and 2 are read below, so a shorter line has to be dropped here.
        if (fields.size() < 3) continue;
        const auto lsb = Decimal::parse(fields[1]);
        const auto rsb = Decimal::parse(fields[2]);
        if (lsb && rsb) rows.push_back({fields[0], *lsb, *rsb});
    }
    return rows;
}

// The row whose pair most rows share; among equally common pairs, the one met first.
const SidebearingRow& mostCommon(const std::vector<SidebearingRow>& rows) {
    std::map<std::string, std::size_t> counts;
    // Counting is finished before any comparison, as a pair's total may still grow with the last
    // row.
    for (const auto& row : rows) ++counts[row.key()];
    const SidebearingRow* best = &rows.front();
    // The strict comparison settles ties: for pairs A, B, B, A both counts are 2, so the first A
    // stays best.
    for (const auto& row : rows)
        if (counts[row.key()] > counts[best->key()]) best = &row;
    return *best;
}

}  // namespace

Turn GlyphsAdapter::missingPreview(const HostContext& context, GlyphsTransport* transport, const ApplicationHosts& hosts,
                                   const CancelFlag& cancel) {
    // Any report ends the plugin route here, even a refusal; the script runs only when there is
    // none. A report that is ok but has no list counts as an empty list.
    if (const auto report = reportOrNone(transport, "anchors.missing", {}, cancel)) {
        if (!report->ok) return Turn::failure(report->error.value_or("Glyphs couldn't read anchors."));
        return missingTurn(report->missing.value_or(std::vector<std::string>{}), report->master, report->family);
    }
    auto outcome = runPreviewScript(context, missingScript(context.appName), hosts, cancel);
    if (auto* failed = std::get_if<Turn>(&outcome)) return std::move(*failed);
    std::vector<std::string> names;
    // An "ERR" reply has already become a failure turn, so what remains is the "OK" marker and one
    // glyph name per line.
    for (const auto line : Text::splitLineFeeds(std::get<std::string>(outcome)))
        if (line != "OK") names.emplace_back(line);
    // The script cannot tell which master it read, so only the family the request saw is shown.
    return missingTurn(names, std::nullopt, context.glyphsFamily);
}

// Both routes end here, which keeps their wording the same. With no names, master and family share
// one line; otherwise each takes its own line below the sample of names.
Turn GlyphsAdapter::missingTurn(const std::vector<std::string>& names, const std::optional<std::string>& master,
                                const std::optional<std::string>& family) {
    if (names.empty()) return Turn::answer("Every glyph has anchors.", joinPresent({master, family}, separator));
    const auto count = static_cast<std::int64_t>(names.size());
    return Turn::answer(plural(count, "glyph") + (count == 1 ? " has" : " have") + " no anchors",
                        joinPresent({sampleLine(names, std::nullopt), master, family}, "\n"));
}

Turn GlyphsAdapter::sidebearingPreview(const Intent& intent, const HostContext& context, GlyphsTransport* transport,
                                       const CancelFlag& cancel) {
    const std::string reference = argument(intent, "reference", "H");
    // There is no script to fall back on, so a missing or unreachable plugin ends the preview with
    // a failure.
    auto outcome = invokePlugin(transport, "sidebearings.preview", {{"reference", reference}}, context.appName, cancel);
    if (auto* failed = std::get_if<Turn>(&outcome)) return std::move(*failed);
    auto& report = std::get<GlyphsReport>(outcome);
    if (!report.ok) return Turn::failure(report.error.value_or("Glyphs couldn't read sidebearings."));
    auto changes = report.changes.value_or(std::vector<GlyphChange>{});
    // The plugin's own count wins; without one, the result of uniqueGlyphs is counted instead of
    // the raw changes. This has to happen before `changes` is moved into the payload.
    const auto count = report.glyphCount.value_or(static_cast<std::int64_t>(uniqueGlyphs(changes).size()));
    if (count < 1) return Turn::answer("Those sidebearings already match " + reference + ".", "");
    return pluginProposal(plural(count, "glyph") + " will take " + reference + "’s sidebearings",
                          "LSB " + wholeNumber(report.lsb) + std::string(separator) + "RSB " + wholeNumber(report.rsb),
                          GlyphPayload{.via = "bridge", .action = "sidebearings", .applyAction = "sidebearings.apply", .changes = std::move(changes)});
}

// Takes neither transport nor cancel flag, so the script gets an empty flag. The result is an
// answer or a failure, never a proposal, as nothing here says which values the outliers should
// take.
Turn GlyphsAdapter::inconsistentSidebearings(const HostContext& context, const ApplicationHosts& hosts) {
    auto outcome = runPreviewScript(context, sidebearingScript(context.appName), hosts, {});
    if (auto* failed = std::get_if<Turn>(&outcome)) return std::move(*failed);
    const auto rows = sidebearingRows(std::get<std::string>(outcome));
    if (rows.empty()) return Turn::answer("This font has no sidebearings to compare.", "");
    const SidebearingRow& common = mostCommon(rows);
    // Pointers avoid copying rows and stay valid because `rows` is const and outlives them.
    std::vector<const SidebearingRow*> outliers;
    for (const auto& row : rows)
        if (row.key() != common.key()) outliers.push_back(&row);
    // Also reached when the font gave a single row, which is its own most common pair.
    if (outliers.empty()) return Turn::answer("Sidebearings are consistent.", common.pair());

    std::vector<std::string> listing;
    for (std::size_t index = 0; index < outliers.size() && index < listedOutliers; ++index)
        listing.push_back(outliers[index]->glyph + "  " + outliers[index]->pair());
    if (outliers.size() > listedOutliers) listing.push_back("and " + std::to_string(outliers.size() - listedOutliers) + " more");
    return Turn::answer("I found " + plural(static_cast<std::int64_t>(outliers.size()), "glyph") + " with sidebearings that don't match the rest.",
                        "Most glyphs are " + common.pair() + ".\n" + Text::join(listing, "\n"));
}

Turn GlyphsAdapter::renamePreview(const Intent& intent, const HostContext& context, GlyphsTransport* transport, const CancelFlag& cancel) {
    // A missing pattern is sent to the plugin as an empty text, leaving the plugin to accept or
    // refuse it.
    const std::string pattern = argument(intent, "pattern", "");
    auto outcome = invokePlugin(transport, "rename.preview", {{"pattern", pattern}}, context.appName, cancel);
    if (auto* failed = std::get_if<Turn>(&outcome)) return std::move(*failed);
    auto& report = std::get<GlyphsReport>(outcome);
    if (!report.ok) return Turn::failure(report.error.value_or("Glyphs couldn't read the selection."));
    auto changes = report.changes.value_or(std::vector<GlyphChange>{});
    if (changes.empty()) return Turn::answer("Those names already match " + pattern + ".", "");
    std::vector<std::string> lines;
    // A change without an old name shows its glyph instead, and one without a new name leaves the
    // space after the arrow blank.
    for (std::size_t index = 0; index < changes.size() && index < listedRenames; ++index)
        lines.push_back(changes[index].fromText.value_or(changes[index].glyph) + " → " + changes[index].toText.value_or(""));
    // Every change counts, even two of one glyph: the plugin names each rename it will make.
    std::string title = plural(static_cast<std::int64_t>(changes.size()), "glyph") + " will be renamed";
    // The listing and the title are built before this call because moving `changes` into the
    // payload empties it.
    return pluginProposal(std::move(title), Text::join(lines, "\n"),
                          GlyphPayload{.via = "bridge", .action = "rename", .applyAction = "rename.apply", .changes = std::move(changes)});
}

// Names are compared exactly, and an unknown tool gets a failure turn. A new tool needs its own
// line above the last return.
Turn GlyphsAdapter::preview(const Intent& intent, const HostContext& context, GlyphsTransport* transport, const ApplicationHosts& hosts,
                            const CancelFlag& cancel) {
    if (intent.tool == "glyphs.baseline") return baselinePreview(intent, context, transport, hosts, cancel);
    if (intent.tool == "glyphs.missingAnchors") return missingPreview(context, transport, hosts, cancel);
    if (intent.tool == "glyphs.sidebearings") return sidebearingPreview(intent, context, transport, cancel);
    if (intent.tool == "glyphs.inconsistentSidebearings") return inconsistentSidebearings(context, hosts);
    if (intent.tool == "glyphs.rename") return renamePreview(intent, context, transport, cancel);
    return Turn::failure("Kestrune doesn't have that Glyphs action.");
}

}  // namespace kestrune
