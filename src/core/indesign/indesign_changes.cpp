/*
 * Builds the scripts for the bold, parentheses, prices and image width changes, and runs them
 * against a confirmed plan. The text changes search the document and walk the hits, while the
 * image change walks the selection; each writes an undo row for every item it alters. The apply
 * functions hand the script, the undo action's name and a title to mutate, and the name must fit
 * the shape of the rows the script writes. The restore functions go the other way, turning rows of
 * old styles or fonts into a script for runUndo.
 */
#include "core/indesign/indesign_changes.h"

#include <cstdint>

#include "core/access/osa.h"
#include "core/indesign/indesign_frame.h"
#include "core/indesign/indesign_payloads.h"
#include "core/indesign/indesign_scripts.h"
#include "core/model/count_text.h"
#include "core/model/json_box.h"

namespace kestrune {
namespace {

// Finds with the text or GREP preferences ("text" or "grep") and gives every hit the font style,
// keeping a range row with its old style.
std::string styleHitsScript(std::string_view kind, std::string_view findWhat, InDesignAdapter::LetterCase letterCase, std::string_view style) {
    // The order matters: the search fills hits, the walk styles them, and the reset ends the
    // script because InDesign keeps its find preferences from one search to the next.
    return InDesignAdapter::changeScript(InDesignAdapter::searchHits(kind, findWhat, letterCase) + InDesignAdapter::styleEachHit(style) +
                                         InDesignAdapter::searchReset(kind));
}

}  // namespace

// The first text is what gets read as a hit's old value for its row, the second the step that
// changes the hit. The style is quoted as a script string before it goes in.
std::string InDesignAdapter::styleEachHit(std::string_view style) {
    return eachHit("font style of h as string", "set font style of h to " + appleQuotedLine(style) + "\n");
}

// A text search rather than GREP, so brackets or dots in the phrase don't act as a pattern.
std::string InDesignAdapter::boldScript(std::string_view phrase) {
    return styleHitsScript("text", phrase, LetterCase::ignored, "Bold");
}

// A match ends at the first closing parenthesis, so in "(a (b) c)" the hit is "(a (b)". The
// pattern holds no letters, so letter case has no bearing on it.
std::string InDesignAdapter::parenthesesScript() {
    return styleHitsScript("grep", parenthesesPattern, LetterCase::unset, "Italic");
}

// Counting from the end, text 1 thru -4 cuts the last three characters: "$1,250.00" becomes
// "$1,250" and "5.00" becomes "5". The length test keeps that range valid, as a text of three
// characters or fewer has no fourth from the end. The row keeps the whole old text, dollar sign
// included.
std::string InDesignAdapter::pricesScript() {
    return changeScript(searchHits("grep", pricesPattern, LetterCase::unset) +
                        eachHitFromLast("grep", "if (length of original) > 3 then\n"
                                                "\tset contents of targetText to text 1 thru -4 of original\n"
                                                "\tset end of undoRows to (storyID as string) & sep & (startIndex as string) & sep & original\n"
                                                "\tset changed to changed + 1\n"
                                                "end if\n"));
}

std::string InDesignAdapter::imageWidthScript() {
    // The first item whose bounds can be read sets the width; reading it is no change, so an item
    // without bounds before it is passed over without counting as a failure.
    return changeScript(std::string(selectedItems) +
                        "set targetWidth to missing value\n"
                        "repeat with selectedItem in sel\n"
                        "\tif targetWidth is missing value then\n"
                        "\t\ttry\n"
                        "\t\t\tset b to geometric bounds of selectedItem\n"
                        "\t\t\tset targetWidth to (item 4 of b) - (item 2 of b)\n"
                        "\t\tend try\n"
                        "\telse\n" +
                        indentedScript(guarded("set b to geometric bounds of selectedItem\n"
                                               "set itemWidth to (item 4 of b) - (item 2 of b)\n"
                                               "if itemWidth is not targetWidth and itemWidth is not 0 then\n"
                                               "\tset newBottom to (item 1 of b) + ((item 3 of b) - (item 1 of b)) * targetWidth / itemWidth\n"
                                               "\tset geometric bounds of selectedItem to {item 1 of b, item 2 of b, newBottom, "
                                               "(item 2 of b) + targetWidth}\n"
                                               "\tset end of undoRows to ((id of selectedItem) as string) & sep & ((item 1 of b) as string) & "
                                               "sep & ((item 2 of b) as string) & sep & ((item 3 of b) as string) & sep & "
                                               "((item 4 of b) as string)\n"
                                               "\tset changed to changed + 1\n"
                                               "end if\n"),
                                       2) +
                        "\n\tend if\n"
                        "end repeat\n");
}

// The undo action is "italicize" although the text turns bold: both kinds of change leave rows
// with the old font style, so one undo serves them.
Turn InDesignAdapter::applyBold(const ActionPlan& plan, const Hosts& hosts) {
    const auto payload = JSONBox::decodeOrNone<PhrasePayload>(plan.payload);
    if (!payload) return Turn::failure("The plan is unreadable.");
    return mutate(boldScript(payload->phrase), plan, "italicize",
                  [&](std::int64_t landed) { return plural(landed, "instance") + " of " + payload->phrase + " made bold"; },
                  hosts.applications);
}

// The plan carries no list of hits, so the search runs afresh and also takes in parentheses typed
// since the proposal.
Turn InDesignAdapter::applyParentheses(const ActionPlan& plan, const Hosts& hosts) {
    return mutate(parenthesesScript(), plan, "italicize",
                  [](std::int64_t landed) { return plural(landed, "parenthetical") + " italicized"; }, hosts.applications);
}

// Has its own undo action because its rows hold old contents instead of a font style.
Turn InDesignAdapter::applyPrices(const ActionPlan& plan, const Hosts& hosts) {
    return mutate(pricesScript(), plan, "prices",
                  [](std::int64_t landed) { return plural(landed, "price") + " changed to whole dollars"; }, hosts.applications);
}

// The count leaves out the item that set the width: of four selected images with one already
// matching, the title says 2.
Turn InDesignAdapter::applyImageWidth(const ActionPlan& plan, const Hosts& hosts) {
    return mutate(imageWidthScript(), plan, "imageWidth",
                  [](std::int64_t landed) { return plural(landed, "image") + " set to the same width"; }, hosts.applications);
}

// Each row carries its own old style, so a range goes back to what it had, not to a fixed style.
// undoFill restores its ranges with the same body.
Turn InDesignAdapter::restoreFontStyles(const UndoRecord& record, const std::vector<std::string>& rows, const Hosts& hosts) {
    return runUndo(rangeUndo(rows, fontStyleBody()), record, hosts.applications);
}

Turn InDesignAdapter::restoreFonts(const UndoRecord& record, const std::vector<std::string>& rows, const Hosts& hosts) {
    return runUndo(rangeUndo(rows, appliedFontBody()), record, hosts.applications);
}

}  // namespace kestrune
