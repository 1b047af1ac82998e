/*
 * Finds the text items that hold a footer by generating AppleScript, moves them in Keynote and
 * turns the scripts' replies into a count. The footer text is the plan's whole payload, so
 * applying needs nothing from the proposal beyond the plan. Applying sends two scripts in a fixed
 * order, first the move and then a count. Both come from one template, so they select items by the
 * same test. The reply parser then reads a number out of each answer.
 */
#include "core/adapters/keynote/keynote_adapter.h"

#include <cassert>
#include <utility>

#include "core/access/osa.h"
#include "core/model/host_context.h"
#include "core/model/intent.h"
#include "core/planning/tool_loop/tool_run.h"
#include "platform/application_hosts.h"
#include "platform/decimal.h"
#include "platform/kestrune_error.h"
#include "platform/regex.h"
#include "platform/text.h"

namespace kestrune {
namespace {

constexpr std::string_view keynoteID = "com.apple.iWork.Keynote";

// Asked before a proposal and again before the scripts run, because Keynote may quit in between
// and a `tell application id` block would launch it.
bool keynoteRuns(const ApplicationHosts& hosts) {
    return OSA::isRunning(keynoteID, hosts.workspace);
}

// Both scripts walk every text item of every slide; only the line that acts on a match differs.
std::string everyFooterItem(std::string_view footer, std::string_view counter, std::string_view onMatch) {
    // Copied to a std::string because the concatenations below join it to std::string values.
    const std::string counterText(counter);
    // `onMatch` follows the `if` condition directly, so it must begin with " then" and finish the
    // statement itself, either on the same line or with its own "end if". The `try` sits inside
    // the item loop: an item whose text can't be read is passed over and the walk goes on.
    // AppleScript's `contains` ignores case by default, so the footer "Draft" also matches an item
    // reading "draft 2".
    return "tell application id \"" + std::string(keynoteID) + "\"\n" +
           "    if not (exists document 1) then error \"No document\"\n"
           "    set " + counterText + " to 0\n" +
           "    tell document 1\n"
           "        repeat with slideRef in slides\n"
           "            repeat with itemRef in text items of slideRef\n"
           "                try\n"
           "                    if object text of itemRef contains " + appleQuoted(footer) + std::string(onMatch) + "\n" +
           "                end try\n"
           "            end repeat\n"
           "        end repeat\n"
           "    end tell\n"
           "    return " + counterText + "\n" +
           "end tell";
}

}  // namespace

const ApplicationAdapter& KeynoteAdapter::registration() {
    // Looked up on the first call and kept for the process; the registry must hold this row, since
    // the reference is taken from it.
    static const ApplicationAdapter* const row = SkillRegistry::adapter(adapterID);
    assert(row && "the skill registry lists the Keynote adapter");
    return *row;
}

Turn KeynoteAdapter::preview(const Intent& intent, const HostContext& context, const ApplicationHosts& hosts) {
    if (intent.tool != "keynote.moveFooter") return Turn::failure("Kestrune doesn't have that Keynote action.");
    auto footer = ModelPlanner::argument(intent.arguments, "text");
    if (footer.empty()) return Turn::failure("Put the footer text in quotes.");
    if (!keynoteRuns(hosts)) return Turn::failure("Keynote isn't running.");
    // Designated initializers run in order, so the title copies `footer` before the payload moves
    // it away.
    return Turn::proposal(ActionPlan{
        .title = "Move the footer \"" + footer + "\".",
        .detail = context.windowTitle.value_or(""),
        .preview = "",
        .risk = Risk::document,
        .adapter = std::string(adapterID),
        .action = "footer",
        .payload = std::move(footer),
        .expectedCount = std::nullopt,
    });
}

Turn KeynoteAdapter::apply(const ActionPlan& plan, const ApplicationHosts& hosts) {
    const auto& footer = plan.payload;
    // Tested before any script is built, since this text is quoted into both.
    if (footer.empty() || !Text::isUtf8(footer)) return Turn::failure("The plan is unreadable.");
    if (!keynoteRuns(hosts)) return Turn::failure("Keynote isn't running.");
    std::optional<std::int64_t> moved;
    std::string seenReply;
    try {
        moved = changedCount(OSA::run(moveScript(footer), 120, hosts));
        seenReply = OSA::run(countScript(footer), 60, hosts);
    } catch (const KestruneError& error) {
        return Turn::failure(error.what());  // items already moved stay moved: Keynote's undo is the way back
    }
    // The count reply must hold a number even when the move reply gave one; without it the change
    // is not reported as a success.
    const auto seen = changedCount(seenReply);
    if (!seen) return Turn::failure("The slides did not show that footer move.");
    // The move script's own number wins. If its reply held none, the count stands in: no number
    // from the move and 3 from the count gives "3 slides changed."
    const auto count = moved.value_or(*seen);
    return Turn::success(std::to_string(count) + (count == 1 ? " slide" : " slides") + " changed.", std::move(seenReply));
}

Turn KeynoteAdapter::undo(const UndoRecord&) {
    return Turn::failure("That Keynote change has to be undone in Keynote.");
}

// The counter goes up after the position is set, so an item that refuses the move raises an error
// inside the `try` and is not counted.
std::string KeynoteAdapter::moveScript(std::string_view footer) {
    return everyFooterItem(footer, "movedCount",
                           " then\n"
                           "                        set position of itemRef to {40, 700}\n"
                           "                        set movedCount to movedCount + 1\n"
                           "                    end if");
}

// A one-line `if` needs no "end if", unlike the block form of the move script.
std::string KeynoteAdapter::countScript(std::string_view footer) {
    return everyFooterItem(footer, "seenCount", " then set seenCount to seenCount + 1");
}

std::optional<std::int64_t> KeynoteAdapter::changedCount(std::string_view reply) {
    // Number characters are Unicode's, so that a run of other digits reads as one run, and then
    // as no count, rather than as the ASCII digits around it.
    static const Regex numberRun("\\p{N}+");
    // Starts as the whole reply and is replaced by each non-empty line in turn, leaving the last
    // one. "Done 2 of 5" followed by blank lines keeps "Done 2 of 5", whose runs are "2" and "5",
    // so the answer is 5.
    std::string_view line = reply;
    for (const auto piece : Text::lines(reply))
        if (!piece.empty()) line = piece;
    const auto runs = numberRun.all(line);
    if (runs.empty()) return std::nullopt;
    return Decimal::parse(runs.back().text);
}

// The namespace qualifier is needed: a bare `preview` would find this class's own member first.
Turn KeynoteAdapter::Skills::preview(const Intent& intent, const HostContext& context) {
    return KeynoteAdapter::preview(intent, context, hosts_);
}

Turn KeynoteAdapter::Skills::apply(const ActionPlan& plan, const HostContext&) {
    return KeynoteAdapter::apply(plan, hosts_);
}

Turn KeynoteAdapter::Skills::undo(const UndoRecord& record, const HostContext&) {
    return KeynoteAdapter::undo(record);
}

}  // namespace kestrune
