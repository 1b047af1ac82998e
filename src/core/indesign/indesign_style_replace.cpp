/*
 * Builds AppleScript that restyles or replaces the occurrences of a text, and drives both changes
 * through preview, apply and undo. A preview runs a count script and turns the count into a
 * proposal with an encoded payload; apply decodes that payload and builds the change script from
 * it, so the payload is what links the two steps. The change keeps a row for an occurrence, and
 * the restore functions build the undo script from those rows. Count and change must search with
 * the same letter case, or the expected count would not match what lands.
 */
#include "core/indesign/indesign_style_replace.h"

#include <cstdint>
#include <utility>

#include "core/access/osa.h"
#include "core/indesign/indesign_frame.h"
#include "core/indesign/indesign_payloads.h"
#include "core/indesign/indesign_scripts.h"
#include "core/model/count_text.h"
#include "core/model/intent.h"
#include "core/model/json_box.h"
#include "core/planning/tool_loop/tool_run.h"
#include "platform/decimal.h"
#include "platform/text.h"

namespace kestrune {
namespace {

using InDesignAdapter::StyleKind;

// The collection and property words are pasted into AppleScript unquoted, so they must be terms
// InDesign's dictionary knows. The last word is the undo action that applyStyle hands to mutate,
// and it decides which kind the undo puts back.
constexpr StyleKind paragraphKind{"paragraph", "paragraph styles", "applied paragraph style", "paragraphStyle"};
constexpr StyleKind characterKind{"character", "character styles", "applied character style", "characterStyle"};

// Sets `variable` to the last style of the kind whose name is `name` (an AppleScript expression),
// or to missing value when none is.
std::string styleLookup(const StyleKind& kind, std::string_view variable, std::string_view name) {
    const std::string named(variable);
    // The loop has no exit, which is what makes a later match replace an earlier one. The loop
    // variable is a reference to a place in the list, so `contents of` is needed to store the
    // style itself. `name` goes in as script source: a literal must come already quoted.
    return "set " + named + " to missing value\n"
           "repeat with s in " + std::string(kind.collection) + " of doc\n"
           "\tif (name of s as string) is " + std::string(name) + " then set " + named + " to contents of s\n"
           "end repeat\n";
}

// Binds targetStyle to the style the change is to give, or answers that there is none.
std::string targetStyleLookup(const StyleKind& kind, std::string_view style) {
    // The sentence is joined first and quoted as a whole below, so quotation marks in the style's
    // name are handled together with the rest.
    const auto sentence = "There is no " + std::string(kind.name) + " style named " + std::string(style) + ".";
    return styleLookup(kind, "targetStyle", appleQuotedLine(style)) +
           "if targetStyle is missing value then return \"ERR\" & linefeed & " + appleQuotedLine(sentence) + "\n";
}

// Adds the number of hits to the read's payload, then resets the search.
std::string hitCount() {
    // `hits` must already be set, so callers put searchHits before this in the same script. The
    // count is taken before the reset.
    return "set payload to payload & linefeed & (count of hits)\n" + InDesignAdapter::searchReset("text");
}

// Runs a count script and proposes the change for the occurrences it counted: "3 changes." with
// the text, " → " and what it becomes, expecting that many to land. A count that is no whole
// number counts as none.
Turn countedChange(std::string_view script, std::string_view find, std::string_view becomes, std::string_view action, std::string payload,
                   const InDesignAdapter::Hosts& hosts) {
    return InDesignAdapter::read(script, hosts.applications, [&](const std::string& text) {
        const auto count = Decimal::parse(Text::trim(text)).value_or(0);
        // No occurrence is a plain answer and not a failure, and it ends here without a proposal,
        // so there is nothing to confirm.
        if (count < 1) return Turn::answer("“" + std::string(find) + "” isn’t in this document.", "");
        // For “Intro”, the style Heading and a count of 3, the title is "3 changes." and the
        // detail "Intro → Heading". The count goes along as the number expected to land. The
        // payload is moved out here, so this callback can deliver it once.
        return InDesignAdapter::proposal(plural(count, "change") + ".", std::string(find) + " → " + std::string(becomes), std::string(find),
                                         action, std::move(payload), count);
    });
}

}  // namespace

// The result refers to a constant with static lifetime, so callers may keep it by reference.
const StyleKind& InDesignAdapter::styleKind(std::string_view kind) {
    return kind == paragraphKind.name ? paragraphKind : characterKind;
}

std::string InDesignAdapter::styleCountScript(std::string_view find, std::string_view style, std::string_view kind) {
    // The style check comes before the search, so a missing style is reported even when the text
    // does not occur either.
    return readScript(targetStyleLookup(styleKind(kind), style) + searchHits("text", find, LetterCase::ignored) + hitCount());
}

std::string InDesignAdapter::applyStyleScript(const ApplyStylePayload& payload) {
    const auto& kind = styleKind(payload.kind);
    const std::string property(kind.property);
    // The style is looked up again because the document may have changed since the preview. The
    // first argument of eachHit is what the row remembers, the second what is done to the hit. The
    // old style is kept by name, since a row is text and cannot hold a reference.
    return changeScript(targetStyleLookup(kind, payload.style) + searchHits("text", payload.find, LetterCase::ignored) +
                        eachHit("name of " + property + " of h as string", "set " + property + " of h to targetStyle\n") +
                        searchReset("text"));
}

// If two hits share a paragraph in Body and get Heading, the rows hold Body, then Heading; run
// backwards, they end on Body. "item 4 of parts" is passed as an expression and not quoted, so the
// lookup uses the old name in the row at hand.
std::string InDesignAdapter::appliedStyleUndoScript(const std::vector<std::string>& rows, std::string_view kind) {
    const auto& styles = styleKind(kind);
    // Two occurrences in one paragraph share its paragraph style: the second row keeps the style
    // the first one gave. Undoing the last change first lets the first row's old style win.
    return rangeUndo({rows.rbegin(), rows.rend()}, std::string(rangePrelude) + styleLookup(styles, "oldStyle", "item 4 of parts") +
                                                       "if oldStyle is not missing value then set " + std::string(styles.property) +
                                                       " of targetText to oldStyle\n"
                                                       "set changed to changed + 1\n");
}

std::string InDesignAdapter::replaceCountScript(std::string_view find) {
    // Letter case counts here, unlike in the style scripts, so "intro" is not counted for "Intro".
    return readScript(searchHits("text", find, LetterCase::significant) + hitCount());
}

std::string InDesignAdapter::replaceTextScript(std::string_view find, std::string_view replacement) {
    // Working from the last hit keeps the positions of the remaining ones valid when lengths
    // differ. The row stores the length of the new text, because that is what the undo will find:
    // "cat" at 10 replaced by "horse" gives index 10, length 5 and "cat".
    return changeScript(searchHits("text", find, LetterCase::significant) + "set newText to " + appleQuotedLine(replacement) + "\n" +
                        eachHitFromLast("text", "set contents of targetText to newText\n"
                                                "set end of undoRows to (storyID as string) & sep & (startIndex as string) & sep & "
                                                "((length of newText) as string) & sep & original\n"
                                                "set changed to changed + 1\n"));
}

// A row with index 10, length 0 and "cat" inserts "cat" in front of the character now at 10. Other
// rows go through rangePrelude, which supplies targetText, and both branches add one to the count.
std::string InDesignAdapter::replaceUndoScript(const std::vector<std::string>& rows) {
    // An empty replacement left no characters to address: characters n thru n - 1 would name the
    // two around the gap, so the old text goes in at the insertion point where it stood.
    return rangeUndo(rows, "if (item 3 of parts as integer) is 0 then\n"
                           "\tset targetStory to first story of doc whose id is (item 1 of parts as integer)\n"
                           "\tset contents of insertion point (item 2 of parts as integer) of targetStory to item 4 of parts\n"
                           "else\n" +
                               indentedScript(rangePrelude, 1) +
                               "\n"
                               "\tset contents of targetText to item 4 of parts\n"
                               "end if\n"
                               "set changed to changed + 1\n");
}

Turn InDesignAdapter::applyStyleProposal(std::string_view find, std::string_view style, std::string_view kind, const Hosts& hosts) {
    const auto& styles = styleKind(kind);
    // The payload stores the kind's fixed word and not the caller's text, so a kind that was not
    // recognised is already "character" when the plan is applied.
    return countedChange(styleCountScript(find, style, styles.name), find, style, "applyStyle",
                         JSONBox::encodeOrEmpty(ApplyStylePayload{.find = std::string(find), .style = std::string(style), .kind = std::string(styles.name)}),
                         hosts);
}

Turn InDesignAdapter::replaceTextProposal(std::string_view find, std::string_view replacement, const Hosts& hosts) {
    // An empty replacement is let through: it deletes the text.
    if (find.empty()) return Turn::failure("Say which text to replace.");
    return countedChange(replaceCountScript(find), find, replacement, "replaceText",
                         JSONBox::encodeOrEmpty(ReplacePayload{.find = std::string(find), .replacement = std::string(replacement)}), hosts);
}

Turn InDesignAdapter::previewApplyStyle(const Intent& intent, const HostContext&, const Hosts& hosts) {
    // A missing kind arrives as empty text and therefore means a character style.
    return applyStyleProposal(ModelPlanner::argument(intent.arguments, "find"), ModelPlanner::argument(intent.arguments, "style"),
                              ModelPlanner::argument(intent.arguments, "kind"), hosts);
}

Turn InDesignAdapter::previewReplaceText(const Intent& intent, const HostContext&, const Hosts& hosts) {
    return replaceTextProposal(ModelPlanner::argument(intent.arguments, "find"), ModelPlanner::argument(intent.arguments, "replacement"), hosts);
}

Turn InDesignAdapter::applyStyle(const ActionPlan& plan, const Hosts& hosts) {
    const auto payload = JSONBox::decodeOrNone<ApplyStylePayload>(plan.payload);
    if (!payload) return Turn::failure("The plan is unreadable.");
    // The undo action follows the payload's kind, so that the rows later reach the restore
    // function for the same kind. The rows hold a style name but not its kind.
    return mutate(applyStyleScript(*payload), plan, styleKind(payload->kind).undoAction,
                  [&](std::int64_t landed) { return plural(landed, "text range") + " set to " + payload->style; }, hosts.applications);
}

Turn InDesignAdapter::applyReplaceText(const ActionPlan& plan, const Hosts& hosts) {
    const auto payload = JSONBox::decodeOrNone<ReplacePayload>(plan.payload);
    if (!payload) return Turn::failure("The plan is unreadable.");
    // The texts come from the payload and not from the plan's title or detail, which are written
    // for display.
    return mutate(replaceTextScript(payload->find, payload->replacement), plan, "replaceText",
                  [](std::int64_t landed) { return plural(landed, "text range") + " replaced"; }, hosts.applications);
}

Turn InDesignAdapter::restoreParagraphStyles(const UndoRecord& record, const std::vector<std::string>& rows, const Hosts& hosts) {
    // The kind is fixed by the function chosen, since nothing in the rows would tell a paragraph
    // style's name from a character style's.
    return runUndo(appliedStyleUndoScript(rows, paragraphKind.name), record, hosts.applications);
}

Turn InDesignAdapter::restoreCharacterStyles(const UndoRecord& record, const std::vector<std::string>& rows, const Hosts& hosts) {
    return runUndo(appliedStyleUndoScript(rows, characterKind.name), record, hosts.applications);
}

Turn InDesignAdapter::restoreReplacedText(const UndoRecord& record, const std::vector<std::string>& rows, const Hosts& hosts) {
    // The rows carry position, length and old text, so the undo needs neither the search text nor
    // the replacement.
    return runUndo(replaceUndoScript(rows), record, hosts.applications);
}

}  // namespace kestrune
