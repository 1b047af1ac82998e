/*
 * Checks how InDesign's replies to the read-only questions become answers for the user. The
 * replies are lines of text: "OK" or "ERR" first, then names or a message; the font reply instead
 * starts with a count, followed by the old and the new font. For links and styles a test queues a
 * reply, asks the question and compares the whole turn, while the font proposal is built straight
 * from text without a host. Further checks look into the scripts for the conditions that those
 * answers rely on.
 */
#include "core/indesign/indesign_reads.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/indesign/indesign_scripts.h"
#include "core/indesign/indesign_test_support.h"
#include "core/model/intent.h"

namespace kestrune {
namespace {

using namespace InDesignAdapter;

// "OK" and then the names, one a line, as the read scripts answer.
std::string found(int count, std::string_view stem) {
    // found(2, "P") gives "OK\nP1\nP2", with no line break at the end.
    std::string reply = "OK";
    for (int index = 1; index <= count; ++index) reply += "\n" + std::string(stem) + std::to_string(index);
    return reply;
}

// The title counts all the names but the detail lists at most twelve: 15 names give P1 to P12 and
// "and 3 more". Blank lines are neither counted nor listed. The window title is shown only when
// nothing is missing, and is left empty when there is none. Thousands are grouped in the title's
// 1,234 but not in the remainder of 1222.
TEST_F(InDesignTest, AnswersWhichLinksAreMissing) {
    start();
    const std::string twelve = "P1, P2, P3, P4, P5, P6, P7, P8, P9, P10, P11, P12";
    struct Case { std::string reply; std::optional<std::string> windowTitle; Turn turn; };
    const Case cases[] = {
        {"OK", "Spring.indd", Turn::answer("Every linked image is in place.", "Spring.indd")},
        {"OK\n", std::nullopt, Turn::answer("Every linked image is in place.", "")},
        {"OK\nCover.tif", std::nullopt, Turn::answer("I found 1 image with missing links.", "Cover.tif")},
        {"OK\nA.tif\n\nB.psd\n", std::nullopt, Turn::answer("I found 2 images with missing links.", "A.tif, B.psd")},
        {found(12, "P"), std::nullopt, Turn::answer("I found 12 images with missing links.", twelve)},
        {found(15, "P"), std::nullopt, Turn::answer("I found 15 images with missing links.", twelve + ", and 3 more")},
        {found(1234, "P"), std::nullopt, Turn::answer("I found 1,234 images with missing links.", twelve + ", and 1222 more")},
        {"ERR\nNo document is open.", "Spring.indd", Turn::failure("No document is open.")},
    };
    for (const auto& c : cases) {
        // The trace is cut to 40 characters because the longest reply holds 1234 names.
        SCOPED_TRACE(c.reply.substr(0, 40));
        reply(c.reply);
        EXPECT_EQ(missingLinks({"indesign.missingLinks", {}, ""}, context(c.windowTitle), hosts), c.turn);
    }
    // One script per case, including the case that ends in a failure, each with a limit of 90
    // seconds.
    expectScripts(std::vector<std::pair<std::string, int>>(std::size(cases), {missingLinksScript(), 90}));
}

// The cut comes earlier here than for links: eight names are listed, so ten styles give S1 to S8
// and "and 2 more". The verb follows the number, "isn't" for one and "aren't" for more.
TEST_F(InDesignTest, AnswersWhichParagraphStylesAreUnused) {
    start();
    struct Case { std::string reply; Turn turn; };
    const Case cases[] = {
        {"OK", Turn::answer("Every paragraph style is in use.", "")},
        {"OK\nPull Quote", Turn::answer("1 paragraph style isn't used", "Pull Quote")},
        {"OK\nPull Quote\nSidebar", Turn::answer("2 paragraph styles aren't used", "Pull Quote, Sidebar")},
        {found(10, "S"), Turn::answer("10 paragraph styles aren't used", "S1, S2, S3, S4, S5, S6, S7, S8, and 2 more")},
        {"ERR\nNo document is open.", Turn::failure("No document is open.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        reply(c.reply);
        EXPECT_EQ(unusedStyles({"indesign.unusedStyles", {}, ""}, context(), hosts), c.turn);
    }
    failScript("InDesign got an error: Can't get paragraph style 3.");
    EXPECT_EQ(unusedStyles({"indesign.unusedStyles", {}, ""}, context(), hosts), Turn::failure("InDesign got an error: Can't get paragraph style 3."));
    // The extra one is the script that failed after the table was done.
    expectScripts(std::vector<std::pair<std::string, int>>(std::size(cases) + 1, {unusedStylesScript(), 90}));
}

TEST(InDesignReadsTest, ReadScriptsAskForWhatTheAnswersNeed) {
    // The name is added only for a link whose status is missing, so the answer can count the lines
    // without filtering them again.
    EXPECT_NE(missingLinksScript().find("if status of L is link missing then set payload to payload & linefeed & (name of L)"),
              std::string::npos);
    const auto styles = unusedStylesScript();
    EXPECT_NE(styles.find("set styleName to name of applied paragraph style of p as string"), std::string::npos);
    // The built-in styles ("[Basic Paragraph]") are never reported, used or not.
    EXPECT_NE(styles.find("if styleName does not start with \"[\" and usedNames does not contain {styleName} then "
                          "set payload to payload & linefeed & styleName"),
              std::string::npos);
    // The story at which the total passes 120000 characters is added whole before the read stops.
    const auto names = namesTextScript();
    // Both pieces end in a line feed, so they match only where the statement ends there.
    const auto added = names.find("set payload to payload & linefeed & storyText\n");
    const auto stop = names.find("if total > 120000 then exit repeat\n");
    ASSERT_NE(added, std::string::npos);
    // Without this check a script that lacks the stop would still pass the comparison below,
    // because npos is the largest value of its type.
    ASSERT_NE(stop, std::string::npos);
    EXPECT_LT(added, stop);
}

TEST(InDesignReadsTest, ProposesAFontReplacementFromTheCount) {
    // The count decides between "range" and "ranges" and is also kept in the payload, next to the
    // two font names.
    EXPECT_EQ(fontProposal("3\nArial Regular\nHelvetica Neue Bold"),
              proposal("I found 3 text ranges in Arial Regular.", "3 text changes\nArial Regular → Helvetica Neue Bold", "Arial Regular",
                       "font", R"({"count":3,"from":"Arial Regular","to":"Helvetica Neue Bold"})"));
    // Empty lines are skipped before the lines are given their meaning, so the count is still
    // found first, and whatever follows the third line is ignored.
    const auto plan = planOf(fontProposal("\n1\n\nMinion Pro Regular\nMinion Pro Bold\nextra"));
    EXPECT_EQ(plan.title, "I found 1 text range in Minion Pro Regular.");
    EXPECT_EQ(plan.detail, "1 text change\nMinion Pro Regular → Minion Pro Bold");
    EXPECT_EQ(plan.risk, Risk::document);
    // The number of ranges travels in the payload only; the plan itself promises no count.
    EXPECT_EQ(plan.expectedCount, std::nullopt);
    EXPECT_EQ(JSONBox::decode<FontPayload>(plan.payload), (FontPayload{"Minion Pro Regular", "Minion Pro Bold", 1}));
    EXPECT_EQ(planOf(fontProposal("+1200\nA\nB")).title, "I found 1,200 text ranges in A.");

    // Zero or less means that no text uses the font, which is an answer. A missing line or a first
    // line that isn't a plain whole number is a failure: "3.0" is refused, and so is " 3", because
    // the space is not trimmed, while a leading plus sign was accepted above.
    struct Case { std::string text; Turn turn; };
    const Case cases[] = {
        {"0\nArial Regular\nHelvetica", Turn::answer("No text is set in Arial Regular.", "")},
        {"-2\nArial Regular\nHelvetica", Turn::answer("No text is set in Arial Regular.", "")},
        {"3\nArial Regular", Turn::failure("InDesign didn't return a font count.")},
        {"", Turn::failure("InDesign didn't return a font count.")},
        {"three\nArial\nHelvetica", Turn::failure("InDesign didn't return a font count.")},
        {"3.0\nArial\nHelvetica", Turn::failure("InDesign didn't return a font count.")},
        {" 3\nArial\nHelvetica", Turn::failure("InDesign didn't return a font count.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(fontProposal(c.text), c.turn);
    }
}

}  // namespace
}  // namespace kestrune
