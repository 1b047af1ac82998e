/*
 * Checks the skills that search an open InDesign document and propose a change to what they find,
 * along with the date change and the undo of dates and prices. A preview sends a read-only script,
 * for a hit count or for the document's text, and turns the reply into a proposal, an answer that
 * nothing was found, or a failure. Applying the proposed plan searches again and returns rows
 * saying what stood where, which undo turns back into a script. Replies are queued ahead of each
 * call in the order its scripts run, and the scripts are compared at the end.
 */
#include "core/indesign/indesign_finds.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/indesign/indesign_adapter.h"
#include "core/indesign/indesign_changes.h"
#include "core/indesign/indesign_fill.h"
#include "core/indesign/indesign_reads.h"
#include "core/indesign/indesign_test_support.h"
#include "core/model/intent.h"
#include "platform/text.h"

namespace kestrune {
namespace {

using namespace InDesignAdapter;

TEST_F(InDesignTest, CountsAPhraseParenthesesAndPrices) {
    start();
    // The phrase is stored trimmed: the argument below has spaces and a line feed around it, which
    // reach neither the script nor the title.
    const auto losAngeles = JSONBox::encode(PhrasePayload{"Los Angeles"});
    // Each skill's turn for three hits, for one and for none.
    struct Skill { std::string tool; std::map<std::string, std::string> arguments; std::string script; Turn three, one, none; };
    // Parentheses and prices have an empty payload because their patterns are fixed; bold has to
    // carry its phrase along to the change.
    const Skill skills[] = {
        {"indesign.bold", {{"find", "  Los Angeles \n"}}, countScript("text", "Los Angeles", LetterCase::ignored),
         proposal("I found 3 instances of “Los Angeles”.", "3 text changes\nRegular → Bold", "Los Angeles", "bold", losAngeles),
         proposal("I found 1 instance of “Los Angeles”.", "1 text change\nRegular → Bold", "Los Angeles", "bold", losAngeles),
         Turn::answer("“Los Angeles” isn’t in this document.", "")},
        {"indesign.parentheses", {}, countScript("grep", parenthesesPattern, LetterCase::unset),
         proposal("I found 3 parentheticals.", "3 text changes\nText in parentheses → Italic", "", "parentheses", ""),
         proposal("I found 1 parenthetical.", "1 text change\nText in parentheses → Italic", "", "parentheses", ""),
         Turn::answer("Nothing in this document is inside parentheses.", "")},
        {"indesign.prices", {}, countScript("grep", pricesPattern, LetterCase::unset),
         proposal("I found 3 prices ending in .00.", "3 text changes\n.00 → whole dollars", "", "prices", ""),
         proposal("I found 1 price ending in .00.", "1 text change\n.00 → whole dollars", "", "prices", ""),
         Turn::answer("No prices end in .00.", "")},
    };
    // Left unscoped so that the table below can use the bare names; the loop maps each to the turn
    // of the same name.
    enum Count { three, one, none };
    struct Reply { std::string text; Count count; };
    // The OK line may be missing, and spaces, a plus sign or a carriage return around the number
    // do no harm. The rest must be a whole number to its end: "3.0" and "3 hits" are not read as 3
    // but count as none, and so does a negative count.
    const Reply replies[] = {
        {"OK\n3", three}, {"+3", three}, {" 3 \n", three}, {"OK\n 3\r\n", three}, {"OK\n1", one}, {"1", one},
        {"x", none}, {"OK\n0", none}, {"OK\n-2", none}, {"OK", none}, {"OK\n3.0", none}, {"OK\n3 hits", none},
    };
    std::vector<std::pair<std::string, int>> scripts;
    for (const auto& skill : skills) {
        for (const auto& given : replies) {
            SCOPED_TRACE(skill.tool + " <- " + given.text);
            reply(given.text);
            const auto& expected = given.count == three ? skill.three : given.count == one ? skill.one : skill.none;
            EXPECT_EQ(preview({skill.tool, skill.arguments, ""}, context(), hosts), expected);
            scripts.push_back({skill.script, 90});
        }
    }
    // A count that cannot be had is the failure of the proposal.
    reply("ERR\nNo document is open.");
    // ERR is told with its own sentence. It must not end up as the "none" answer, as an unreadable
    // count does, or a closed document would look like one without prices.
    EXPECT_EQ(preview({"indesign.prices", {}, ""}, context(), hosts), Turn::failure("No document is open."));
    failScript("InDesign got an error: Can't get find grep preferences.");
    EXPECT_EQ(preview({"indesign.parentheses", {}, ""}, context(), hosts), Turn::failure("InDesign got an error: Can't get find grep preferences."));
    // Prices stand at index 2 and parentheses at 1, in the order of the two previews above.
    scripts.push_back({skills[2].script, 90});
    scripts.push_back({skills[1].script, 90});
    expectScripts(scripts);
}

TEST_F(InDesignTest, AsksForQuotesBeforeCountingABlankPhrase) {
    // InDesign runs here, so the empty list of calls comes from the check on the phrase and not
    // from a closed application.
    start();
    for (const auto& arguments : std::vector<std::map<std::string, std::string>>{{}, {{"find", ""}}, {{"find", " \n\t "}}}) {
        EXPECT_EQ(preview({"indesign.bold", arguments, ""}, context(), hosts),
                  Turn::failure("Put the words in quotes. For example: make “Los Angeles” bold."));
    }
    EXPECT_TRUE(fakes.scripts.calls().empty());
}

TEST(InDesignFindsTest, WritesTheCountScripts) {
    // The find and change preferences belong to the application and outlive a script. They are
    // cleared before the search so that earlier settings do not narrow the count, and after it so
    // that this pattern does not stay behind. The pattern takes an optional dollar sign, digits
    // and commas, then .00 with no digit after it: "$1,200.00" is a hit, "5.001" is not. Four
    // backslashes here are two in the script and one for the search.
    EXPECT_EQ(countScript("grep", pricesPattern, LetterCase::unset),
              "tell application id \"com.adobe.InDesign\"\n"
              "\tif (count of documents) is 0 then return \"ERR\" & linefeed & \"No document is open.\"\n"
              "\tset doc to active document\n"
              "\tset find grep preferences to nothing\n"
              "\tset change grep preferences to nothing\n"
              "\tset find what of find grep preferences to \"\\\\$?[\\\\d,]+\\\\.00(?!\\\\d)\"\n"
              "\ttell doc to set hits to find grep\n"
              "\tset hitCount to count of hits\n"
              "\tset find grep preferences to nothing\n"
              "\tset change grep preferences to nothing\n"
              "\treturn \"OK\" & linefeed & hitCount\n"
              "end tell");
    // The change that follows a count searches with the same pattern.
    const std::string pricesSearch = "\tset find what of find grep preferences to \"\\\\$?[\\\\d,]+\\\\.00(?!\\\\d)\"\n";
    EXPECT_NE(pricesScript().find(pricesSearch), std::string::npos);
    // The match runs from an opening parenthesis to the first closing one, so "(a (b) c)" is found
    // as "(a (b)".
    const std::string parenthesesSearch = "\tset find what of find grep preferences to \"\\\\([^)]*\\\\)\"\n";
    EXPECT_NE(countScript("grep", parenthesesPattern, LetterCase::unset).find(parenthesesSearch), std::string::npos);
    EXPECT_NE(parenthesesScript().find(parenthesesSearch), std::string::npos);

    // A phrase reaches InDesign as written; bold counts in any letter case and, with whole word
    // unset, inside longer words too.
    const auto phrase = countScript("text", "say \"hi\" C:\\dir", LetterCase::ignored);
    // LetterCase::ignored writes a line that says false, whereas LetterCase::unset, as in the grep
    // script above, writes no such line.
    EXPECT_NE(phrase.find("\tset find what of find text preferences to \"say \\\"hi\\\" C:\\\\dir\"\n"
                          "\tset case sensitive of find text preferences to false\n"
                          "\ttell doc to set hits to find text\n"),
              std::string::npos);
    EXPECT_EQ(phrase.find("whole word"), std::string::npos);
}

// These are in the order the story first mentions them, which is also the order of the payload,
// the preview and the location script. "ADA LOVELACE" in the story adds neither a fourth name nor
// a fifth occurrence, since letter case counts.
const std::vector<std::string> threeNames = {"Ada Lovelace", "Charles Babbage", "Grace Hopper"};
// Ada Lovelace twice, the others once: four whole-word occurrences.
const std::string storyText = "OK\nAda Lovelace met Charles Babbage. Ada Lovelace wrote.\n\nGrace Hopper, not ADA LOVELACE.";

// One row of the location reply. The page is a name and not a number, so "iv" is as good a page as
// "3".
std::string hit(std::string_view name, std::string_view page) {
    return std::string(name) + sep(page);
}

// The expected count is the number of hits or the number of names, whichever is larger, and the
// page clause counts different pages. A failed location does not fail the proposal: the names are
// already known from the text, so just the pages are lost.
TEST_F(InDesignTest, ProposesNamesWithThePagesTheyStandOn) {
    start();
    const auto payload = JSONBox::encode(NamePayload{threeNames});
    const std::string preview = "Ada Lovelace\nCharles Babbage\nGrace Hopper";
    auto names = [&](std::string title, std::int64_t expected) {
        return proposal(std::move(title), "Regular → Italic", preview, "italicize", payload, expected);
    };
    struct Step { bool fails; std::string text; };
    struct Case { std::string name; Step located; Turn turn; };
    // In the first case three hits stand on pages 1, 1 and 3, which makes 3 changes across 2
    // pages. Five hits on page 2 outnumber the three names and give 5 across 1. With two hits the
    // three names win, and of "?" and "iv" just the second is a page.
    const Case cases[] = {
        {"pages 1, 1 and 3", {false, "OK\n" + hit("Ada Lovelace", "1") + "\n" + hit("Ada Lovelace", "1") + "\n" + hit("Charles Babbage", "3")},
         names("3 changes across 2 pages.", 3)},
        {"more hits than names", {false, "OK\n" + Text::join({hit("Ada Lovelace", "2"), hit("Ada Lovelace", "2"), hit("Ada Lovelace", "2"),
                                                              hit("Charles Babbage", "2"), hit("Grace Hopper", "2")}, "\n")},
         names("5 changes across 1 page.", 5)},
        // Hits without a page are changes and no pages; the names count when they are more.
        {"fewer hits than names", {false, "OK\n" + hit("Ada Lovelace", "?") + "\n" + hit("Grace Hopper", "iv")},
         names("3 changes across 1 page.", 3)},
        {"no page known", {false, "OK\n" + hit("Ada Lovelace", "?") + "\nGrace Hopper\n"}, names("3 changes.", 3)},
        // Without hits the text stands in: four occurrences, and no page clause.
        {"no hits", {false, "OK\n\n"}, names("4 changes.", 4)},
        {"location throws", {true, "The application took too long to answer."}, names("4 changes.", 4)},
        {"location answers ERR", {false, "ERR\nInDesign got an error: Can't get parent text frames."}, names("4 changes.", 4)},
    };
    std::vector<std::pair<std::string, int>> scripts;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The text is read first and the names are located second, so the two replies must be
        // queued in this order.
        reply(storyText);
        c.located.fails ? failScript(c.located.text) : reply(c.located.text);
        // The name is qualified because the local string preview hides the function.
        EXPECT_EQ(InDesignAdapter::preview({"indesign.italicizeNames", {}, ""}, context(), hosts), c.turn);
        scripts.push_back({namesTextScript(), 90});
        scripts.push_back({nameLocationScript(threeNames), 90});
    }
    expectScripts(scripts);
}

TEST_F(InDesignTest, AnswersOrFailsWhenNamesCannotBeProposed) {
    start();
    // Thirteen names: all go into the plan, a dozen into its preview.
    const std::vector<std::string> thirteen = {"Ada Lovelace", "Alan Turing",   "Grace Hopper", "Donald Knuth",     "Barbara Liskov",
                                               "John Backus",  "Niklaus Wirth", "Frances Allen", "Ken Thompson",   "Dennis Ritchie",
                                               "Margaret Hamilton", "Tony Hoare", "Edsger Dijkstra"};
    // The full stops keep the names apart; with spaces alone the capitalized words of neighbours
    // would follow each other directly.
    reply("OK\n" + Text::join(thirteen, ". ") + ".");
    // A bare OK lists no hits, so the count falls back to the 13 occurrences in the text and the
    // title has no page clause.
    reply("OK");
    EXPECT_EQ(preview({"indesign.italicizeNames", {}, ""}, context(), hosts),
              proposal("13 changes.", "Regular → Italic", Text::join({thirteen.begin(), thirteen.begin() + 12}, "\n"), "italicize",
                      JSONBox::encode(NamePayload{thirteen}), 13));
    // "Monday Morning" is a pair of capitalized words as well, but is not taken for a name.
    reply("OK\nThe tea is cold. Monday Morning.");
    EXPECT_EQ(preview({"indesign.italicizeNames", {}, ""}, context(), hosts),
              Turn::answer("Kestrune didn't find personal names in this document.", "It looks for consecutive capitalized words."));
    reply("ERR\nNo document is open.");
    EXPECT_EQ(preview({"indesign.italicizeNames", {}, ""}, context(), hosts), Turn::failure("No document is open."));
    // The location runs only when there are names to locate.
    expectScripts({{namesTextScript(), 90}, {nameLocationScript(thirteen), 90}, {namesTextScript(), 90}, {namesTextScript(), 90}});
}

TEST(InDesignFindsTest, LocatesEachNameAsAWholeWordInItsOwnCase) {
    const auto script = nameLocationScript({"Ada Lovelace", "O\"Brien \\ Smith"});
    // The reply starts as OK and grows by one line for each hit, so a document without hits
    // answers with a bare OK. Character 31 separates the name from its page.
    EXPECT_NE(script.find("\tset payload to \"OK\"\n"
                          "\tset sep to character id 31\n"
                          "\tset phraseList to {\"Ada Lovelace\", \"O\\\"Brien \\\\ Smith\"}\n"),
              std::string::npos);
    // These are the same settings the italicize script searches with, so the hits counted for the
    // proposal are the ones the change will find.
    EXPECT_NE(script.find("\t\tset whole word of find text preferences to true\n"
                          "\t\tset case sensitive of find text preferences to true\n"
                          "\t\ttell doc to set hits to find text\n"),
              std::string::npos);
    // A hit whose page cannot be read is still listed, on "?".
    EXPECT_NE(script.find("\t\t\tset pageName to \"?\"\n"
                          "\t\t\ttry\n"
                          "\t\t\t\tset hitFrames to parent text frames of h\n"
                          "\t\t\t\tif (count of hitFrames) > 0 then set pageName to (name of parent page of (item 1 of hitFrames)) as string\n"
                          "\t\t\tend try\n"
                          "\t\t\tset payload to payload & linefeed & (contents of thePhrase) & sep & pageName\n"),
              std::string::npos);
    EXPECT_EQ(script.find("set font style"), std::string::npos);  // it only reads
}

TEST_F(InDesignTest, ProposesDatesInTheChosenStyle) {
    start();
    // Three dates are written here but two are different, which is why the count and the number of
    // preview lines part ways below.
    const std::string twice = "OK\nDue March 3, 2024. Paid on March 3, 2024 and 2024-05-01.";
    const std::vector<std::string> dates = {"March 3, 2024", "2024-05-01"};
    struct Case { std::string name; std::string text; std::map<std::string, std::string> arguments; Turn turn; };
    // Without a style argument the dates become bold. The chosen style travels in the payload,
    // since apply sees just the plan. A year on its own, as in "Some day in 2024.", is not a date.
    const Case cases[] = {
        // A date written twice is one line of the preview and two changes.
        {"bold by default", twice, {}, proposal("3 changes.", "Regular → Bold", "March 3, 2024\n2024-05-01", "dates",
                                                JSONBox::encode(StylePayload{dates, "Bold"}), 3)},
        {"italic", "OK\nMarch 3, 2024 and March 3, 2024", {{"style", "Italic"}},
         proposal("2 changes.", "Regular → Italic", "March 3, 2024", "dates", JSONBox::encode(StylePayload{{"March 3, 2024"}, "Italic"}), 2)},
        {"one", "OK\n2024-05-01", {}, proposal("1 change.", "Regular → Bold", "2024-05-01", "dates",
                                              JSONBox::encode(StylePayload{{"2024-05-01"}, "Bold"}), 1)},
        {"none", "OK\nSome day in 2024.", {{"style", "Italic"}},
         Turn::answer("No dates turned up in this document.", "Kestrune looks for month-and-year dates, such as March 3, 2024.")},
        {"no document", "ERR\nNo document is open.", {}, Turn::failure("No document is open.")},
    };
    std::vector<std::pair<std::string, int>> scripts;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reply(c.text);
        EXPECT_EQ(preview({"indesign.dates", c.arguments, ""}, context(), hosts), c.turn);
        // Dates are counted in the text that the names skill also reads. No location script
        // follows, so their titles never mention pages.
        scripts.push_back({namesTextScript(), 90});
    }
    expectScripts(scripts);
}

TEST_F(InDesignTest, AppliesDatesAndUndoesThemAsFontStyles) {
    start();
    // The second entry is no date; it carries a quote and a backslash through to the script.
    const std::vector<std::string> dates = {"March 3, 2024", "Say \"Mar\" \\ 4"};
    const auto payload = JSONBox::encode(StylePayload{dates, "Italic"});
    // Both dates are 13 characters long, but their old styles differ, so the undo has to put back
    // a style for each range and not one for all.
    const std::vector<std::string> rows = {"7" + sep("3") + sep("13") + sep("Regular"), "7" + sep("40") + sep("13") + sep("Bold")};
    struct Case { std::string reply; std::optional<std::int64_t> expected; std::string title; std::vector<std::string> rows; };
    // With 2 of 2 expected, or with no expectation, the title names the style. One of 3 expected
    // is told as a shortfall, and the one row that was written can still be undone.
    const Case cases[] = {
        {"OK\n2\n" + Text::join(rows, "\n"), 2, "2 dates set to Italic", rows},
        {"OK\n1\n" + rows[0], std::nullopt, "1 date set to Italic", {rows[0]}},
        {"OK\n1\n" + rows[0], 3, "1 of 3 changes landed", {rows[0]}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        reply(c.reply);
        const auto turn = apply(planFor("dates", payload, c.expected, "3 changes."), hosts);
        EXPECT_EQ(successOf(turn).title, c.title);
        ASSERT_TRUE(successOf(turn).undo);
        EXPECT_EQ(successOf(turn).undo->action, "italicize");  // the font-style restore puts them back
        EXPECT_EQ(undoRowsOf(turn), c.rows);
    }
    // A payload without a style is refused and sends no script, so the list below goes straight
    // from the three changes to the undo.
    EXPECT_EQ(apply(planFor("dates", R"({"phrases":["March 3, 2024"]})"), hosts), Turn::failure("The plan is unreadable."));
    reply("OK\n2\n");
    EXPECT_EQ(undo(recordFor("italicize", rows, "3 changes."), hosts), Turn::success("Undone", "3 changes."));
    // The last argument switches whole-word search: off for dates, on for names.
    const auto script = stylePhrasesScript(dates, "Italic", false);
    expectScripts({{script, 120}, {script, 120}, {script, 120}, {rangeUndo(rows, fontStyleBody()), 90}});

    // The dates are styled wherever they stand, in their own letter case.
    EXPECT_NE(script.find("\tset phraseList to {\"March 3, 2024\", \"Say \\\"Mar\\\" \\\\ 4\"}\n"), std::string::npos);
    EXPECT_NE(script.find("\t\tset find what of find text preferences to (contents of thePhrase)\n"
                          "\t\tset whole word of find text preferences to false\n"
                          "\t\tset case sensitive of find text preferences to true\n"
                          "\t\ttell doc to set hits to find text\n"),
              std::string::npos);
    EXPECT_NE(script.find("set font style of h to \"Italic\"\n"), std::string::npos);
    EXPECT_NE(stylePhrasesScript(dates, "Bold", true).find("\t\tset whole word of find text preferences to true\n"), std::string::npos);
    // Italicizing names is the same script with fixed arguments, so an edit to stylePhrasesScript
    // changes the names skill as well.
    EXPECT_EQ(italicizeScript({"Ada Lovelace"}), stylePhrasesScript({"Ada Lovelace"}, "Italic", true));
}

TEST_F(InDesignTest, PutsPricesBackFromTheFirstForward) {
    // The change wrote its rows from the last price back: story 12's price at 90 before the one at 40.
    const std::vector<std::string> rows = {"12" + sep("90") + sep("$5.00"), "12" + sep("40") + sep("$1,200.00")};
    // The indexes are those of the text before any price was shortened. Once both have lost their
    // ".00", the price recorded at 90 stands at 87. Restoring the one at 40 first puts three
    // characters back and moves it to 90 again; starting with 90 would overwrite the wrong
    // characters.
    const auto script = pricesUndoScript(rows);
    // The script therefore lists the rows in the reverse of the order in which they were recorded.
    EXPECT_NE(script.find("\tset instructions to \"12" + sep("40") + sep("$1,200.00") + "\\n12" + sep("90") + sep("$5.00") + "\"\n"),
              std::string::npos);
    // "$1,200.00" from index 40 spans the six characters "$1,200" of the shortened price.
    EXPECT_NE(script.find("\t\t\t\tset storyID to item 1 of parts as integer\n"
                          "\t\t\t\tset startIndex to item 2 of parts as integer\n"
                          "\t\t\t\tset original to item 3 of parts\n"
                          "\t\t\t\tset span to (length of original) - 3\n"
                          "\t\t\t\tset targetStory to first story of doc whose id is storyID\n"
                          "\t\t\t\tset contents of (characters startIndex thru (startIndex + span - 1) of targetStory) to original\n"
                          "\t\t\t\tset changed to changed + 1\n"),
              std::string::npos);

    start();
    reply("OK\n2\n");
    EXPECT_EQ(undo(recordFor("prices", rows, "I found 2 prices ending in .00."), hosts), Turn::success("Undone", "I found 2 prices ending in .00."));
    // When a story is gone the script's own sentence is told, and the summary of the record plays
    // no part.
    reply("ERR\nInDesign got an error: Can't get story id 12.");
    EXPECT_EQ(undo(recordFor("prices", rows), hosts), Turn::failure("InDesign got an error: Can't get story id 12."));
    expectScripts({{script, 90}, {script, 90}});
}

}  // namespace
}  // namespace kestrune
