/*
 * Checks the text of the scripts that the change and undo builders write, without running any of
 * them. Part of it covers what goes into a script: phrases escaped as literals and the fixed
 * search patterns, which are also tried on sample text. The rest covers the shared shape of the
 * scripts, where each item is changed, recorded and counted inside one try block. Apply and undo
 * depend on that shape, because they take the count and the rows in a reply as what really landed.
 */
#include "core/indesign/indesign_changes.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/indesign/indesign_fill.h"
#include "core/indesign/indesign_finds.h"
#include "core/indesign/indesign_fonts.h"
#include "core/indesign/indesign_place_images.h"
#include "core/indesign/indesign_scripts.h"
#include "core/indesign/indesign_style_share.h"
#include "core/indesign/indesign_test_support.h"
#include "platform/regex.h"

namespace kestrune {
namespace {

using namespace InDesignAdapter;

TEST(InDesignChangesTest, WritesThePhraseAsALiteral) {
    // Quotes and backslashes in the phrase each gain a backslash. Otherwise the first quote would
    // end the literal, and the rest of the phrase would be read as script.
    const auto script = boldScript("say \"hi\" C:\\dir");
    EXPECT_NE(script.find("\tset find what of find text preferences to \"say \\\"hi\\\" C:\\\\dir\"\n"
                          "\tset case sensitive of find text preferences to false\n"
                          "\ttell doc to set hits to find text\n"),
              std::string::npos);
    // The preferences are reset before and after the search.
    const std::string reset = "\tset find text preferences to nothing\n\tset change text preferences to nothing\n";
    // The first and last places found differ only if the reset occurs at least twice; if it were
    // missing, both would be npos and the check would fail. Settings left from an earlier search
    // would narrow this one, and ours would linger in the user's dialog.
    EXPECT_NE(script.find(reset), script.rfind(reset));
    EXPECT_NE(boldScript("two\nlines").find("to \"two\\nlines\"\n"), std::string::npos);
    // A phrase with a line break before "on run" must stay inside its literal, or its second line
    // would stand in the script as a handler of its own.
    EXPECT_FALSE(OSA::declaresHandler(boldScript("x\non run")));
}

TEST(InDesignChangesTest, SearchesWithTheFixedPatterns) {
    const auto parentheses = parenthesesScript();
    // The pattern is escaped twice, once for C++ and once for the script's string, so InDesign
    // receives \([^)]*\) with single backslashes.
    EXPECT_NE(parentheses.find("\tset find what of find grep preferences to \"\\\\([^)]*\\\\)\"\n"
                               "\ttell doc to set hits to find grep\n"),
              std::string::npos);
    EXPECT_EQ(parentheses.find("case sensitive"), std::string::npos);
    EXPECT_NE(parentheses.find("set font style of h to \"Italic\"\n"), std::string::npos);
    EXPECT_NE(pricesScript().find("\tset find what of find grep preferences to \"\\\\$?[\\\\d,]+\\\\.00(?!\\\\d)\"\n"), std::string::npos);
    // Prices change from the last hit back, so that shortening one moves no hit still to come.
    EXPECT_NE(pricesScript().find("repeat with foundIndex from (count of found) to 1 by -1\n"), std::string::npos);
    // Without a selection the script returns before it changes anything, and the second line is
    // the sentence the user sees.
    EXPECT_NE(imageWidthScript().find("\tif sel is missing value then return \"ERR\" & linefeed & \"Select the images first.\"\n"),
              std::string::npos);
}

TEST(InDesignChangesTest, TakesOnlyPricesThatEndInWholeCents) {
    // InDesign's GREP and the platform's expressions agree on this pattern's lookahead.
    const Regex prices{std::string(pricesPattern)};
    std::vector<std::string> found;
    // In 1.005 and 3.0001 a digit follows the .00, so the lookahead refuses them, and $2.50 has no
    // .00 at all. The full stop after $7.00 is not a digit, so that price still counts.
    for (const auto& match : prices.all("$1,200.00 and 45.00, not 1.005 or 3.0001 or $2.50; $7.00.")) found.push_back(match.text);
    EXPECT_EQ(found, (std::vector<std::string>{"$1,200.00", "45.00", "$7.00"}));
    const Regex parentheses{std::string(parenthesesPattern)};
    // A match ends at the first closing parenthesis, so the nested text gives "(d (e)" and leaves
    // " f)" outside. With "(b)" and the empty "()" that makes three.
    EXPECT_EQ(parentheses.all("a (b) c (d (e) f) ()").size(), 3u);
}

TEST(InDesignChangesTest, GuardsEveryItemSoThatOnlyLandedItemsGiveRows) {
    struct Case { const char* name; std::string script; std::vector<std::string> guarded; };
    // Each list gives its steps in the order they must run. For prices, text 1 thru -4 drops the
    // last three characters, so $10.00 becomes $10. Style share adds the span and so counts
    // characters, 4 for its row here. Placing images counts before it works out the step, so the
    // first image gets (1 - 1) * 18 = 0 and the second 18.
    const Case cases[] = {
        {"bold", boldScript("Kestrune"),
         {"set font style of h to \"Bold\"", "set end of undoRows to (storyID as string) & sep & (startIndex as string) & sep & "
                                            "(span as string) & sep & oldValue", "set changed to changed + 1"}},
        {"parentheses", parenthesesScript(), {"set font style of h to \"Italic\"", "set end of undoRows to", "set changed to changed + 1"}},
        {"prices", pricesScript(),
         {"set contents of targetText to text 1 thru -4 of original",
          "set end of undoRows to (storyID as string) & sep & (startIndex as string) & sep & original", "set changed to changed + 1"}},
        {"image width", imageWidthScript(),
         {"set geometric bounds of selectedItem to {item 1 of b, item 2 of b, newBottom, (item 2 of b) + targetWidth}",
          "set end of undoRows to ((id of selectedItem) as string)", "set changed to changed + 1"}},
        {"fill", fillPagesScript({"A", "B"}),
         {"make new page at end of pages of doc", "set tf to make new text frame", "set end of undoRows to ((id of tf) as string)",
          "set changed to changed + 1"}},
        {"names", italicizeScript({"Ada Lovelace"}), {"set font style of h to \"Italic\"", "set end of undoRows to", "set changed to changed + 1"}},
        {"dates", stylePhrasesScript({"March 3, 2024"}, "Bold", false),
         {"set font style of h to \"Bold\"", "set end of undoRows to", "set changed to changed + 1"}},
        {"prices undo", pricesUndoScript({"12" + sep("40") + sep("$1,200.00")}),
         {"set contents of (characters startIndex thru (startIndex + span - 1) of targetStory) to original", "set changed to changed + 1"}},
        {"range undo", rangeUndo({"1" + sep("1") + sep("1") + sep("Regular")}, fontStyleBody()),
         {"set font style of targetText to item 4 of parts", "set changed to changed + 1"}},
        {"font", fontApplyScript("Arial", "Futura"),
         {"set applied font of h to targetFont", "set end of undoRows to", "set changed to changed + 1"}},
        {"style share", styleShareApplyScript("Bold", {"1" + sep("1") + sep("4") + sep("Regular")}),
         {"set font style of targetText to \"Bold\"", "set end of undoRows to rawLine", "set changed to changed + span"}},
        {"place images", placeImagesScript({"/a.jpg"}),
         {"tell doc to set placed to place f", "set changed to changed + 1", "set step to (changed - 1) * 18"}},
        {"place undo", placeUndoScript({"301"}), {"delete page item id itemID of doc", "set changed to changed + 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The change lands before its row is kept and the row before it is counted, all in one try
        // block whose error is kept.
        EXPECT_TRUE(guardedTogether(c.script, c.guarded));
        // ERR is returned only when nothing changed and an error was kept. If one of three items
        // fails, the reply is still OK with a count of 2; if nothing was found there is no error,
        // and the count is simply 0.
        EXPECT_NE(c.script.find("if changed is 0 and failure is not missing value then return \"ERR\" & linefeed & failure\n"),
                  std::string::npos);
    }
}

}  // namespace
}  // namespace kestrune
