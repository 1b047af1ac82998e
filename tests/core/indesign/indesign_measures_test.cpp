/*
 * Follows point sizes, image widths and caption credits from InDesign's text replies to the turns
 * shown to the user. One size read serves two questions, which paragraphs are small and which
 * styles mix sizes, and both are worked out from the same style and size rows after the reply
 * arrives. The image and caption commands go further and propose a change, with image bounds
 * restored by an undo that works row by row. Tables pair a reply with its expected turn, and the
 * closing script lists confirm which scripts were sent, in what order and with which timeout.
 */
#include "core/indesign/indesign_measures.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/indesign/indesign_adapter.h"
#include "core/indesign/indesign_captions.h"
#include "core/indesign/indesign_changes.h"
#include "core/indesign/indesign_scripts.h"
#include "core/indesign/indesign_test_support.h"
#include "core/model/intent.h"
#include "platform/text.h"

namespace kestrune {
namespace {

using namespace InDesignAdapter;

// "OK" and a size row for each (style, size) pair, as the size read answers.
std::string sizes(const std::vector<std::pair<std::string, std::string>>& rows) {
    // Rows bring their own leading line break, so the reply ends without one and an empty list
    // gives a bare "OK".
    std::string reply = "OK";
    for (const auto& [style, size] : rows) reply += "\n" + style + "\t" + size;
    return reply;
}

TEST(InDesignMeasuresTest, ReadsSizeRowsAndSkipsTheOnesThatDoNotParse) {
    EXPECT_EQ(metrics("Body\t9\nCaption\t6.5\n\nHead\t12.0\n"), (std::vector<SizeMetric>{{"Body", 9}, {"Caption", 6.5}, {"Head", 12}}));
    // A row needs exactly two filled fields with a tab between them, and the size must parse from
    // its first character to its last. That rules out the decimal comma, the space before the 9
    // and the third field. Bad rows vanish without an error.
    for (const auto* text : {"Body", "Body\t", "\t9", "Body\tnine", "Body\t9,5", "Body\t9\t10", "Body\tnan", "Body\t 9", ""}) {
        EXPECT_EQ(metrics(text), std::vector<SizeMetric>{}) << text;
    }
    // Spaces are fine in a style name because only the tab separates. Negative sizes and exponents
    // are accepted here: -1e1 is -10.
    EXPECT_EQ(metrics("Body Text\t-1e1"), (std::vector<SizeMetric>{{"Body Text", -10}}));
    // The read stops once more than 4000 rows are written, so at most 4,001 come back.
    const auto script = sizesScript();
    // The total rises inside the try after the row is written, so a paragraph whose size can't be
    // read is neither listed nor counted. The limit is tested twice because "exit repeat" leaves
    // just the innermost loop.
    EXPECT_NE(script.find("\t\t\t\tset pointSize to point size of p\n"
                          "\t\t\t\tset payload to payload & linefeed & styleName & tab & (pointSize as string)\n"
                          "\t\t\t\tset total to total + 1\n"
                          "\t\t\tend try\n"
                          "\t\t\tif total > 4000 then exit repeat\n"
                          "\t\tend repeat\n"
                          "\t\tif total > 4000 then exit repeat\n"),
              std::string::npos);
}

TEST_F(InDesignTest, AnswersWhichParagraphsAreSmall) {
    start();
    std::vector<std::pair<std::string, std::string>> fifteen;
    std::vector<std::string> twelve;
    // Fifteen matches against a list limit of twelve leave 15 - 12 = 3 for the "and 3 more" line.
    for (int index = 1; index <= 15; ++index) {
        fifteen.emplace_back("Note " + std::to_string(index), "5");
        if (index <= 12) twelve.push_back("Note " + std::to_string(index) + " · 5 pt");
    }
    struct Case { std::map<std::string, std::string> arguments; std::string reply; Turn turn; };
    const Case cases[] = {
        {{}, sizes({{"Body", "6.995"}, {"Caption", "6.5"}, {"Body", "9"}, {"Fine", "-1"}}),
         Turn::answer("I found 2 paragraphs smaller than 7 pt.", "Caption · 6.5 pt\nFine · \u22121 pt")},
        {{{"size", "7"}}, sizes({{"Body", "6.995"}, {"Body", "7"}}), Turn::answer("Nothing is smaller than 7 pt.", "")},
        {{{"size", "9.5"}}, sizes({{"Body", "9"}, {"Body", "9"}}),
         Turn::answer("I found 2 paragraphs smaller than 9.5 pt.", "Body · 9 pt\nBody · 9 pt")},
        {{{"size", "0"}}, sizes({{"Caption", "6.5"}}), Turn::answer("I found 1 paragraph smaller than 7 pt.", "Caption · 6.5 pt")},
        {{}, sizes(fifteen), Turn::answer("I found 15 paragraphs smaller than 7 pt.", Text::join(twelve, "\n") + "\nand 3 more")},
        {{}, "OK\nBody\tsmall\nBody", Turn::answer("Nothing is smaller than 7 pt.", "")},
        {{}, "ERR\nNo document is open.", Turn::failure("No document is open.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.substr(0, 60));
        reply(c.reply);
        EXPECT_EQ(preview({"indesign.smallText", c.arguments, ""}, context(), hosts), c.turn);
    }
    // The same script goes out whatever size was asked for, because the limit is applied to the
    // reply and not inside InDesign.
    expectScripts(std::vector<std::pair<std::string, int>>(std::size(cases), {sizesScript(), 90}));
}

TEST_F(InDesignTest, AnswersWhichStylesMixSizes) {
    start();
    std::vector<std::pair<std::string, std::string>> nine;
    std::vector<std::string> eight;
    // Counting down puts the styles in reverse, so the ascending names expected below can only
    // come from sorting.
    for (int index = 9; index >= 1; --index) {
        nine.emplace_back("Style " + std::to_string(index), "9");
        nine.emplace_back("Style " + std::to_string(index), "10");
    }
    // Sizes are ordered as text, which puts "10" before "9". Eight styles are listed although the
    // headline counts nine, and no line mentions the ninth.
    for (int index = 1; index <= 8; ++index) eight.push_back("Style " + std::to_string(index) + " is 10 pt and 9 pt.");
    struct Case { std::string reply; Turn turn; };
    // Sizes are compared as numbers: Cap with 9, 10 and 9.0 has two sizes, and Body with 12 and
    // 12.0 has one and is left out. Alpha comes before Cap although Cap arrives first. A row that
    // doesn't parse can't make a style look mixed, so "ten" leaves Body with the single size 9.
    const Case cases[] = {
        {sizes({{"Cap", "9"}, {"Body", "12"}, {"Cap", "10"}, {"Body", "12.0"}, {"Alpha", "8.5"}, {"Alpha", "8"}, {"Cap", "9.0"}}),
         Turn::answer("I found 2 paragraph styles with mixed sizes.", "Alpha is 8 pt and 8.5 pt.\nCap is 10 pt and 9 pt.")},
        {sizes({{"Cap", "9"}, {"Cap", "9"}, {"Cap", "7.25"}, {"Cap", "12"}}),
         Turn::answer("I found 1 paragraph style with mixed sizes.", "Cap is 12 pt and 7.25 pt and 9 pt.")},
        {sizes({{"Body", "12"}, {"Body", "12.0"}, {"Head", "18"}}),
         Turn::answer("The formatting is consistent.", "Each paragraph style uses one size.")},
        {sizes(nine), Turn::answer("I found 9 paragraph styles with mixed sizes.", Text::join(eight, "\n"))},
        {"OK\nBody\t9\nBody\tten", Turn::answer("The formatting is consistent.", "Each paragraph style uses one size.")},
        {"ERR\nNo document is open.", Turn::failure("No document is open.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.substr(0, 60));
        reply(c.reply);
        EXPECT_EQ(preview({"indesign.inconsistent", {}, ""}, context(), hosts), c.turn);
    }
    expectScripts(std::vector<std::pair<std::string, int>>(std::size(cases), {sizesScript(), 90}));
}

TEST_F(InDesignTest, ProposesToMatchTheSelectedImagesInWidth) {
    start();
    struct Case { std::string reply; Turn turn; };
    // The first line after OK is the count and the next filled line the width, both trimmed, so
    // stray tabs and blank lines do no harm. The count must be a whole number of at least two:
    // "2.0", "two" and a missing count end in the same failure as 1. The width is kept as text for
    // display, and the plan's payload stays empty.
    const Case cases[] = {
        {"OK\n3\n120", proposal("I found 3 selected images.", "3 frame changes\nMatch 120 wide", "", "imageWidth", "")},
        {"OK\n 2\t\n\n\t120.5 \n", proposal("I found 2 selected images.", "2 frame changes\nMatch 120.5 wide", "", "imageWidth", "")},
        {"OK\n1234\n80", proposal("I found 1,234 selected images.", "1,234 frame changes\nMatch 80 wide", "", "imageWidth", "")},
        {"OK\n2", proposal("I found 2 selected images.", "2 frame changes\nMatch  wide", "", "imageWidth", "")},
        {"OK\n1\n120", Turn::failure("Select at least two images.")},
        {"OK\ntwo\n120", Turn::failure("Select at least two images.")},
        {"OK\n2.0\n120", Turn::failure("Select at least two images.")},
        {"OK", Turn::failure("Select at least two images.")},
        {"ERR\nSelect the images first.", Turn::failure("Select the images first.")},
        {"ERR\nSelect at least two images.", Turn::failure("Select at least two images.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        reply(c.reply);
        EXPECT_EQ(preview({"indesign.imageWidth", {}, ""}, context(), hosts), c.turn);
    }
    expectScripts(std::vector<std::pair<std::string, int>>(std::size(cases), {imageSelectionScript(), 90}));

    // The read and the change start from the same selection rules.
    const auto read = imageSelectionScript();
    // Both scripts embed the same selection block, one level deep. If the two drifted apart, the
    // proposal could count other frames than the change resizes.
    EXPECT_NE(read.find(indentedScript(selectedItems, 1)), std::string::npos);
    EXPECT_NE(imageWidthScript().find(indentedScript(selectedItems, 1)), std::string::npos);
    // The script refuses fewer than two images itself, ahead of the check on the parsed count.
    EXPECT_NE(read.find("\tif measured < 2 then return \"ERR\" & linefeed & \"Select at least two images.\"\n"
                        "\treturn \"OK\" & linefeed & measured & linefeed & (firstWidth as string)\n"),
              std::string::npos);
}

TEST_F(InDesignTest, RestoresImageBoundsRowByRow) {
    // A row is the frame's id and then its bounds in InDesign's order: top, left, bottom, right.
    // Frame 312 runs from 20 to 140 across, so it goes back to a width of 120.
    const std::vector<std::string> rows = {"311" + sep("0") + sep("0") + sep("50") + sep("80"),
                                           "312" + sep("10.5") + sep("20") + sep("60") + sep("140")};
    const auto script = imageUndoScript(rows);
    // The id is read as an integer and the bounds as reals, since the row's parts arrive as text.
    // The count rises last, after the bounds have been set.
    EXPECT_EQ(script, rangeUndo(rows, "set itemID to item 1 of parts as integer\n"
                                      "set oneItem to page item id itemID of doc\n"
                                      "set geometric bounds of oneItem to {item 2 of parts as real, item 3 of parts as real, "
                                      "item 4 of parts as real, item 5 of parts as real}\n"
                                      "set changed to changed + 1\n"));
    // A frame that has gone no longer stops the rows after it: each row's step is guarded.
    EXPECT_TRUE(guardedTogether(script, {"set oneItem to page item id itemID of doc", "set geometric bounds of oneItem to",
                                         "set changed to changed + 1"}));

    start();
    reply("OK\n2\n");
    // The record's action, "imageWidth", is what leads the undo to this script.
    EXPECT_EQ(undo(recordFor("imageWidth", rows, "I found 3 selected images."), hosts), Turn::success("Undone", "I found 3 selected images."));
    reply("ERR\nInDesign got an error: Can't get page item id 311.");
    EXPECT_EQ(undo(recordFor("imageWidth", rows), hosts), Turn::failure("InDesign got an error: Can't get page item id 311."));
    expectScripts({{script, 90}, {script, 90}});
}

TEST_F(InDesignTest, ProposesCaptionCreditSizes) {
    // The style name is tested first, so a paragraph's contents are fetched only when its style
    // already qualifies. The words for photo and credit are then looked for in the text itself.
    const auto script = captionCreditScript(8);
    EXPECT_EQ(script, captionRowsScript("set selected to styleName contains \"caption\"\n"
                                        "if selected then\n"
                                        "\tset paragraphText to contents of p as string\n"
                                        "\tset selected to paragraphText contains \"photo\" or paragraphText contains \"credit\" or "
                                        "paragraphText contains \"©\"\n"
                                        "end if\n",
                                        8));
    // The line has one tab in the block passed in and three here, so the block is indented by two
    // levels when it is placed in the loop.
    EXPECT_NE(script.find("\t\t\tset selected to paragraphText contains \"photo\""), script.npos);
    // The comparison must sit inside "ignoring case", or the result would depend on how a style or
    // credit is capitalized. A missing block fails as well, because npos is not below any
    // position.
    EXPECT_LT(script.find("\t\tignoring case\n"), script.find("contains \"©\""));
    // Whole sizes are written with a decimal, 8.0. Paragraphs already at the target size are
    // passed over, so they don't swell the number of changes.
    EXPECT_NE(script.find("if currentSize is not 8.0 then"), script.npos);
    EXPECT_NE(captionCreditScript(7.5).find("if currentSize is not 7.5 then"), script.npos);

    start();
    reply("OK");
    EXPECT_EQ(preview({"indesign.captionCredit", {}, ""}, context(), hosts),
              Turn::answer("No photographer credits need to become 8 pt.", "Kestrune looked in caption styles for photo, credit, or ©."));
    // The size "big" can't be read, so the row is dropped and the reply counts as having no
    // credits at all.
    reply("OK\n1" + sep("2") + sep("big") + sep("Caption"));
    EXPECT_EQ(preview({"indesign.captionCredit", {{"size", "6.5"}}, ""}, context(), hosts).headline(),
              "No photographer credits need to become 6.5 pt.");
    // Rows are taken as the script sent them, without a second look at the style: "Photo Credit"
    // lacks the word caption and still becomes an item. The sizes "9.0" and "9" both decode to 9.
    const std::vector<CaptionItem> items = {{1, 2, 9, "Caption"}, {1, 4, 7.5, "Photo Credit"}, {2, 1, 9, "Caption"}};
    reply("OK\n1" + sep("2") + sep("9.0") + sep("Caption") + "\n1" + sep("4") + sep("7.5") + sep("Photo Credit") + "\n2" + sep("1") +
          sep("9") + sep("Caption"));
    const auto turn = preview({"indesign.captionCredit", {{"size", "nan"}}, ""}, context(), hosts);
    // An unusable size of "nan" falls back to 8. Caption is named once although two of the three
    // items use it, and the trailing 3 is the count the change is later measured against.
    EXPECT_EQ(turn, proposal("3 changes.", "Caption credit → 8 pt", "Caption, Photo Credit", "captions",
                             JSONBox::encode(CaptionPayload{8, items}), 3));
    reply("ERR\nNo document is open.");
    EXPECT_EQ(preview({"indesign.captionCredit", {}, ""}, context(), hosts), Turn::failure("No document is open."));

    // The caption change carries it out, and two of three landing says so.
    reply("OK\n2\n1" + sep("2") + sep("9.0") + "\n2" + sep("1") + sep("9.0"));
    // The plan comes out of the proposal itself, so the payload written by the read is the one the
    // change decodes.
    const auto applied = apply(planOf(turn), hosts);
    EXPECT_EQ(successOf(applied).title, "2 of 3 changes landed");
    ASSERT_TRUE(successOf(applied).undo);
    EXPECT_EQ(successOf(applied).undo->action, "captions");
    // Four reads come before the one change. The third uses 8 because "nan" was refused, and the
    // fourth is the read answered with ERR.
    expectScripts({{captionCreditScript(8), 90},
                   {captionCreditScript(6.5), 90},
                   {captionCreditScript(8), 90},
                   {captionCreditScript(8), 90},
                   {captionApplyScript({8, items}), 120}});
}

}  // namespace
}  // namespace kestrune
