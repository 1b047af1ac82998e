/*
 * Sets a share of the document's characters in one font style, using two script runs. The first
 * measures the text and answers with rows of story id, start, length and old style; the proposal
 * stores those rows in its payload. The second works through the stored rows without measuring
 * again and hands them back as undo rows. The field order must therefore stay the same in the
 * measure script, in spanOf and in the range scripts.
 */
#include "core/indesign/indesign_style_share.h"

#include <cstdint>
#include <utility>

#include "core/access/osa.h"
#include "core/indesign/indesign_frame.h"
#include "core/indesign/indesign_payloads.h"
#include "core/indesign/indesign_scripts.h"
#include "core/model/count_text.h"
#include "core/model/intent.h"
#include "core/model/json_box.h"
#include "core/model/text_share.h"
#include "platform/decimal.h"
#include "platform/text.h"

namespace kestrune {
namespace {

// The characters a measure row takes: its third field, or 0 when the row has none that reads.
std::int64_t spanOf(std::string_view row) {
    // The separator is character 31, the same one the measure script sets as `sep`.
    const auto fields = Text::split(row, "\x1f", true);
    // A row of story 12, start 5, length 40 and Regular gives 40.
    return fields.size() < 3 ? 0 : Decimal::parse(fields[2]).value_or(0);
}

// The proposal from the measure's reply text: the total on the first line, then the rows.
Turn shareProposal(const TextShare& share, const std::string& text) {
    const auto lines = Text::splitLineFeeds(text, true);
    // An empty reply and a first line that is no number both end up without a total, and so in the
    // failure below.
    const auto total = lines.empty() ? std::nullopt : Decimal::parse(lines[0]);
    if (!total) return Turn::failure("InDesign didn't return the length of the text.");
    std::vector<std::string> rows;
    std::int64_t planned = 0;
    for (std::size_t index = 1; index < lines.size(); ++index) {
        if (lines[index].empty()) continue;
        rows.emplace_back(lines[index]);
        // The expected count is summed from the rows themselves, because the change script also
        // counts the characters of the rows it sets.
        planned += spanOf(lines[index]);
    }
    if (planned < 1) return Turn::answer("There's no text to change.", "");
    auto payload = JSONBox::encodeOrEmpty(StyleSharePayload{
        .style = share.style, .percent = share.percent, .side = share.side, .total = *total, .rows = std::move(rows)});
    // With 500 characters planned out of 1,250 the detail reads "500 of 1,250 characters →
    // Italic".
    return InDesignAdapter::proposal(share.title(), formatCount(planned) + " of " + formatCount(*total) + " characters → " + share.style, "",
                                     "styleShare", std::move(payload), planned);
}

}  // namespace

// Stories of 100 and 50 characters at 80 percent give a budget of 120. From the start that takes
// all 100 of the first and characters 1 to 20 of the second; from the end, all 50 of the second
// and characters 31 to 100 of the first. AppleScript rounds a half to the even number, so 50
// percent of 5 characters is 2, and a budget of 0 is raised to 1.
std::string InDesignAdapter::styleShareMeasureScript(int percent, std::string_view side) {
    // The side changes two things in the script that must go together: the order of the stories
    // and the end of a story from which a partial take is cut.
    const bool fromEnd = side == "end";
    // A taken range may hold several style runs; each gets a row of its own, cut to the range, so
    // the rows of a range still add up to the characters it takes.
    return readScript("set sep to character id 31\n"
                      "set charCount to 0\n"
                      "repeat with s in stories of doc\n"
                      "\tset charCount to charCount + (count of characters of s)\n"
                      "end repeat\n"
                      "if charCount is 0 then return \"ERR\" & linefeed & \"There's no text to change.\"\n"
                      "set budget to round (charCount * " + std::to_string(percent) + " / 100)\n"
                      "if budget < 1 then set budget to 1\n"
                      "if budget > charCount then set budget to charCount\n"
                      "set payload to payload & linefeed & charCount\n"
                      "set storyList to stories of doc\n" +
                      (fromEnd ? "set storyList to reverse of storyList\n" : "") +
                      "repeat with s in storyList\n"
                      "\tif budget is 0 then exit repeat\n"
                      "\tset n to count of characters of s\n"
                      "\tif n > 0 then\n"
                      "\t\tset take to n\n"
                      "\t\tif budget < n then set take to budget\n" +
                      (fromEnd ? "\t\tset startIndex to n - take + 1\n" : "\t\tset startIndex to 1\n") +
                      "\t\tset endIndex to startIndex + take - 1\n"
                      "\t\tset storyID to id of s\n"
                      "\t\trepeat with r in text style ranges of (text from character startIndex to character endIndex of s)\n"
                      "\t\t\tset runStart to index of r\n"
                      "\t\t\tset runEnd to runStart + (length of r) - 1\n"
                      "\t\t\tif runStart < startIndex then set runStart to startIndex\n"
                      "\t\t\tif runEnd > endIndex then set runEnd to endIndex\n"
                      "\t\t\tif runEnd >= runStart then set payload to payload & linefeed & (storyID as string) & sep & "
                      "(runStart as string) & sep & ((runEnd - runStart + 1) as string) & sep & (font style of r as string)\n"
                      "\t\tend repeat\n"
                      "\t\tset budget to budget - take\n"
                      "\tend if\n"
                      "end repeat\n");
}

// Uses the undo runner for the forward change, because it already walks range rows and finds their
// text. The count grows by the row's span and not by 1, which makes the result a number of
// characters.
std::string InDesignAdapter::styleShareApplyScript(std::string_view style, const std::vector<std::string>& rows) {
    // Each instruction line is kept as the undo row of its range: it already holds the old style.
    return rangeUndo(rows, std::string(rangePrelude) +
                               "set font style of targetText to " + appleQuotedLine(style) + "\n"
                               "set end of undoRows to rawLine\n"
                               "set changed to changed + span\n");
}

Turn InDesignAdapter::styleShare(const Intent& intent, const HostContext&, const Hosts& hosts) {
    const auto share = TextShare::from(intent.arguments);
    // The arguments are checked before InDesign is asked for anything.
    if (!share) return Turn::failure("Say a style and how much of the text. For example: italicize 50% of the text.");
    return read(styleShareMeasureScript(share->percent, share->side), hosts.applications,
                [&](const std::string& text) { return shareProposal(*share, text); });
}

Turn InDesignAdapter::applyStyleShare(const ActionPlan& plan, const Hosts& hosts) {
    const auto payload = JSONBox::decodeOrNone<StyleSharePayload>(plan.payload);
    if (!payload) return Turn::failure("The plan is unreadable.");
    // The rows are those fixed at the preview, so the change applies to the positions measured
    // then.
    return mutate(styleShareApplyScript(payload->style, payload->rows), plan, "styleShare",
                  [&](std::int64_t landed) { return plural(landed, "character") + " set to " + payload->style; }, hosts.applications);
}

}  // namespace kestrune
