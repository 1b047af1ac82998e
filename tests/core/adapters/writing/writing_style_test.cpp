/*
 * Follows a style change on a share of the text from measuring to undoing. The measure script
 * reports the length and the runs, measured() parses that reply, and styleSlices cuts the
 * requested share into slices that hold both the present font and the next one. stylePreview packs
 * these into a JSON payload, from which apply later sets the next fonts and undo sets the recorded
 * ones. Because the payload carries both, undo needs no second look at the document. Slice starts
 * count from 1, as AppleScript's character indexes do.
 */
#include "core/adapters/writing/writing_style.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/adapters/writing/writing_adapter.h"
#include "core/adapters/writing/writing_scripts.h"
#include "core/adapters/writing/writing_test_support.h"
#include "core/model/json_box.h"
#include "core/model/text_share.h"

namespace kestrune {
namespace {

using namespace WritingAdapter;

// Two slices: one a single character, one whose font name holds a quote and a backslash.
const std::vector<WritingStyleSlice> twoSlices = {
    {5, 1, "Georgia", 24, "Georgia-Italic"},
    {31, 20, "Odd \"Font\" \\ Name", 12, "Times-Italic"},
};

// The expected loop written out once, so that the tests vary only the target, the instruction
// literal and the answer. A slice of 20 from 31 ends at 31 + 20 - 1 = 50, as both ends of a range
// are included. Empty lines are skipped, and the delimiters, which the whole script shares, are
// cleared before it returns.
std::string mutationBody(std::string_view target, std::string_view instructions, std::string_view answer) {
    return "set sep to character id 31\n"
           "set instructions to " + std::string(instructions) + "\n"
           "tell " + std::string(target) + "\n"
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
           "\treturn " + std::string(answer) + "\n"
           "end tell\n";
}

// Each row is start, span, font and size. The doubled backslash leaves \n as two characters in the
// AppleScript source, and whole sizes are written with a decimal, as in 24.0.
const std::string nextFonts = "\"5" + sep("1") + sep("Georgia-Italic") + sep("24.0") + "\\n31" + sep("20") + sep("Times-Italic") + sep("12.0") + "\"";
const std::string recordedFonts =
    "\"5" + sep("1") + sep("Georgia") + sep("24.0") + "\\n31" + sep("20") + sep("Odd \\\"Font\\\" \\\\ Name") + sep("12.0") + "\"";

// The same slices serve both directions: SliceFont::next writes the new face and
// SliceFont::recorded the old font. The optional number is the count that the script answers with,
// and without one it answers a bare OK.
TEST(WritingStyleTest, BuildsTheMutationScripts) {
    EXPECT_EQ(styleMutationScript(textEdit, twoSlices, SliceFont::next, 21),
              documentScript(textEdit, mutationBody("text of doc", nextFonts, "\"OK\" & linefeed & \"21\"")));
    EXPECT_EQ(styleMutationScript(pages, twoSlices, SliceFont::recorded, std::nullopt),
              documentScript(pages, bodyTextCheck(pages) + mutationBody("body text", recordedFonts, "\"OK\"")));
    // Apply sets the next fonts and answers the sum of the spans.
    const WritingStylePayload payload{"com.apple.TextEdit", "Italic", 100, twoSlices};
    EXPECT_EQ(styleApplyScript(textEdit, payload), styleMutationScript(textEdit, twoSlices, SliceFont::next, 21));
    EXPECT_TRUE(styleApplyScript(pages, payload).starts_with(
        "tell application id \"com.apple.iWork.Pages\"\n"
        "\tif (count of documents) is 0 then return \"ERR\" & linefeed & \"Open a document first.\"\n"
        "\ttell front document\n"
        "\t\tif not document body then return \"ERR\" & linefeed & \"This Pages document has no body text.\"\n"
        "\t\tset sep to character id 31\n"
        "\t\tset instructions to \"5"));
    // Without slices the instruction text is empty. The loop finds nothing to do and the script
    // still answers OK, with a count of 0.
    EXPECT_EQ(styleMutationScript(textEdit, {}, SliceFont::next, 0), documentScript(textEdit, mutationBody("text of doc", "\"\"", "\"OK\" & linefeed & \"0\"")));
}

// Keys are sorted at both levels, so equal payloads give equal text. The slice fields therefore
// appear in another order than in the braces, where start and span come first and the next font
// last.
TEST(WritingStyleTest, WritesStylePayloadsWithSortedKeys) {
    const WritingStylePayload payload{"com.apple.TextEdit", "Bold", 40, {{3, 4, "Georgia", 12.5, "Georgia-Bold"}}};
    EXPECT_EQ(JSONBox::encode(payload),
              R"({"bundleID":"com.apple.TextEdit","slices":[{"font":"Georgia","nextFont":"Georgia-Bold","size":12.5,"span":4,"start":3}],)"
              R"("style":"Bold","total":40})");
    EXPECT_EQ(JSONBox::decode<WritingStylePayload>(JSONBox::encode(payload)), payload);
}

TEST(WritingStyleTest, MeasuresTheTextAndItsRuns) {
    // The count is taken before the runs, so an empty text ends in ERR rather than in a reply of
    // 0. Empty runs are left out of the reply, and the separator goes only between the three
    // fields of a run.
    EXPECT_EQ(styleMeasureScript(textEdit),
              "tell application id \"com.apple.TextEdit\"\n"
              "\tif (count of documents) is 0 then return \"ERR\" & linefeed & \"Open a document first.\"\n"
              "\tif (count of documents) is 0 then return \"ERR\" & linefeed & \"Open a document first.\"\n"
              "\tset doc to document 1\n"
              "\tset sep to character id 31\n"
              "\ttell text of doc\n"
              "\t\tset characterCount to count of characters\n"
              "\t\tif characterCount is 0 then return \"ERR\" & linefeed & \"There's no text to change.\"\n"
              "\t\tset reply to \"OK\" & linefeed & characterCount\n"
              "\t\trepeat with piece in attribute runs\n"
              "\t\t\tset pieceLength to count of characters of piece\n"
              "\t\t\tif pieceLength > 0 then set reply to reply & linefeed & (font of piece as text) & sep & (size of piece as text) & sep & pieceLength\n"
              "\t\tend repeat\n"
              "\t\treturn reply\n"
              "\tend tell\n"
              "end tell");
    // Pages reports its paragraphs, after the body-text check.
    const auto pagesScript = styleMeasureScript(pages);
    EXPECT_NE(pagesScript.find("\t\tif not document body then return \"ERR\" & linefeed & \"This Pages document has no body text.\"\n"
                               "\t\tset sep to character id 31\n"
                               "\t\ttell body text\n"),
              std::string::npos);
    EXPECT_NE(pagesScript.find("\t\t\trepeat with piece in paragraphs\n"), std::string::npos);
}

// The count decides whether a reply is usable at all, while a bad run line only loses that line. A
// caller can thus get a total with few runs or none and has to cope with the gap.
TEST(WritingStyleTest, ReadsMeasureReplies) {
    struct Case { std::string reply; std::optional<Measured> measured; };
    // In the fourth case four of the five run lines are dropped, for too few fields, a size or
    // length that can't be read, and a length of 0. The last line is kept, and the total stays 50
    // as reported. A total below 1 rejects the reply even when a good run follows it.
    const Case cases[] = {
        {"OK\n100\nHelvetica" + sep("12.0") + sep("30") + "\nTimes" + sep("14") + sep("70"), Measured{100, {{"Helvetica", 12, 30}, {"Times", 14, 70}}}},
        {"OK\n\n42\n\n", Measured{42, {}}},                        // a count alone; line breaks around it go
        {"OK\n10\n" + sep("12") + sep("10") + sep("extra"), Measured{10, {{"", 12, 10}}}},  // an empty font and a fourth field still count
        {"OK\n50\nHelvetica" + sep("12") + "\n"                     // two fields
         "Helvetica" + sep("big") + sep("5") + "\n"                 // a size that is no number
         "Helvetica" + sep("12") + sep("2.5") + "\n"                // a length that is no whole number
         "Helvetica" + sep("12") + sep("0") + "\n"                  // nothing in it
         "Times" + sep("11") + sep("50"),
         Measured{50, {{"Times", 11, 50}}}},
        {"20\nTimes" + sep("11") + sep("20"), Measured{20, {{"Times", 11, 20}}}},  // a reply without "OK" is read whole
        {"OK", std::nullopt},                                       // no count
        {"OK\nmany", std::nullopt},                                 // a count that is no number
        {"OK\n0\nTimes" + sep("11") + sep("5"), std::nullopt},      // below 1
        {"OK\n-3", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(measured(c.reply), c.measured);
    }
}

// A share is a style, a percentage and the side to count from. It is first turned into a range
// over the total, and that range is then laid over the runs, giving one slice for each run it
// touches.
TEST(WritingStyleTest, CutsTheShareAtTheRunBoundaries) {
    FakeFontStyler fonts;
    fonts.face("Helvetica", FontStyle::italic, "Helvetica-Oblique");
    fonts.face("Times", FontStyle::italic, "Times-Italic");
    fonts.face("Times", FontStyle::bold, "Times-Bold");
    const std::vector<StyleRun> twoFonts = {{"Helvetica", 12, 30}, {"Times", 14, 70}};
    struct Case { std::string name; std::vector<StyleRun> runs; std::int64_t total; TextShare share; std::vector<WritingStyleSlice> slices; };
    // Worked examples: 50% of 101 is 50.5, which becomes 51, and from the end that starts at 101 -
    // 51 + 1 = 51. 1% of 10 still gives one character. With 40 in total and runs covering only 15,
    // the first half stops at 15 rather than being filled up, unlike phrases, which fall back on
    // the first character's type. Adding INT64_MAX to the 2 before it would overflow, so the
    // length has to be cut to the 8 that remain.
    const Case cases[] = {
        {"half from the start crosses into the second run", twoFonts, 100, {"Italic", 50, "start"},
         {{1, 30, "Helvetica", 12, "Helvetica-Oblique"}, {31, 20, "Times", 14, "Times-Italic"}}},
        {"50% of 101 from the end: 51 characters, 51 to 101", {{"Times", 12, 101}}, 101, {"Bold", 50, "end"},
         {{51, 51, "Times", 12, "Times-Bold"}}},
        {"1% of 10 is one character", {{"Times", 12, 10}}, 10, {"Italic", 1, "start"}, {{1, 1, "Times", 12, "Times-Italic"}}},
        {"1% of 10 from the end", {{"Times", 12, 10}}, 10, {"Italic", 1, "end"}, {{10, 1, "Times", 12, "Times-Italic"}}},
        {"all of it covers every run whole", twoFonts, 100, {"Italic", 100, "start"},
         {{1, 30, "Helvetica", 12, "Helvetica-Oblique"}, {31, 70, "Times", 14, "Times-Italic"}}},
        {"no runs: Helvetica 12 over the whole text", {}, 8, {"Italic", 50, "end"}, {{5, 4, "Helvetica", 12, "Helvetica-Oblique"}}},
        {"runs shorter than the range", {{"Times", 12, 10}, {"Helvetica", 12, 5}}, 40, {"Italic", 50, "start"},
         {{1, 10, "Times", 12, "Times-Italic"}, {11, 5, "Helvetica", 12, "Helvetica-Oblique"}}},
        {"runs that end before the range", {{"Times", 12, 10}}, 40, {"Italic", 50, "end"}, {}},
        {"an unknown font keeps its name", {{"Mystery", 9, 4}}, 4, {"Regular", 100, "start"}, {{1, 4, "Mystery", 9, "Mystery"}}},
        {"an absurd run length neither overflows nor reaches past the range", {{"Times", 12, 2}, {"Times", 12, INT64_MAX}}, 10,
         {"Italic", 100, "start"}, {{1, 2, "Times", 12, "Times-Italic"}, {3, 8, "Times", 12, "Times-Italic"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(styleSlices(c.runs, c.total, c.share, fonts), c.slices);
    }
    // A total beyond what a percentage of it could multiply to still rounds exactly.
    EXPECT_EQ(styleSlices({}, INT64_MAX, {"Italic", 100, "start"}, fonts).at(0).span, INT64_MAX);
    // Multiplying this total by 50 would pass the 64-bit limit, and a double can't hold its last
    // digit. The exact half ends in .5 and is rounded up to the next whole character.
    EXPECT_EQ(styleSlices({}, 1'000'000'000'000'000'001, {"Italic", 50, "start"}, fonts).at(0).span, 500'000'000'000'000'001);
}

class StyleTest : public WritingTest {
protected:
    // Builds a plan directly, without a preview, so these tests can choose the expected count and
    // the payload's application freely. The title is fixed because undo repeats it as its summary.
    ActionPlan stylePlan(std::string bundleID, std::optional<std::int64_t> expected, std::vector<WritingStyleSlice> slices = twoSlices) {
        return ActionPlan{"Italicize the first half of the text.", "", "", Risk::document, "writing", "styleShare",
                          JSONBox::encode(WritingStylePayload{std::move(bundleID), "Italic", 100, std::move(slices)}), expected};
    }
};

// Goes through the adapter's general apply and undo, so it also covers the choice by action name.
// The count of 21 is the two spans, 1 + 20.
TEST_F(StyleTest, AppliesAndUndoesAStyleChange) {
    start(textEdit);
    const auto plan = stylePlan("com.apple.TextEdit", 21);
    reply("OK\n21");
    const auto success = successOf(WritingAdapter::apply(plan, contextOf(textEdit), hosts));
    EXPECT_EQ(success.title, "21 characters set to Italic");
    EXPECT_EQ(success.detail, "");
    ASSERT_TRUE(success.undo);
    EXPECT_EQ(success.undo->summary, plan.title);
    EXPECT_EQ(success.undo->adapter, "writing");
    EXPECT_EQ(success.undo->action, "styleShare");
    EXPECT_EQ(success.undo->id.size(), 36u);
    // The undo record carries the plan's payload unchanged. It already holds the earlier fonts and
    // sizes, so nothing has to be read back before the change is made.
    EXPECT_EQ(JSONBox::decode<WritingStylePayload>(success.undo->payload), JSONBox::decode<WritingStylePayload>(plan.payload));

    // The undo sets both the font and the size of every slice back.
    reply("OK");
    EXPECT_EQ(successOf(WritingAdapter::undo(*success.undo, contextOf(textEdit), hosts)),
              (Turn::Success{"Undone", plan.title, std::nullopt}));
    // Apply sends the next fonts and undo the recorded ones. Undo asks for no count, so a bare OK
    // is enough for it to succeed.
    expectScripts({{styleApplyScript(textEdit, JSONBox::decode<WritingStylePayload>(plan.payload)), 60},
                   {styleMutationScript(textEdit, twoSlices, SliceFont::recorded, std::nullopt), 30}});
}

// The title reports the count in the reply, not the one the plan expected. An undo is offered only
// when at least one character is reported as changed.
TEST_F(StyleTest, CountsWhatTheReplySaysLanded) {
    start(pages);
    struct Case { std::string reply; std::optional<std::int64_t> expected; std::string title; bool undo; };
    // When the reply holds no readable number, the expected count is used to say that nothing
    // landed, as in "None of the 120 changes landed". The last case reads a real 0 with no
    // expectation to compare it with, so it reports 0 characters, also without an undo.
    const Case cases[] = {
        {"OK\n120", 120, "120 characters set to Italic", true},
        {"OK\n1", std::nullopt, "1 character set to Italic", true},
        {"OK\n\n1500\n", 1500, "1,500 characters set to Italic", true},  // empty lines are dropped
        {"OK", 120, "None of the 120 changes landed", false},
        {"OK\nall", 21, "None of the 21 changes landed", false},
        {"OK\n0", std::nullopt, "0 characters set to Italic", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        reply(c.reply);
        const auto success = successOf(applyStyle(stylePlan("com.apple.iWork.Pages", c.expected), contextOf(pages), fakes.hosts));
        EXPECT_EQ(success.title, c.title);
        EXPECT_EQ(success.undo.has_value(), c.undo);
    }
}

// A payload made for one application never restyles the other's document, whatever is in front.
TEST_F(StyleTest, AppliesAndUndoesInTheApplicationThePayloadNames) {
    // Both applications are running, so a script sent to the wrong one would get its reply all the
    // same. Only the comparison of the scripts at the end can tell them apart.
    start(pages);
    start(textEdit);
    reply("OK\n21");
    const auto plan = stylePlan("com.apple.iWork.Pages", 21);
    const auto success = successOf(applyStyle(plan, contextOf(textEdit), fakes.hosts));
    ASSERT_TRUE(success.undo);
    reply("OK");
    EXPECT_EQ(successOf(undoStyle(*success.undo, contextOf(textEdit), fakes.hosts)).title, "Undone");
    // Only a payload naming neither application goes by the front application's name.
    reply("OK\n21");
    // Neither the payload nor the context has a known bundle ID here, so the name "TextEdit"
    // decides. The slices are the same as in the first plan, which is why the last expected script
    // can be built from that plan's payload.
    successOf(applyStyle(stylePlan("", 21), contextOf("com.example.Notes", "TextEdit"), fakes.hosts));
    expectScripts({{styleApplyScript(pages, JSONBox::decode<WritingStylePayload>(plan.payload)), 60},
                   {styleMutationScript(pages, twoSlices, SliceFont::recorded, std::nullopt), 30},
                   {styleApplyScript(textEdit, JSONBox::decode<WritingStylePayload>(plan.payload)), 60}});
}

// The checks run in order: the payload has to parse, an application has to be found for it, and
// that application has to be running. Each failure before the last part of the test comes without
// a script being sent.
TEST_F(StyleTest, FailsBeforeAnyScriptOnWhatItCannotReach) {
    install(textEdit);
    const auto context = contextOf(textEdit);
    const auto record = [](std::string payload) { return UndoRecord{"id", "summary", "writing", "styleShare", std::move(payload)}; };
    // The payloads fail for different reasons: no JSON, no keys, no slices, and a slice without
    // its next font. Undo rejects the last one too, although it would set only the recorded font,
    // because both steps decode the same type.
    for (const std::string payload : {"", "{}", R"({"bundleID":"com.apple.TextEdit","style":"Italic","total":5})",
                                      R"({"bundleID":"com.apple.TextEdit","style":"Italic","total":5,"slices":[{"start":1,"span":2,"font":"A","size":12}]})"}) {
        SCOPED_TRACE(payload);
        ActionPlan plan = stylePlan("com.apple.TextEdit", 1);
        plan.payload = payload;
        EXPECT_EQ(failureSentence(applyStyle(plan, context, fakes.hosts)), "The plan is unreadable.");
        EXPECT_EQ(failureSentence(undoStyle(record(payload), context, fakes.hosts)), "The undo record is unreadable.");
    }
    // No application in payload or context.
    const auto elsewhere = stylePlan("com.example.Notes", 1);
    // An unknown bundle ID in both the payload and the context gives the same sentence as broken
    // JSON, since no target can be worked out from either.
    EXPECT_EQ(failureSentence(applyStyle(elsewhere, contextOf("com.example.Notes", "Notes"), fakes.hosts)), "The plan is unreadable.");
    EXPECT_EQ(failureSentence(undoStyle(record(elsewhere.payload), contextOf("com.example.Notes", "Notes"), fakes.hosts)),
              "The undo record is unreadable.");
    // Neither step starts the application.
    const auto plan = stylePlan("com.apple.TextEdit", 1);
    EXPECT_EQ(failureSentence(applyStyle(plan, context, fakes.hosts)), "TextEdit isn't running.");
    EXPECT_EQ(failureSentence(undoStyle(record(plan.payload), context, fakes.hosts)), "TextEdit isn't running.");
    // A document that was open at preview time is gone once its application has quit. The steps
    // therefore stop instead of launching it and changing whatever it opens.
    EXPECT_TRUE(fakes.workspace.openedApplications().empty());
    EXPECT_TRUE(fakes.scripts.calls().empty());

    start(textEdit);
    // Here the script's own sentences reach the user unchanged, both from an ERR reply and from a
    // script error.
    reply("ERR\nOpen a document first.");
    EXPECT_EQ(failureSentence(applyStyle(plan, context, fakes.hosts)), "Open a document first.");
    failScript("TextEdit got an error: Can't set font of characters 31 thru 50.");
    EXPECT_EQ(failureSentence(undoStyle(record(plan.payload), context, fakes.hosts)), "TextEdit got an error: Can't set font of characters 31 thru 50.");
}

// The two fonts have differently named italic faces, which makes a slice cut from the wrong run
// show up in the payload.
class StylePreviewTest : public WritingTest {
protected:
    void SetUp() override {
        fonts.face("Helvetica", FontStyle::italic, "Helvetica-Oblique");
        fonts.face("Times", FontStyle::italic, "Times-Italic");
        fonts.face("Times", FontStyle::bold, "Times-Bold");
    }
    // Always fills in all three arguments. Tests that leave one out have to call stylePreview
    // directly.
    Turn share(std::string style, std::string percent, std::string side, WritingApp app = WritingApp::textEdit) {
        return stylePreview({{"style", std::move(style)}, {"percent", std::move(percent)}, {"side", std::move(side)}}, contextOf(app), hosts);
    }
};

// Half of 100 is characters 1 to 50: all 30 of the first run and 20 of the second. Two fonts are
// involved, so the detail counts them instead of naming a change. The preview stays empty, as a
// share quotes no passage.
TEST_F(StylePreviewTest, ProposesTheShareRunByRun) {
    start(textEdit);
    reply("OK\n100\nHelvetica" + sep("12") + sep("30") + "\nTimes" + sep("12") + sep("70"));
    const auto plan = planOf(share("italic", "50", "start"));
    EXPECT_EQ(plan.title, "Italicize the first half of the text.");
    EXPECT_EQ(plan.detail, "50 of 100 characters\n2 fonts");
    EXPECT_EQ(plan.preview, "");
    EXPECT_EQ(plan.risk, Risk::document);
    EXPECT_EQ(plan.adapter, "writing");
    EXPECT_EQ(plan.action, "styleShare");
    EXPECT_EQ(plan.expectedCount, 50);
    EXPECT_EQ(JSONBox::decode<WritingStylePayload>(plan.payload),
              (WritingStylePayload{"com.apple.TextEdit", "Italic", 100,
                                   {{1, 30, "Helvetica", 12, "Helvetica-Oblique"}, {31, 20, "Times", 12, "Times-Italic"}}}));
    expectScripts({{styleMeasureScript(textEdit), 30}});
}

TEST_F(StylePreviewTest, NamesOneFontChangeAndGroupsLargeCounts) {
    start(pages);
    struct Case { std::string reply; std::string detail; };
    // With a single font in the slices the detail names the change with an arrow. The first reply
    // has a count but no runs, so Helvetica 12 is assumed for all 2,000 characters, and half of
    // them are reported with grouped digits.
    const Case cases[] = {
        {"OK\n2000", "1,000 of 2,000 characters\nHelvetica \u2192 Helvetica-Oblique"},  // no runs: Helvetica 12
        {"OK\n10\nTimes" + sep("12") + sep("4") + "\nTimes" + sep("14") + sep("6"), "5 of 10 characters\nTimes \u2192 Times-Italic"},  // one font, two sizes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        reply(c.reply);
        EXPECT_EQ(planOf(share("Italic", "50", "end", pages)).detail, c.detail);
    }
}

// Checks are tried from the cheapest on: first the share, then the application in front, then
// whether it is running, and only then the reply to the measure script. A test for a later check
// has to satisfy the earlier ones.
TEST_F(StylePreviewTest, AnswersOrFailsWhenThereIsNothingToChange) {
    // Without a share no script runs.
    EXPECT_EQ(failureSentence(stylePreview({{"style", "italic"}}, contextOf(textEdit), hosts)),
              "Say a style and how much of the text. For example: italicize 50% of the text.");
    // Underline is refused as a share, whereas namesPreview accepts it and sets the names in
    // italic.
    EXPECT_EQ(failureSentence(share("underline", "50", "start")), "Say a style and how much of the text. For example: italicize 50% of the text.");
    // No side is given, yet the failure is about the document and not about the share. A style and
    // a percentage are thus enough to get past the first check.
    EXPECT_EQ(failureSentence(stylePreview({{"style", "bold"}, {"percent", "50"}}, contextOf("com.example.Notes", "Notes"), hosts)),
              "Open the document in Pages or TextEdit, then ask again.");
    install(textEdit);
    EXPECT_EQ(failureSentence(share("bold", "50", "start")), "TextEdit isn't running.");
    EXPECT_TRUE(fakes.scripts.calls().empty());

    start(textEdit);
    struct Case { std::optional<std::string> reply; std::string failure; };
    // An ERR reply or a script error passes its own words on. An OK reply whose count can't be
    // read or is below 1 has no words to pass on, so the preview supplies a sentence about the
    // length.
    const Case cases[] = {
        {"ERR\nThere's no text to change.", "There's no text to change."},
        {"ERR\nOpen a document first.", "Open a document first."},
        {"OK", "TextEdit didn't return the length of the text."},
        {"OK\nlots\nTimes" + sep("12") + sep("5"), "TextEdit didn't return the length of the text."},
        {"OK\n0", "TextEdit didn't return the length of the text."},
        {std::nullopt, "TextEdit got an error: Connection is invalid."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        if (c.reply) reply(*c.reply);
        else failScript("TextEdit got an error: Connection is invalid.");
        EXPECT_EQ(failureSentence(share("bold", "50", "start")), c.failure);
    }
    // Runs that end before the share's range leave nothing to change: an answer, not a failure.
    reply("OK\n40\nTimes" + sep("12") + sep("10"));
    const auto turn = share("bold", "50", "end");
    ASSERT_TRUE(std::holds_alternative<Turn::Answer>(turn.value));
    EXPECT_EQ(std::get<Turn::Answer>(turn.value), (Turn::Answer{"There's no text to change.", ""}));
}

}  // namespace
}  // namespace kestrune
