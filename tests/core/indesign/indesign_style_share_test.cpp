/*
 * Takes one request, a style for a percentage of the text from its start or end, through its whole
 * life over scripted fakes. The preview runs a measure script and packs the rows it returns into
 * the plan's payload, the apply builds its change script from those rows, and the undo sets the
 * same rows back. A row is one style run: story ID, first character, length and present style,
 * joined by the unit separator. Tests on the fixture call start() first, then set a reply before
 * the call that takes it. The script builder's own test needs no host and compares text only.
 */
#include "core/indesign/indesign_style_share.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/indesign/indesign_adapter.h"
#include "core/indesign/indesign_scripts.h"
#include "core/indesign/indesign_test_support.h"
#include "core/model/intent.h"

namespace kestrune {
namespace {

using namespace InDesignAdapter;

// One text answers every unreadable request, whichever argument is at fault, so the refusal test
// can compare whole turns against it.
const std::string askForShare = "Say a style and how much of the text. For example: italicize 50% of the text.";

// The map is passed through as given, so a test can leave keys out to see how a missing argument
// is handled.
Intent shareIntent(std::map<std::string, std::string> arguments) {
    return {"indesign.styleShare", std::move(arguments), ""};
}

TEST_F(InDesignTest, RefusesAShareItCannotReadBeforeAnyScript) {
    start();
    // 0 and 101 lie just outside the accepted percentages, 12.5 is no whole number, and the last
    // two lack the percent or everything. The missing side is not what refuses the bold rows:
    // ReadsTheMeasureReply leaves it out too and still gets a plan.
    const std::map<std::string, std::string> refused[] = {
        {{"style", "italic"}, {"percent", "0"}, {"side", "start"}},
        {{"style", "italic"}, {"percent", "101"}, {"side", "start"}},
        {{"style", "underline"}, {"percent", "50"}, {"side", "start"}},
        {{"style", "bold"}, {"percent", "12.5"}},
        {{"style", "bold"}},
        {},
    };
    for (const auto& arguments : refused) EXPECT_EQ(preview(shareIntent(arguments), context(), hosts), Turn::failure(askForShare));
    // The arguments are judged before the host is asked for anything, so a refused request costs
    // no script run.
    EXPECT_TRUE(fakes.scripts.calls().empty());
}

TEST_F(InDesignTest, ProposesTheMeasuredShare) {
    start();
    // Two style runs inside the one range the share takes: a row for each.
    const std::vector<std::string> rows = {"12" + sep("1") + sep("1000") + sep("Regular"), "12" + sep("1001") + sep("250") + sep("Bold")};
    // The reply is a marker, the length of the whole text, then the rows. The third fields add up
    // to 1000 + 250 = 1250, which is 25% of 5,000 and becomes both the count in the detail and the
    // plan's expected count.
    reply("OK\n5000\n" + rows[0] + "\n" + rows[1]);
    const auto italic = preview(shareIntent({{"style", "italic"}, {"percent", "25"}, {"side", "start"}}), context(), hosts);
    // The payload's keys in sorted order; the rows as the measure wrote them.
    EXPECT_EQ(italic, proposal("Italicize the first 25% of the text.", "1,250 of 5,000 characters → Italic", "", "styleShare",
                               R"({"percent":25,"rows":["12\u001f1\u001f1000\u001fRegular","12\u001f1001\u001f250\u001fBold"],)"
                               R"("side":"start","style":"Italic","total":5000})",
                               1250));
    // Decoding the payload must give back the same struct, since the plan carries the measurement
    // to the apply only in this form. The style is now "Italic", not the "italic" of the request.
    EXPECT_EQ(payloadOf<StyleSharePayload>(italic), (StyleSharePayload{"Italic", 25, "start", 5000, rows}));

    // The last 50% of 5,000 characters begins at 2501 and holds 2500, so it ends exactly at 5000.
    reply("OK\n5000\n12" + sep("2501") + sep("2500") + sep("Regular"));
    // The style is read without regard to letter case, and 50 percent is worded as "half" where 25
    // stays a number.
    const auto bold = planOf(preview(shareIntent({{"style", "BOLD"}, {"percent", "50"}, {"side", "end"}}), context(), hosts));
    EXPECT_EQ(bold.title, "Make the last half of the text bold.");
    EXPECT_EQ(bold.detail, "2,500 of 5,000 characters → Bold");
    // Both previews send nothing but their measure script; the text is changed only when a plan is
    // applied.
    expectScripts({{styleShareMeasureScript(25, "start"), 90}, {styleShareMeasureScript(50, "end"), 90}});
}

TEST_F(InDesignTest, ReadsTheMeasureReply) {
    start();
    const std::string noLength = "InDesign didn't return the length of the text.";
    struct Case { std::string reply; Turn turn; };
    // The replies with "abc" and "12.5" carry a good row as well, so only the length can be what
    // fails them. A good length without usable rows is an answer, not a failure, while the same
    // sentence after "ERR" is a failure, because it then comes from the script.
    const Case cases[] = {
        {"OK", Turn::failure(noLength)},
        {"OK\n", Turn::failure(noLength)},
        {"OK\nabc\n7" + sep("1") + sep("3") + sep("Regular"), Turn::failure(noLength)},
        {"OK\n12.5\n7" + sep("1") + sep("3") + sep("Regular"), Turn::failure(noLength)},
        {"OK\n40", Turn::answer("There's no text to change.", "")},
        // Rows that hold no characters that read: too few fields, or a length that is no number.
        {"OK\n40\n7" + sep("1") + "\n7" + sep("1") + sep("x") + sep("Regular"), Turn::answer("There's no text to change.", "")},
        {"ERR\nThere's no text to change.", Turn::failure("There's no text to change.")},
        {"ERR\nNo document is open.", Turn::failure("No document is open.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        reply(c.reply);
        EXPECT_EQ(preview(shareIntent({{"style", "regular"}, {"percent", "10"}}), context(), hosts), c.turn);
    }
    // Empty lines between the rows are passed over, rows that read nothing add nothing, and a reply
    // without "OK" is read whole.
    for (const auto* marker : {"OK\n\n", ""}) {
        reply(std::string(marker) + "40\n7" + sep("1") + sep("3") + sep("Regular") + "\n\n7" + sep("9") + "\n8" + sep("1") + sep("1") + sep("Bold"));
        const auto plan = planOf(preview(shareIntent({{"style", "regular"}, {"percent", "10"}}), context(), hosts));
        // The count is summed from the rows, 3 + 1 = 4, and the row with only two fields adds
        // nothing to it.
        EXPECT_EQ(plan.detail, "4 of 40 characters → Regular");
        EXPECT_EQ(plan.expectedCount, 4);
        // The short row still travels in the payload, which makes three rows; only the empty line
        // is dropped.
        EXPECT_EQ(JSONBox::decode<StyleSharePayload>(plan.payload).rows.size(), 3u);
    }
    // When the script host itself fails, its message reaches the user unchanged.
    failScript("InDesign got an error: Can't get story 2.");
    EXPECT_EQ(preview(shareIntent({{"style", "regular"}, {"percent", "10"}}), context(), hosts),
              Turn::failure("InDesign got an error: Can't get story 2."));
    // One script for each of the eight cases, two for the markers and one for the failure make 11,
    // so no reply leads to a second attempt.
    EXPECT_EQ(fakes.scripts.calls().size(), std::size(cases) + 3);
}

TEST(InDesignStyleShareTest, MeasuresEachStyleRunInsideTheTakenRanges) {
    const auto start = styleShareMeasureScript(25, "start"), end = styleShareMeasureScript(100, "end");
    // The floor matters for short texts: one character at 25 percent rounds from 0.25 to 0 and is
    // raised to 1, so a share of a text that has characters is never nothing.
    EXPECT_NE(start.find("\tif charCount is 0 then return \"ERR\" & linefeed & \"There's no text to change.\"\n"
                         "\tset budget to round (charCount * 25 / 100)\n"
                         "\tif budget < 1 then set budget to 1\n"
                         "\tif budget > charCount then set budget to charCount\n"
                         "\tset payload to payload & linefeed & charCount\n"),
              std::string::npos);
    EXPECT_NE(end.find("set budget to round (charCount * 100 / 100)\n"), std::string::npos);
    // From the end the stories are walked last first and each gives its last characters.
    EXPECT_EQ(start.find("reverse of storyList"), std::string::npos);
    EXPECT_NE(end.find("\tset storyList to reverse of storyList\n"), std::string::npos);
    EXPECT_NE(start.find("\t\t\tset startIndex to 1\n"), std::string::npos);
    // With n = 10 and take = 3 this gives 8, the first of the last three characters.
    EXPECT_NE(end.find("\t\t\tset startIndex to n - take + 1\n"), std::string::npos);
    // A row per style run, cut to the taken range, with that run's own style.
    for (const auto& script : {start, end}) {
        // A run may reach past the taken range, so both its ends are cut: with the range 1 to
        // 1250, a run from 1001 to 3000 gives the row 1001, length 250. A run with nothing left
        // inside gives no row. The budget falls by what this story gave, which leaves the rest to
        // the next one.
        EXPECT_NE(script.find("\t\t\trepeat with r in text style ranges of (text from character startIndex to character endIndex of s)\n"
                              "\t\t\t\tset runStart to index of r\n"
                              "\t\t\t\tset runEnd to runStart + (length of r) - 1\n"
                              "\t\t\t\tif runStart < startIndex then set runStart to startIndex\n"
                              "\t\t\t\tif runEnd > endIndex then set runEnd to endIndex\n"
                              "\t\t\t\tif runEnd >= runStart then set payload to payload & linefeed & (storyID as string) & sep & "
                              "(runStart as string) & sep & ((runEnd - runStart + 1) as string) & sep & (font style of r as string)\n"
                              "\t\t\tend repeat\n"
                              "\t\t\tset budget to budget - take\n"),
                  std::string::npos);
    }
}

TEST_F(InDesignTest, SetsTheShareAndRestoresEveryRunsStyle) {
    start();
    const std::vector<std::string> rows = {"12" + sep("1") + sep("1000") + sep("Regular"), "12" + sep("1001") + sep("250") + sep("Bold")};
    // The plan's title is given here because it comes back as the undo's summary at the end of the
    // test.
    const auto plan = planFor("styleShare", JSONBox::encode(StyleSharePayload{"Italic", 25, "start", 5000, rows}), 1250,
                              "Italicize the first 25% of the text.");
    reply("OK\n1250\n" + rows[0] + "\n" + rows[1]);
    const auto applied = apply(plan, hosts);
    EXPECT_EQ(successOf(applied).title, "1,250 characters set to Italic");
    // Stops the test here when there is no undo record, since the lines below dereference it.
    ASSERT_TRUE(successOf(applied).undo);
    EXPECT_EQ(successOf(applied).undo->action, "styleShare");
    EXPECT_EQ(undoRowsOf(applied), rows);  // each instruction line is its own undo row

    // The same plan with a smaller count in the reply: 1000 against the expected 1250 is still a
    // success, but its title tells how much landed.
    reply("OK\n1000\n" + rows[0]);
    EXPECT_EQ(successOf(apply(plan, hosts)).title, "1000 of 1,250 changes landed");
    reply("OK\n1\n7" + sep("1") + sep("1") + sep("Regular"));
    EXPECT_EQ(successOf(apply(planFor("styleShare", JSONBox::encode(StyleSharePayload{"Bold", 1, "end", 30, {"7" + sep("1") + sep("1") + sep("Regular")}}), 1), hosts)).title,
              "1 character set to Bold");
    // This payload is well-formed JSON, yet a plan without rows has nothing to set and is refused.
    // No script for it stands in the list below.
    EXPECT_EQ(apply(planFor("styleShare", R"({"style":"Bold","percent":5,"side":"end","rows":[]})"), hosts), Turn::failure("The plan is unreadable."));

    // The undo sets each run back to its own style, not the whole range to its first character's.
    reply("OK\n2\n");
    // The reply counts 2, one for each undo row.
    EXPECT_EQ(undo(*successOf(applied).undo, hosts), Turn::success("Undone", "Italicize the first 25% of the text."));
    const auto change = styleShareApplyScript("Italic", rows);
    // Applying the plan twice sends the same text twice, as the script depends only on the style
    // and the rows. The undo goes through the shared range undo, with the shorter timeout.
    expectScripts({{change, 120},
                   {change, 120},
                   {styleShareApplyScript("Bold", {"7" + sep("1") + sep("1") + sep("Regular")}), 120},
                   {rangeUndo(rows, fontStyleBody()), 90}});
}

}  // namespace
}  // namespace kestrune
