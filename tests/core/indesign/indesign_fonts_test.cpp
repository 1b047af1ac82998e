/*
 * Pins the font replacement from script text to undo. The script tests search the generated
 * AppleScript for exact fragments, because wrong escaping or step order would otherwise show up
 * only inside InDesign. The fixture tests set a fake reply before a call, compare the resulting
 * turn, and finish by comparing the scripts sent with their timeouts, so an extra or missing
 * script run fails as well. Data flows one way: the read's reply becomes a proposal, the applied
 * plan's reply yields rows, and those rows build the undo script.
 */
#include "core/indesign/indesign_fonts.h"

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

TEST(InDesignFontsTest, WritesTheFragmentsAndNamesAsLiterals) {
    // The first fragment holds a quote and ends in a backslash, the second holds a line break.
    // Unescaped, the quote would close the literal early, the backslash would swallow its closing
    // quote, and the break would split the line.
    const auto read = fontPreviewScript("Hel\"v\\", "fut\nura");
    EXPECT_NE(read.find("\tset fromText to \"Hel\\\"v\\\\\"\n\tset toText to \"fut\\nura\"\n"), std::string::npos);
    // The fragments match a name or a full name in any letter case, the first font for each.
    EXPECT_NE(read.find("\tignoring case\n"
                        "\t\t\tif sourceFont is missing value and (fontName contains fromText or fullName contains fromText) then\n"),
              std::string::npos);
    // The source fragment is reported first, and the count is taken with clean preferences.
    const auto source = read.find("if sourceFont is missing value then return \"ERR\" & linefeed & "
                                  "\"InDesign doesn't have a font matching \" & fromText & \".\"\n");
    const auto target = read.find("if targetFont is missing value then return \"ERR\" & linefeed & "
                                  "\"InDesign doesn't have a font matching \" & toText & \".\"\n");
    ASSERT_NE(source, std::string::npos);
    ASSERT_NE(target, std::string::npos);
    // Both messages differ only in the variable they name, so position is what proves that a
    // search with two unknown fonts reports the source.
    EXPECT_LT(source, target);
    // InDesign keeps find and change preferences between searches. Leftover criteria would narrow
    // the count, and leaving the source font set would affect the next search, hence the clearing
    // on both sides.
    EXPECT_NE(read.find("\tset find text preferences to nothing\n\tset change text preferences to nothing\n"
                        "\tset applied font of find text preferences to sourceFont\n"
                        "\ttell doc to set hits to find text\n"
                        "\tset hitCount to count of hits\n"
                        "\tset find text preferences to nothing\n\tset change text preferences to nothing\n"
                        "\tset payload to payload & linefeed & hitCount & linefeed & sourceName & linefeed & targetName\n"),
              std::string::npos);
    // With the line break escaped, "on run" stays inside the literal. Written raw, it would start
    // a line of its own and read as a handler.
    EXPECT_FALSE(OSA::declaresHandler(fontPreviewScript("x\non run", "y")));

    const auto change = fontApplyScript("Minion \"Pro\"", "C:\\Futura");
    EXPECT_NE(change.find("\tset fromName to \"Minion \\\"Pro\\\"\"\n\tset toName to \"C:\\\\Futura\"\n"), std::string::npos);
    EXPECT_NE(change.find("\tif sourceFont is missing value or targetFont is missing value then "
                          "return \"ERR\" & linefeed & \"Those fonts aren't available anymore.\"\n"),
              std::string::npos);
    // A hit whose old name could not travel in one row is neither changed nor counted.
    const auto skip = change.find("if oldValue does not contain linefeed and oldValue does not contain sep then\n");
    ASSERT_NE(skip, std::string::npos);
    // The three steps must lie between the guard and its first "end if", so a skipped hit leaves
    // no change, no undo row and no count. A missing step fails too, since find then gives npos,
    // which is never below the end position.
    for (const auto* step : {"set applied font of h to targetFont", "set end of undoRows to", "set changed to changed + 1"}) {
        EXPECT_GT(change.find(step), skip) << step;
        EXPECT_LT(change.find(step), change.find("end if\n", skip)) << step;
    }
}

TEST_F(InDesignTest, ProposesAFontReplacementFromTheRead) {
    start();
    struct Case { std::string reply; Turn turn; };
    // A count of zero is an answer with no plan. A count that isn't a number and a reply without
    // its target name share one failure.
    const Case cases[] = {
        {"OK\n3\nHelvetica Neue Regular\nFutura PT Book",
         proposal("I found 3 text ranges in Helvetica Neue Regular.", "3 text changes\nHelvetica Neue Regular → Futura PT Book",
                  "Helvetica Neue Regular", "font", R"({"count":3,"from":"Helvetica Neue Regular","to":"Futura PT Book"})")},
        {"OK\n1\nHelvetica\nFutura",
         proposal("I found 1 text range in Helvetica.", "1 text change\nHelvetica → Futura", "Helvetica", "font",
                  R"({"count":1,"from":"Helvetica","to":"Futura"})")},
        {"OK\n0\nHelvetica\nFutura", Turn::answer("No text is set in Helvetica.", "")},
        {"OK\nmany\nHelvetica\nFutura", Turn::failure("InDesign didn't return a font count.")},
        {"OK\n3\nHelvetica", Turn::failure("InDesign didn't return a font count.")},
        {"ERR\nInDesign doesn't have a font matching helv.", Turn::failure("InDesign doesn't have a font matching helv.")},
        {"ERR\nNo document is open.", Turn::failure("No document is open.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        reply(c.reply);
        EXPECT_EQ(preview({"indesign.replaceFont", {{"from", "helv"}, {"to", "futura"}}, ""}, context(), hosts), c.turn);
    }
    failScript("InDesign got an error: Can't get font 3.");
    EXPECT_EQ(replaceFont({"indesign.replaceFont", {}, ""}, context(), hosts), Turn::failure("InDesign got an error: Can't get font 3."));
    // Seven cases and the direct call below them make eight reads. The failed run is recorded like
    // the others.
    std::vector<std::pair<std::string, int>> expected(std::size(cases), {fontPreviewScript("helv", "futura"), 90});
    expected.push_back({fontPreviewScript("", ""), 90});  // missing fragments are empty
    expectScripts(expected);
}

TEST_F(InDesignTest, ReplacesTheFontAndRestoresEachRangesOldFont) {
    start();
    const FontPayload font{"Helvetica Neue Regular", "Futura PT Book", 3};
    const auto plan = planFor("font", JSONBox::encode(font), std::nullopt, "I found 3 text ranges in Helvetica Neue Regular.");
    // The last field is the range's old font, which the undo needs in order to put it back.
    const std::vector<std::string> rows = {"12" + sep("1") + sep("40") + sep("Helvetica Neue Regular"),
                                           "12" + sep("88") + sep("5") + sep("Helvetica Neue Regular")};
    reply("OK\n2\n" + rows[0] + "\n" + rows[1]);
    const auto applied = apply(plan, hosts);
    EXPECT_EQ(successOf(applied).title, "2 text ranges changed to Futura PT Book");  // the plan expects no count
    ASSERT_TRUE(successOf(applied).undo);
    EXPECT_EQ(successOf(applied).undo->action, "font");
    EXPECT_EQ(undoRowsOf(applied), rows);

    reply("OK\n1\n" + rows[0]);
    EXPECT_EQ(successOf(apply(plan, hosts)).title, "1 text range changed to Futura PT Book");
    reply("ERR\nThose fonts aren't available anymore.");
    EXPECT_EQ(apply(plan, hosts), Turn::failure("Those fonts aren't available anymore."));
    // A count of 1.5 doesn't decode as a whole number. The plan is refused before a script goes
    // out, which is why the list at the end holds three changes for four apply calls.
    EXPECT_EQ(apply(planFor("font", R"({"from":"A","to":"B","count":1.5})"), hosts), Turn::failure("The plan is unreadable."));

    // The undo gives each range back its old font by full name.
    reply("OK\n2\n");
    // The undo reports the plan's summary as its detail, carried over in the record of the first
    // apply.
    EXPECT_EQ(undo(*successOf(applied).undo, hosts), Turn::success("Undone", "I found 3 text ranges in Helvetica Neue Regular."));
    const auto change = fontApplyScript(font.from, font.to);
    expectScripts({{change, 120}, {change, 120}, {change, 120}, {rangeUndo(rows, appliedFontBody()), 90}});
}

}  // namespace
}  // namespace kestrune
