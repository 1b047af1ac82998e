/*
 * Applies and undoes changes in an open Glyphs font, and reads a snapshot of what is open. A
 * plan's payload names its route: "bridge" sends the changes to the plugin, and other values run
 * an AppleScript that moves anchors. Both routes end in a Turn, with KestruneError from a script
 * run turned into a failure. A successful apply stores the plan's payload in its undo record, and
 * undo decodes it to take the same route backwards. Skills supplies the transport and hosts that
 * these stateless functions need.
 */
#include "core/adapters/glyphs/glyphs_adapter.h"

#include <cassert>
#include <cstdint>
#include <utility>
#include <variant>

#include "core/access/osa.h"
#include "core/adapters/glyphs/glyphs_internal.h"
#include "core/adapters/glyphs/glyphs_previews.h"
#include "core/model/count_text.h"
#include "core/model/json_box.h"
#include "platform/decimal.h"
#include "platform/text.h"
#include "platform/uuid.h"

namespace kestrune {
namespace {

constexpr double snapshotTimeout = 20;

// The count shows only in the titles of these three actions; another action reads plain "Updated"
// and its count is dropped.
std::string doneTitle(std::string_view action, std::int64_t count) {
    if (action == "baseline" || action == "sidebearings") return plural(count, "glyph") + " updated";
    if (action == "rename") return plural(count, "glyph") + " renamed";
    return "Updated";
}

// The payload is the plan's own text, not encoded again from `payload`, so undo decodes the same
// changes and the same `via` that apply worked from.
UndoRecord undoRecord(const ActionPlan& plan, const GlyphPayload& payload) {
    return UndoRecord{
        .id = Uuid::make(),
        .summary = plan.title,
        .adapter = std::string(GlyphsAdapter::adapterID),
        .action = payload.action,
        .payload = plan.payload,
    };
}

// Counts glyph names rather than changes: a glyph whose anchor moves on three layers is one glyph
// in the title.
std::int64_t glyphsTouched(const std::vector<GlyphChange>& changes) {
    return static_cast<std::int64_t>(GlyphsAdapter::uniqueGlyphs(changes).size());
}

// The changes the anchor script can carry: anchor moves whose names fit in one field of one
// instruction line. A name holding a tab or a line break would split its line into fields or lines
// of its own, a well-formed instruction that moves another glyph's anchor; such a change is left
// out, and so is not made.
std::vector<GlyphChange> scriptableChanges(const std::vector<GlyphChange>& changes) {
    const auto fits = [](const std::string& name) { return name.find_first_of("\t\r\n") == std::string::npos; };
    std::vector<GlyphChange> kept;
    for (const auto& change : changes)
        if (change.kind == "anchor" && fits(change.glyph) && fits(change.layer) && fits(change.key)) kept.push_back(change);
    return kept;
}

// Turns the anchor script's reply into the answer of an apply. The reply is "OK" and a count on
// two lines, or "ERR" and a sentence. A count of 0 is shown as 0, because only a missing or
// unparsable second line brings in the fallback.
Turn finishScript(std::string_view output, const ActionPlan& plan, const GlyphPayload& payload) {
    const auto lines = Text::splitLineFeeds(output);
    if (!lines.empty() && lines[0] == "ERR") return Turn::failure(GlyphsAdapter::errorMessage(lines));
    // The script counts the glyphs it really moved; without its count, the glyphs of the changes it
    // was given stand in.
    const auto counted = lines.size() > 1 ? Decimal::parse(lines[1]) : std::nullopt;
    // Filtered as anchorLines filters, so the fallback does not count a glyph whose change was
    // left out of the script.
    const auto given = glyphsTouched(scriptableChanges(payload.changes));
    return Turn::success(doneTitle(payload.action, counted.value_or(given)), "", undoRecord(plan, payload));
}

// Runs the anchor script when the application runs; its output, or the failure turn.
std::variant<std::string, Turn> runAnchorScript(const GlyphPayload& payload, std::string_view appName, std::string_view bundleID,
                                                GlyphsAdapter::AnchorMove move, const ApplicationHosts& hosts) {
    // Asked first because AppleScript that addresses an application which isn't running would
    // launch it, with no font open to change.
    if (!OSA::isRunning(bundleID, hosts.workspace)) return Turn::failure(GlyphsAdapter::notAnswering(appName));
    try {
        // The script's own "ERR" reply comes back as ordinary output here, so both callers must
        // look for it; the Turn in the variant stands only for an application that isn't running
        // or a run that threw.
        return OSA::run(GlyphsAdapter::mutateScript(appName, payload.changes, move), GlyphsAdapter::fontScriptTimeout, hosts);
    } catch (const KestruneError& error) {
        return Turn::failure(std::string(error.sentence()));
    }
}

// The plugin's report on the changes, or the failure turn. A link that cannot reach the plugin
// reads as the plugin not running, in apply and undo alike: it has no sentence of its own.
std::variant<GlyphsReport, Turn> invokeWithChanges(GlyphsTransport* transport, std::string_view action, const GlyphPayload& payload,
                                                   std::string_view appName, const CancelFlag& cancel) {
    return GlyphsAdapter::invokePlugin(transport, action, {{"changes", GlyphsAdapter::changeJSON(payload.changes)}}, appName, cancel);
}

// Writes one instruction line per scriptable change, in the five fields mutateScript splits again.
// For a change from -10 to 0, the last two fields are -10 and 0 when applying, and 0 and -10 when
// restoring, so the script itself needs no notion of direction.
std::string anchorLines(const std::vector<GlyphChange>& changes, GlyphsAdapter::AnchorMove move) {
    std::vector<std::string> lines;
    for (const auto& change : scriptableChanges(changes)) {
        // A missing number is written as 0 rather than left blank, which keeps five fields on the
        // line; the script skips a line with another number of fields and reads the last two as
        // reals.
        double expected = change.fromNumber.value_or(0);
        double wanted = change.toNumber.value_or(0);
        if (move == GlyphsAdapter::AnchorMove::restore) std::swap(expected, wanted);
        lines.push_back(change.glyph + "\t" + change.layer + "\t" + change.key + "\t" + formatReal(expected) + "\t" + formatReal(wanted));
    }
    return Text::join(lines, "\n");
}

}  // namespace

const ApplicationAdapter& GlyphsAdapter::registration() {
    // Looked up once, on the first call, and kept for the life of the program, so the registry's
    // row must stay where it is.
    static const ApplicationAdapter* const row = SkillRegistry::adapter(adapterID);
    assert(row && "the skill registry lists the Glyphs adapter");
    return *row;
}

std::string GlyphsAdapter::pluginNotRunning(std::string_view appName) {
    return "The Kestrune plugin in " + std::string(appName) + " isn't running. Install it from the menu bar, then restart Glyphs.";
}

std::string GlyphsAdapter::notAnswering(std::string_view appName) {
    return std::string(appName) + " didn't answer. Open a font and try again.";
}

std::optional<GlyphsReport> GlyphsAdapter::snapshot(std::string_view appName, GlyphsTransport* transport, const ApplicationHosts& hosts,
                                                    const CancelFlag& cancel) {
    // A plugin report without `ok` is passed over just like a thrown error, and the script below
    // gets its turn.
    if (transport) {
        try {
            auto report = transport->invoke("context", {}, cancel);
            if (report.ok) return report;
        } catch (const KestruneError&) {
            // The snapshot is a best effort: a plugin that cannot answer leaves the script to try.
        }
    }
    // The flag is tested after the plugin call, which may have taken a while, so a request
    // cancelled meanwhile starts no script. The name test lets "Glyphs 3" through and keeps the
    // script away from applications with other names.
    if (isCancelled(cancel) || !Text::lower(appName).starts_with("glyphs")) return std::nullopt;
    // The document is taken from window 1, so the font described is the one in front when several
    // are open. A good reply has three lines, for example "OK", "Demo Sans" and "412".
    const std::string script = "tell application " + appleQuoted(appName) + "\n"
                               "    if (count of documents) is 0 then return \"ERR\" & linefeed & \"No font is open.\"\n"
                               "    set f to font of (document of window 1)\n"
                               "    return \"OK\" & linefeed & (name of f) & linefeed & (count of glyphs of f)\n"
                               "end tell";
    std::string reply;
    try {
        reply = OSA::run(script, snapshotTimeout, hosts);
    } catch (const KestruneError&) {
        // Nothing is shown from here: a font that cannot be read simply has no snapshot.
        return std::nullopt;
    }
    const auto lines = Text::splitLineFeeds(reply, true);
    if (lines.empty() || lines[0] != "OK") return std::nullopt;
    GlyphsReport report{.ok = true, .selected = std::vector<std::string>{}, .selectedCount = 0};
    // Each field is filled only if its line came: a reply cut short after "OK" still gives a
    // report, with the family and glyph count unset.
    if (lines.size() > 1) report.family = std::string(lines[1]);
    if (lines.size() > 2) report.glyphCount = Decimal::parse(lines[2]);
    return report;
}

Turn GlyphsAdapter::apply(const ActionPlan& plan, std::string_view appName, std::string_view bundleID, GlyphsTransport* transport,
                          const ApplicationHosts& hosts, const CancelFlag& cancel) {
    // Decoded before anything is sent, so a plan whose payload is empty or damaged fails here and
    // leaves the font untouched.
    const auto payload = JSONBox::decodeOrNone<GlyphPayload>(plan.payload);
    if (!payload) return Turn::failure("The plan is unreadable.");
    if (payload->via == "bridge") {
        // The plugin is sent `applyAction`, such as "baseline.apply", while `action`, here
        // "baseline", chooses the title and goes into the undo record.
        auto outcome = invokeWithChanges(transport, payload->applyAction, *payload, appName, cancel);
        // Two kinds of failure are kept apart: a Turn means that no report was obtained, while a
        // report without `ok` is the plugin's refusal, shown in its own words when it gives any.
        if (auto* failed = std::get_if<Turn>(&outcome)) return std::move(*failed);
        const auto& report = std::get<GlyphsReport>(outcome);
        if (!report.ok) return Turn::failure(report.error.value_or("Glyphs didn't make the change."));
        // The plugin's own count wins. The fallback takes all the payload's changes, unlike
        // finishScript, because this route does not filter out names with tabs or line breaks.
        return Turn::success(doneTitle(payload->action, report.glyphCount.value_or(glyphsTouched(payload->changes))), "", undoRecord(plan, *payload));
    }
    auto outcome = runAnchorScript(*payload, appName, bundleID, AnchorMove::apply, hosts);
    if (auto* failed = std::get_if<Turn>(&outcome)) return std::move(*failed);
    return finishScript(std::get<std::string>(outcome), plan, *payload);
}

Turn GlyphsAdapter::undo(const UndoRecord& record, std::string_view appName, std::string_view bundleID, GlyphsTransport* transport,
                         const ApplicationHosts& hosts, const CancelFlag& cancel) {
    const auto payload = JSONBox::decodeOrNone<GlyphPayload>(record.payload);
    if (!payload) return Turn::failure("The undo record is unreadable.");
    if (payload->via == "bridge") {
        // The plugin is sent the changes as they were applied; it reverses them itself.
        auto outcome = invokeWithChanges(transport, "restore", *payload, appName, cancel);
        if (auto* failed = std::get_if<Turn>(&outcome)) return std::move(*failed);
        const auto& report = std::get<GlyphsReport>(outcome);
        if (!report.ok) return Turn::failure(report.error.value_or("Glyphs couldn't undo that."));
        return Turn::success("Undone", record.summary);
    }
    // With the numbers swapped, the script expects each anchor at its applied y and moves it back
    // to the old one. An anchor moved by hand since then no longer matches and keeps its place.
    auto outcome = runAnchorScript(*payload, appName, bundleID, AnchorMove::restore, hosts);
    if (auto* failed = std::get_if<Turn>(&outcome)) return std::move(*failed);
    const auto lines = Text::splitLineFeeds(std::get<std::string>(outcome));
    if (!lines.empty() && lines[0] == "ERR") return Turn::failure(GlyphsAdapter::errorMessage(lines));
    return Turn::success("Undone", record.summary);
}

std::string GlyphsAdapter::mutateScript(std::string_view appName, const std::vector<GlyphChange>& changes, AnchorMove move) {
    // Each instruction line is glyph, layer index, anchor name, expected y and new y, split by tabs.
    // Names compare with AppleScript's plain equality, which ignores case.
    return fontScript(appName,
           "set instructions to " + appleQuoted(anchorLines(changes, move)) + "\n"
           "set updated to {}\n"
           "set AppleScript's text item delimiters to linefeed\n"
           "set instructionLines to text items of instructions\n"
           "repeat with instructionLine in instructionLines\n"
           "    set lineText to contents of instructionLine\n"
           "    if lineText is not \"\" then\n"
           "        set AppleScript's text item delimiters to tab\n"
           "        set parts to text items of lineText\n"
           "        if (count of parts) is 5 then\n"
           "            set glyphName to item 1 of parts\n"
           "            set layerIndex to (item 2 of parts) as integer\n"
           "            set anchorName to item 3 of parts\n"
           "            set expectedY to (item 4 of parts) as real\n"
           "            set newY to (item 5 of parts) as real\n"
           "            repeat with g in glyphs of f\n"
           "                if (name of g) = glyphName then\n"
           "                    set l to layer layerIndex of g\n"
           "                    repeat with a in anchors of l\n"
           "                        if (name of a) = anchorName then\n"
           "                            set p to position of a\n"
           "                            set y to item 2 of p\n"
           "                            if y > (expectedY - 0.01) and y < (expectedY + 0.01) then\n"
           "                                set position of a to {item 1 of p, newY}\n"
           "                                set glyphTitle to name of g\n"
           "                                if updated does not contain {glyphTitle} then set end of updated to glyphTitle\n"
           "                            end if\n"
           "                        end if\n"
           "                    end repeat\n"
           "                end if\n"
           "            end repeat\n"
           "        end if\n"
           "    end if\n"
           "end repeat\n"
           "set AppleScript's text item delimiters to \"\"\n"
           "return \"OK\" & linefeed & (count of updated)\n");
}

Turn GlyphsAdapter::Skills::preview(const Intent& intent, const HostContext& context) {
    return GlyphsAdapter::preview(intent, context, transport_, hosts_);
}

// No cancel flag is passed here or in undo below, so both run with the default one.
Turn GlyphsAdapter::Skills::apply(const ActionPlan& plan, const HostContext& context) {
    return GlyphsAdapter::apply(plan, context.appName, context.bundleID, transport_, hosts_);
}

Turn GlyphsAdapter::Skills::undo(const UndoRecord& record, const HostContext& context) {
    return GlyphsAdapter::undo(record, context.appName, context.bundleID, transport_, hosts_);
}

}  // namespace kestrune
