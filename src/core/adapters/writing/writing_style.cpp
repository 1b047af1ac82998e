/*
 * Changes the font of character ranges in the front document, and changes it back. stylePreview
 * measures the text as formatting runs, cuts a share of it into slices that hold both the present
 * and the next font, and proposes them; applyStyle decodes that payload and writes the next fonts;
 * undoStyle decodes the same payload from the undo record and writes the recorded ones. One script
 * builder serves both directions. Slices count characters from 1, and their positions are those of
 * the text as it was measured.
 */
#include "core/adapters/writing/writing_style.h"

#include "core/access/script_reply.h"
#include "core/adapters/writing/writing_document.h"
#include "core/adapters/writing/writing_scripts.h"
#include "core/model/count_text.h"
#include "core/model/host_context.h"
#include "core/model/text_share.h"
#include "core/model/transaction_check.h"
#include "platform/decimal.h"
#include "platform/kestrune_error.h"
#include "platform/text.h"
#include "platform/uuid.h"

#include <algorithm>

namespace kestrune {
namespace {

std::int64_t spans(const std::vector<WritingStyleSlice>& slices) {
    std::int64_t sum = 0;
    for (const auto& slice : slices) sum += slice.span;
    return sum;
}

}  // namespace

// Builds one instruction line per slice, and the script loops over the lines. Apply and undo
// differ only in the font field and the answer; the size written is the slice's own in both.
std::string WritingAdapter::styleMutationScript(WritingApp app, const std::vector<WritingStyleSlice>& slices, SliceFont font,
                                                std::optional<std::int64_t> returning) {
    std::vector<std::vector<std::string>> lines;
    for (const auto& slice : slices) {
        // The field order is fixed by the script below, which reads items 1 to 4 as start, span,
        // font and size. Start 5 with span 3 sets characters 5 thru 7. Only the font is free text,
        // so only it is cleaned of line breaks and separators.
        lines.push_back({std::to_string(slice.start), std::to_string(slice.span),
                         instructionField(font == SliceFont::next ? slice.nextFont : slice.font), formatReal(slice.size)});
    }
    const std::string answer = returning ? "\"OK\" & linefeed & \"" + std::to_string(*returning) + "\"" : "\"OK\"";
    // The text item delimiters are global to the script. Lines are split once before the loop, so
    // switching to sep inside it doesn't disturb them, and the delimiters are emptied before the
    // return. "character id 31" has to match the separator constant. "contents of" turns the
    // loop's reference into plain text; without it the comparison with "" would test the
    // reference.
    return documentScript(app, bodyTextCheck(app) +
                                   "set sep to character id 31\n"
                                   "set instructions to " + instructionLiteral(lines) + "\n"
                                   "tell " + std::string(app.textTarget()) + "\n"
                                   "\tset AppleScript's text item delimiters to linefeed\n"
                                   "\tset instructionLines to text items of instructions\n"
                                   "\trepeat with instructionLine in instructionLines\n"
                                   "\t\tset instructionLine to contents of instructionLine\n"
                                   "\t\tif instructionLine is not \"\" then\n"
                                   "\t\t\tset AppleScript's text item delimiters to sep\n"
                                   "\t\t\tset fields to text items of instructionLine\n"
                                   "\t\t\tset firstIndex to (item 1 of fields) as integer\n"
                                   "\t\t\tset lastIndex to firstIndex + ((item 2 of fields) as integer) - 1\n"
                                   "\t\t\tset font of characters firstIndex thru lastIndex to (item 3 of fields) as text\n"
                                   "\t\t\tset size of characters firstIndex thru lastIndex to (item 4 of fields) as real\n"
                                   "\t\tend if\n"
                                   "\tend repeat\n"
                                   "\tset AppleScript's text item delimiters to \"\"\n"
                                   "\treturn " + answer + "\n"
                                   "end tell\n");
}

std::string WritingAdapter::styleApplyScript(WritingApp app, const WritingStylePayload& payload) {
    return styleMutationScript(app, payload.slices, SliceFont::next, spans(payload.slices));
}

Turn WritingAdapter::applyStyle(const ActionPlan& plan, const HostContext& context, const ApplicationHosts& hosts) {
    WritingStylePayload payload;
    try {
        payload = JSONBox::decode<WritingStylePayload>(plan.payload);
    } catch (const KestruneError&) {
        return Turn::failure("The plan is unreadable.");
    }
    // The application comes from the payload, since the slices were measured in its document.
    const auto app = WritingApp::recorded(payload.bundleID, context.appName);
    if (!app) return Turn::failure("The plan is unreadable.");
    // Tested before the script is built, because telling an application that isn't running would
    // start it.
    if (!isRunning(*app, hosts)) return Turn::failure(notRunning(*app));
    std::string reply;
    try {
        reply = runScript(styleApplyScript(*app, payload), 60, hosts);
    } catch (const KestruneError& error) {
        return Turn::failure(error.what());
    }
    // The script answers the spans it was given once it ran to its end, not what the application
    // changed; a reply without that line counts nothing.
    const auto lines = Text::splitLineFeeds(reply);
    // The reply "OK", line feed, "12" gives 12.
    const std::int64_t changed = lines.size() > 1 ? Decimal::parse(lines[1]).value_or(0) : 0;
    std::optional<UndoRecord> record;
    // Without a counted change there is nothing to undo, so no record is made. Otherwise the whole
    // payload is kept, because its slices hold the fonts to go back to.
    if (changed > 0) record = UndoRecord{Uuid::make(), plan.title, "writing", "styleShare", payloadBytes(payload)};
    const auto title = TransactionCheck::outcome(plan.expectedCount, changed, plural(changed, "character") + " set to " + payload.style);
    return Turn::success(title, "", std::move(record));
}

Turn WritingAdapter::undoStyle(const UndoRecord& record, const HostContext& context, const ApplicationHosts& hosts) {
    WritingStylePayload payload;
    try {
        payload = JSONBox::decode<WritingStylePayload>(record.payload);
    } catch (const KestruneError&) {
        return Turn::failure("The undo record is unreadable.");
    }
    // The lambda refers to the local payload, so it may only be called before this method returns.
    return undoInRecordedApp(record, payload.bundleID, context, hosts, [&payload](WritingApp app) {
        return styleMutationScript(app, payload.slices, SliceFont::recorded, std::nullopt);
    });
}

std::string WritingAdapter::styleMeasureScript(WritingApp app) {
    // Pages offers no attribute runs in its body text, so its paragraphs stand for them.
    const std::string pieces = app == WritingApp::pages ? "paragraphs" : "attribute runs";
    // The reply is "OK", the character count, then a line per piece with font, size and length,
    // the order measured reads them in. Pieces have to come in text order, because a run's
    // position is known only from the lengths before it. A text without characters ends in the
    // error reply, before the loop.
    return documentScript(app, bodyTextCheck(app) +
                                   "set sep to character id 31\n"
                                   "tell " + std::string(app.textTarget()) + "\n"
                                   "\tset characterCount to count of characters\n"
                                   "\tif characterCount is 0 then " + errorReturn("There's no text to change.") + "\n"
                                   "\tset reply to \"OK\" & linefeed & characterCount\n"
                                   "\trepeat with piece in " + pieces + "\n"
                                   "\t\tset pieceLength to count of characters of piece\n"
                                   "\t\tif pieceLength > 0 then set reply to reply & linefeed & (font of piece as text) & sep & (size of piece as text)"
                                   " & sep & pieceLength\n"
                                   "\tend repeat\n"
                                   "\treturn reply\n"
                                   "end tell\n");
}

std::optional<WritingAdapter::Measured> WritingAdapter::measured(std::string_view reply) {
    const auto data = ScriptReply::data(reply);
    const auto lines = Text::splitLineFeeds(data);
    if (lines.empty()) return std::nullopt;
    const auto total = Decimal::parse(lines.front());
    // A count is required, but runs aren't: a reply with only the count still gives a result, and
    // the callers fill in a run themselves.
    if (!total || *total < 1) return std::nullopt;
    Measured found{*total, {}};
    for (std::size_t index = 1; index < lines.size(); ++index) {
        const auto fields = Text::split(lines[index], std::string_view(&separator, 1), true);
        if (fields.size() < 3) continue;
        const auto size = Decimal::number(fields[1]);
        const auto length = Decimal::parse(fields[2]);
        // Each run kept has a length of at least 1, which stretchRuns relies on when it adds
        // lengths up.
        if (!size || !length || *length < 1) continue;
        found.runs.push_back({fields[0], *size, *length});
    }
    return found;
}

// Walks the runs in order and keeps what each shares with first to last. For runs of 4 and 10 and
// characters 3 to 6, the first run gives start 3, span 2; the second starts at 5, reaches the end
// and gives start 5, span 2. Runs that stop before last leave the remainder without a slice.
std::vector<WritingStyleSlice> WritingAdapter::runSlices(const std::vector<StyleRun>& runs, std::int64_t first, std::int64_t last,
                                                         std::string_view style, FontStyler& fonts) {
    std::vector<WritingStyleSlice> slices;
    std::int64_t position = 1;
    for (const auto& run : runs) {
        // A length of zero or less would leave the position in place or move it back.
        if (run.length <= 0) continue;
        // Compared before adding, so a reply's absurd run length cannot overflow the position.
        const bool reachesLast = run.length > last - position;
        const auto from = std::max(position, first);
        const auto to = reachesLast ? last : position + run.length - 1;
        // From is past to when the run ends before first; such a run only moves the position on.
        if (from <= to) slices.push_back({from, to - from + 1, run.font, run.size, styledFontName(run.font, style, fonts)});
        // Going on only when the run stops short of last keeps position at or below last, so the
        // subtraction above stays in range.
        if (reachesLast) break;
        position += run.length;
    }
    return slices;
}

std::vector<WritingStyleSlice> WritingAdapter::styleSlices(const std::vector<StyleRun>& runs, std::int64_t total, const TextShare& share,
                                                           FontStyler& fonts) {
    // The share of the total rounded half away from zero, in whole numbers so no total overflows.
    const std::int64_t percent = share.percent;
    // The hundreds give whole numbers, so only the remainder needs rounding. 33% of 250 is 2 * 33
    // + (50 * 33 + 50) / 100 = 66 + 17 = 83, from 82.5.
    std::int64_t count = total / 100 * percent + (total % 100 * percent + 50) / 100;
    // A small share still takes one character: 1% of 10 rounds to 0 and is raised to 1. This needs
    // a total of at least 1, which measured guarantees.
    count = std::min(std::max<std::int64_t>(count, 1), total);
    // For a total of 7 and a count of 4, "end" gives characters 4 to 7; any other side gives 1 to
    // 4.
    const std::int64_t first = share.side == "end" ? total - count + 1 : 1;
    const std::int64_t last = first - 1 + count;  // in this order, so a share of the largest text stays in range
    if (runs.empty()) return runSlices({{"Helvetica", 12, total}}, first, last, share.style, fonts);
    return runSlices(runs, first, last, share.style, fonts);
}

Turn WritingAdapter::stylePreview(const std::map<std::string, std::string>& arguments, const HostContext& context, const Hosts& hosts) {
    const auto share = TextShare::from(arguments);
    if (!share) return Turn::failure("Say a style and how much of the text. For example: italicize 50% of the text.");
    const auto app = WritingApp::resolve(context.bundleID, context.appName);
    if (!app) return Turn::failure(std::string(noApplication));
    if (!isRunning(*app, hosts.applications)) return Turn::failure(notRunning(*app));
    std::optional<Measured> measure;
    try {
        // A failed script ends the preview, unlike in stretchRuns: the total comes from this reply
        // alone, and without it no share can be worked out.
        measure = measured(runScript(styleMeasureScript(*app), 30, hosts.applications));
    } catch (const KestruneError& error) {
        return Turn::failure(error.what());
    }
    if (!measure) return Turn::failure(std::string(app->name()) + " didn't return the length of the text.");

    auto slices = styleSlices(measure->runs, measure->total, *share, hosts.fonts);
    // Summed before the slices are moved into the payload, and then used as the expected count
    // that applyStyle compares with the script's answer.
    const auto changed = spans(slices);
    // Zero when the runs stop before the share starts: with a total of 10, runs covering 4 and the
    // last 50%, the share begins at character 6.
    if (changed < 1) return Turn::answer("There's no text to change.", "");
    std::vector<std::string> fontChanges;
    for (const auto& slice : slices) {
        auto change = slice.font + " \u2192 " + slice.nextFont;
        // Slices often repeat a change, so each is listed once, in order of first appearance. A
        // single change is then shown in full and several only as a number.
        if (std::find(fontChanges.begin(), fontChanges.end(), change) == fontChanges.end()) fontChanges.push_back(std::move(change));
    }
    const auto fontLine = fontChanges.size() == 1 ? fontChanges.front() : plural(static_cast<std::int64_t>(fontChanges.size()), "font");
    return proposal(share->title(), formatCount(changed) + " of " + formatCount(measure->total) + " characters\n" + fontLine, "",
                    "styleShare", payloadBytes(WritingStylePayload{std::string(app->bundleID()), share->style, measure->total, std::move(slices)}),
                    changed);
}

}  // namespace kestrune
