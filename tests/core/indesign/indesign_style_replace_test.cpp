/*
 * Checks two InDesign changes that start from a text search: giving each occurrence a style, and
 * replacing it with other text. Both first count the occurrences and propose a plan, then apply
 * the plan's payload and keep the rows that the script returns, from which undo builds its own
 * script. A test queues a reply before each call and afterwards looks at the turn and at the
 * script the host received. The count and the change must search alike, or the number the user
 * agreed to would not be the number changed.
 */
#include "core/indesign/indesign_style_replace.h"

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "core/indesign/indesign_adapter.h"
#include "core/indesign/indesign_scripts.h"
#include "core/indesign/indesign_test_support.h"
#include "core/model/intent.h"

namespace kestrune {
namespace {

using namespace InDesignAdapter;

// The pieces looked for carry their tabs and line feeds, so a match also fixes how deep the lines
// are nested and that they follow one another directly.
bool holds(std::string_view script, std::string_view piece) {
    return script.find(piece) != std::string_view::npos;
}

// The proposal a count makes: "3 changes." with the text, " → " and what it becomes.
Turn counted(std::int64_t count, std::string title, std::string find, std::string becomes, std::string action, std::string payload) {
    // The text searched for appears twice, as the preview and as the left side of the detail.
    // Unlike a font plan, this one carries the count as expectedCount, which apply later compares
    // with what was changed.
    return Turn::proposal(ActionPlan{.title = std::move(title),
                                     .detail = find + " → " + becomes,
                                     .preview = find,
                                     .risk = Risk::document,
                                     .adapter = "indesign",
                                     .action = std::move(action),
                                     .payload = std::move(payload),
                                     .expectedCount = count});
}

// The script the host last ran, as it received it.
std::string lastScript(const ScriptedApplications& fakes) {
    // Before the first script there is nothing to return, so an empty string keeps back() from
    // being called on an empty list.
    const auto calls = fakes.scripts.calls();
    return calls.empty() ? std::string() : calls.back().script;
}

// Only the exact word "paragraph" selects paragraph styles. "Paragraph" with a capital, no kind at
// all, or any other text falls back to character styles.
TEST_F(InDesignTest, CountsStylesOfTheKindTheRequestNamesExactly) {
    start();
    struct Case { std::optional<std::string> kind; std::string name, collection, property, sentence; };
    const std::string paragraph = "paragraph", character = "character";
    const Case cases[] = {
        {"paragraph", paragraph, "paragraph styles", "applied paragraph style", "There is no paragraph style named Heading."},
        {"Paragraph", character, "character styles", "applied character style", "There is no character style named Heading."},
        {std::nullopt, character, "character styles", "applied character style", "There is no character style named Heading."},
        {"character", character, "character styles", "applied character style", "There is no character style named Heading."},
        // A kind is never written into a script, whatever it holds.
        {"paragraph styles of doc\nend", character, "character styles", "applied character style",
         "There is no character style named Heading."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind.value_or("(none)"));
        std::map<std::string, std::string> arguments = {{"find", "Intro"}, {"style", "Heading"}};
        // The key is left out when there is no kind, so that case tests a request without the
        // argument and not one with an empty value.
        if (c.kind) arguments["kind"] = *c.kind;
        reply("OK\n3");
        const auto plan = planOf(preview({"indesign.applyStyle", arguments, ""}, context("Spring.indd"), hosts));
        // The payload holds one of the two fixed words and not what the request said, so apply
        // doesn't have to settle the kind again.
        EXPECT_EQ(JSONBox::decode<ApplyStylePayload>(plan.payload).kind, c.name);
        // Taken right after the preview, so this is the count script of this case.
        const auto script = lastScript(fakes);
        EXPECT_TRUE(holds(script, "\trepeat with s in " + c.collection + " of doc\n"
                                  "\t\tif (name of s as string) is \"Heading\" then set targetStyle to contents of s\n"
                                  "\tend repeat\n"
                                  "\tif targetStyle is missing value then return \"ERR\" & linefeed & \"" + c.sentence + "\"\n"));
        // The count finds the text in any letter case, and the change will too.
        EXPECT_TRUE(holds(script, "\tset find what of find text preferences to \"Intro\"\n"
                                  "\tset case sensitive of find text preferences to false\n"
                                  "\ttell doc to set hits to find text\n"
                                  "\tset payload to payload & linefeed & (count of hits)\n"));
        // Built from the decoded payload, just as apply would do it, to show that the change looks
        // in the same collection as the count did.
        const auto change = applyStyleScript(JSONBox::decode<ApplyStylePayload>(plan.payload));
        // The old style is stored by name, since the undo row is text and the name is what undo
        // can look up.
        EXPECT_TRUE(holds(change, "set oldValue to name of " + c.property + " of h as string\n"));
        EXPECT_TRUE(holds(change, "set " + c.property + " of h to targetStyle\n"));
        // The change has its own check for a missing style, because the style may have been
        // deleted between the preview and the apply.
        EXPECT_TRUE(holds(change, c.sentence));
    }
}

TEST_F(InDesignTest, ProposesAStyleForTheOccurrencesCounted) {
    start();
    reply("OK\n3");
    // The expected payload is written out as JSON with its keys in alphabetical order, so a
    // renamed key would show up here.
    EXPECT_EQ(applyStyleProposal("Intro", "Heading", "paragraph", hosts),
              counted(3, "3 changes.", "Intro", "Heading", "applyStyle", R"({"find":"Intro","kind":"paragraph","style":"Heading"})"));

    // Fixes the text, style and kind, leaving only the number and its wording to vary from case to
    // case.
    const auto proposed = [](std::int64_t count, std::string title) {
        return counted(count, std::move(title), "Intro", "Emphasis", "applyStyle", R"({"find":"Intro","kind":"character","style":"Emphasis"})");
    };
    struct Case { std::string reply; Turn turn; };
    // The number is trimmed and may have a plus sign, so " 1234 " counts as 1,234. Zero, a
    // negative number, a word or no second line at all give the answer that the text isn't there.
    // This is looser than the font count, where such a word is a failure.
    const Case counts[] = {
        {"OK\n1", proposed(1, "1 change.")},
        {"OK\n 1234 \n", proposed(1234, "1,234 changes.")},
        {"OK\n+2", proposed(2, "2 changes.")},
        {"OK\n0", Turn::answer("“Intro” isn’t in this document.", "")},
        {"OK\n-4", Turn::answer("“Intro” isn’t in this document.", "")},
        {"OK\nabc", Turn::answer("“Intro” isn’t in this document.", "")},
        {"OK", Turn::answer("“Intro” isn’t in this document.", "")},
        {"ERR\nThere is no character style named Emphasis.", Turn::failure("There is no character style named Emphasis.")},
        {"ERR\nNo document is open.", Turn::failure("No document is open.")},
    };
    for (const auto& c : counts) {
        SCOPED_TRACE(c.reply);
        reply(c.reply);
        EXPECT_EQ(applyStyleProposal("Intro", "Emphasis", "character", hosts), c.turn);
    }
    failScript("InDesign got an error: Can't continue.");
    EXPECT_EQ(applyStyleProposal("Intro", "Heading", "paragraph", hosts), Turn::failure("InDesign got an error: Can't continue."));
    const auto calls = fakes.scripts.calls();
    // One call came before the table and one after it, which is the failing one. A failed script
    // is recorded too.
    ASSERT_EQ(calls.size(), 1 + std::size(counts) + 1);
    // Only the first call is compared in full; those of the table differ from it in style and
    // kind.
    EXPECT_EQ(calls[0].script, sent(styleCountScript("Intro", "Heading", "paragraph"), 90));
    EXPECT_EQ(calls[0].timeout, std::chrono::seconds(90));
}

TEST_F(InDesignTest, AppliesAStyleAndUndoesItByKind) {
    start();
    // Two hits of five characters in story 7, both in the style Body before the change.
    const std::vector<std::string> rows = {"7" + sep("12") + sep("5") + sep("Body"), "7" + sep("40") + sep("5") + sep("Body")};
    struct Case { std::string kind; std::string undoAction; };
    // The undo action is named after the kind, with the same exact match as in the preview:
    // "Paragraph" leads to the character style undo.
    const Case cases[] = {{"paragraph", "paragraphStyle"}, {"character", "characterStyle"}, {"Paragraph", "characterStyle"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const ApplyStylePayload payload{.find = "Intro", .style = "Heading", .kind = c.kind};
        // The reply of a change: "OK", the number changed, then one undo row per line.
        reply("OK\n2\n" + rows[0] + "\n" + rows[1]);
        const auto turn = apply(planFor("applyStyle", JSONBox::encode(payload), 2, "2 changes."), hosts);
        // The title counts what the script reports and names the new style.
        EXPECT_EQ(successOf(turn).title, "2 text ranges set to Heading");
        ASSERT_TRUE(successOf(turn).undo);
        EXPECT_EQ(successOf(turn).undo->action, c.undoAction);
        // The rows go into the undo record in the order in which they came and with their
        // separators intact. Undo depends on both.
        EXPECT_EQ(undoRowsOf(turn), rows);
        // A change is given 120 seconds, where the count before it had 90.
        EXPECT_EQ(lastScript(fakes), sent(applyStyleScript(payload), 120));
    }
    // A hit passed over (its old style's name would not split back) shows as a shortfall.
    reply("OK\n1\n" + rows[0]);
    EXPECT_EQ(successOf(apply(planFor("applyStyle", JSONBox::encode(ApplyStylePayload{"Intro", "Heading", "paragraph"}), 2), hosts)).title,
              "1 of 2 changes landed");
    // Without "kind" the payload can't be decoded, and no default is put in its place: guessing
    // could style the wrong thing.
    EXPECT_EQ(apply(planFor("applyStyle", R"({"find":"Intro","style":"Heading"})"), hosts), Turn::failure("The plan is unreadable."));

    // The undo looks each old style up again; a row whose style is gone still counts.
    for (const auto& [action, collection, property] :
         {std::tuple{"paragraphStyle", "paragraph styles", "applied paragraph style"},
          std::tuple{"characterStyle", "character styles", "applied character style"}}) {
        SCOPED_TRACE(action);
        // The number is followed by an empty last line, as undo leaves no rows of its own.
        reply("OK\n2\n");
        // The detail is the summary kept in the record, not a sentence made from the reply.
        EXPECT_EQ(undo(recordFor(action, rows, "2 changes."), hosts), Turn::success("Undone", "2 changes."));
        const auto script = lastScript(fakes);
        // Only the end of the shared prelude is looked for, from its last "set targetText" on.
        // This shows that the undo finds the range the common way without repeating the text here.
        EXPECT_TRUE(holds(script, std::string(rangePrelude.substr(rangePrelude.rfind("set targetText")))));
        // The fourth field of the row is the old style's name. The style variable is cleared for
        // each row; otherwise a name that isn't found would reuse the style of the row before.
        EXPECT_TRUE(holds(script, "\t\t\t\tset oldStyle to missing value\n"
                                  "\t\t\t\trepeat with s in " + std::string(collection) + " of doc\n"
                                  "\t\t\t\t\tif (name of s as string) is item 4 of parts then set oldStyle to contents of s\n"
                                  "\t\t\t\tend repeat\n"
                                  "\t\t\t\tif oldStyle is not missing value then set " + std::string(property) + " of targetText to oldStyle\n"
                                  "\t\t\t\tset changed to changed + 1\n"
                                  "\t\t\ton error failureText\n"));
    }
}

TEST(InDesignStyleTest, UndoesTheLastStyledRangeFirst) {
    // Two hits in one paragraph: the second row's old style is the one the first hit gave. Undone
    // last first, the first row's style is the one that stays.
    const std::vector<std::string> rows = {"7" + sep("3") + sep("5") + sep("Body"), "7" + sep("20") + sep("5") + sep("Heading")};
    // The rows are given in the order of the change, the hit at 3 before the one at 20.
    const auto script = appliedStyleUndoScript(rows, "paragraph");
    // The order is now turned round: 20 gets Heading first, then 3 gets Body, which is what the
    // paragraph ends with. In the C++ text "Body" is a separate string because B is a hex digit
    // and would be taken into the escape before it, whereas Heading can follow directly.
    EXPECT_TRUE(holds(script, "\tset instructions to \"7\x1f" "20\x1f" "5\x1fHeading\\n7\x1f" "3\x1f" "5\x1f" "Body\"\n"));
}

TEST_F(InDesignTest, ProposesAReplacementCountedWithLetterCase) {
    // InDesign is not running yet, so an empty search text is refused before the host is looked
    // at.
    EXPECT_EQ(replaceTextProposal("", "pear", hosts), Turn::failure("Say which text to replace."));
    start();
    // A request without "find" is handled like one with an empty text, and the call list checked
    // next shows that no script was run for it.
    EXPECT_EQ(preview({"indesign.replaceText", {{"replacement", "pear"}}, ""}, context(), hosts), Turn::failure("Say which text to replace."));
    EXPECT_TRUE(fakes.scripts.calls().empty());

    // Queued only now, since the two refused requests used no reply.
    reply("OK\n2");
    EXPECT_EQ(preview({"indesign.replaceText", {{"find", "apple"}, {"replacement", "pear"}}, ""}, context(), hosts),
              counted(2, "2 changes.", "apple", "pear", "replaceText", R"({"find":"apple","replacement":"pear"})"));
    // The count takes letter case into account, as the change does: Apple is not counted for apple.
    EXPECT_TRUE(holds(lastScript(fakes), "\tset find what of find text preferences to \"apple\"\n"
                                         "\tset case sensitive of find text preferences to true\n"
                                         "\ttell doc to set hits to find text\n"
                                         "\tset payload to payload & linefeed & (count of hits)\n"
                                         "\tset find text preferences to nothing\n"));
    // Guards against a second setting further down that would undo the one just checked.
    EXPECT_FALSE(holds(lastScript(fakes), "to false"));

    reply("OK\n0");
    // Only an empty text is refused. Two spaces are a valid thing to look for and reach the script
    // untrimmed, and the replacement may be empty, which deletes the text.
    EXPECT_EQ(replaceTextProposal("  ", "", hosts), Turn::answer("“  ” isn’t in this document.", ""));
    EXPECT_TRUE(holds(lastScript(fakes), "find what of find text preferences to \"  \"\n"));
    reply("OK\n1");
    // Both texts hold quotes and backslashes, so a missing or a doubled escape would show in the
    // payload or in the script.
    const auto quoted = planOf(replaceTextProposal("Say \"hi\" C:\\x", "a \\ \"b\"", hosts));
    // The payload keeps the text as the user gave it. Escaping for AppleScript happens only when a
    // script is built, so it is never done twice.
    EXPECT_EQ(JSONBox::decode<ReplacePayload>(quoted.payload), (ReplacePayload{"Say \"hi\" C:\\x", "a \\ \"b\""}));
    EXPECT_TRUE(holds(lastScript(fakes), "find what of find text preferences to \"Say \\\"hi\\\" C:\\\\x\"\n"));
    EXPECT_TRUE(holds(replaceTextScript("Say \"hi\" C:\\x", "a \\ \"b\""), "\tset newText to \"a \\\\ \\\"b\\\"\"\n"));
    // Three searches were counted; building the replacement script as text doesn't send it.
    EXPECT_EQ(fakes.scripts.calls().size(), 3u);
}

TEST(InDesignReplaceTest, ReplacesFromTheLastHitAndSkipsTextThatCannotBeKept) {
    // Take "apple" at 40 in story 7. It is recorded as 7, 40, apple, and its five letters give the
    // range 40 to 44. Once "pear" is in place the undo row says 7, 40, 4, apple: the length is
    // that of the new text, because that is what will stand there. The old text is read from the
    // record and not from the document, which already holds the new one by then.
    EXPECT_EQ(replaceTextScript("apple", "pear"),
              "tell application id \"com.adobe.InDesign\"\n"
              "\tif (count of documents) is 0 then return \"ERR\" & linefeed & \"No document is open.\"\n"
              "\tset doc to active document\n"
              "\tset sep to character id 31\n"
              "\tset undoRows to {}\n"
              "\tset changed to 0\n"
              "\tset failure to missing value\n"
              "\tset find text preferences to nothing\n"
              "\tset change text preferences to nothing\n"
              "\tset find what of find text preferences to \"apple\"\n"
              "\tset case sensitive of find text preferences to true\n"
              "\ttell doc to set hits to find text\n"
              "\tset newText to \"pear\"\n"
              "\tset found to {}\n"
              "\trepeat with h in hits\n"
              "\t\tset hitText to contents of h as string\n"
              "\t\tif hitText does not contain linefeed and hitText does not contain sep then set end of found to "
              "((id of parent story of h) as string) & sep & ((index of h) as string) & sep & hitText\n"
              "\tend repeat\n"
              "\tset find text preferences to nothing\n"
              "\tset change text preferences to nothing\n"
              "\tset AppleScript's text item delimiters to sep\n"
              "\trepeat with foundIndex from (count of found) to 1 by -1\n"
              "\t\tset parts to text items of (item foundIndex of found)\n"
              "\t\ttry\n"
              "\t\t\tset storyID to item 1 of parts as integer\n"
              "\t\t\tset startIndex to item 2 of parts as integer\n"
              "\t\t\tset original to item 3 of parts\n"
              "\t\t\tset targetText to characters startIndex thru (startIndex + (length of original) - 1) of "
              "(first story of doc whose id is storyID)\n"
              "\t\t\tset contents of targetText to newText\n"
              "\t\t\tset end of undoRows to (storyID as string) & sep & (startIndex as string) & sep & "
              "((length of newText) as string) & sep & original\n"
              "\t\t\tset changed to changed + 1\n"
              "\t\ton error failureText\n"
              "\t\t\tset failure to failureText\n"
              "\t\tend try\n"
              "\tend repeat\n"
              "\tif changed is 0 and failure is not missing value then return \"ERR\" & linefeed & failure\n"
              "\tset AppleScript's text item delimiters to linefeed\n"
              "\tset joinedRows to undoRows as text\n"
              "\tset AppleScript's text item delimiters to \"\"\n"
              "\treturn \"OK\" & linefeed & changed & linefeed & joinedRows\n"
              "end tell");
}

TEST_F(InDesignTest, AppliesAReplacementAndPutsTheOldTextBack) {
    start();
    // The change writes its rows last hit first; they travel, and are undone, in that order.
    const std::vector<std::string> rows = {"7" + sep("40") + sep("4") + sep("apple"), "7" + sep("12") + sep("0") + sep("apple")};
    // The line feed after the last row must not turn into an empty third row.
    reply("OK\n2\n" + rows[0] + "\n" + rows[1] + "\n");
    // The plan expects 2 changes and the reply reports 2, so the title is the plain one; a lower
    // number would bring up the shortfall.
    const auto turn = apply(planFor("replaceText", JSONBox::encode(ReplacePayload{"apple", "pear"}), 2, "2 changes."), hosts);
    EXPECT_EQ(successOf(turn).title, "2 text ranges replaced");
    ASSERT_TRUE(successOf(turn).undo);
    // The action in the record has the same name as the plan's, unlike the style change, which
    // needs one undo action per kind.
    EXPECT_EQ(successOf(turn).undo->action, "replaceText");
    EXPECT_EQ(undoRowsOf(turn), rows);
    // An occurrence holding a line feed is left alone and uncounted: the title shows it.
    reply("OK\n1\n" + rows[0]);
    EXPECT_EQ(successOf(apply(planFor("replaceText", JSONBox::encode(ReplacePayload{"apple", "pear"}), 2), hosts)).title,
              "1 of 2 changes landed");
    // The replacement may be empty, but its key must be there; without it the plan counts as
    // unreadable rather than as a deletion.
    EXPECT_EQ(apply(planFor("replaceText", R"({"find":"apple"})"), hosts), Turn::failure("The plan is unreadable."));

    reply("OK\n2\n");
    EXPECT_EQ(undo(recordFor("replaceText", rows, "2 changes."), hosts), Turn::success("Undone", "2 changes."));
    // The unreadable plan sent nothing, so just the two changes and the undo are listed, with 120
    // seconds for a change and 90 for the undo. The second row has length 0, which is why the undo
    // script needs a separate branch: characters 12 thru 12 + 0 - 1 would run from 12 to 11 and
    // not describe an empty range.
    expectScripts({{replaceTextScript("apple", "pear"), 120}, {replaceTextScript("apple", "pear"), 120}, {replaceUndoScript(rows), 90}});
    // A range of no length (the replacement was empty) gets its text back at its insertion point;
    // any other gets its characters' contents back.
    EXPECT_TRUE(holds(replaceUndoScript(rows), "\t\t\t\tset parts to text items of rawLine\n"
                                               "\t\t\t\tif (item 3 of parts as integer) is 0 then\n"
                                               "\t\t\t\t\tset targetStory to first story of doc whose id is (item 1 of parts as integer)\n"
                                               "\t\t\t\t\tset contents of insertion point (item 2 of parts as integer) of targetStory to item 4 of parts\n"
                                               "\t\t\t\telse\n"
                                               "\t\t\t\t\tset storyID to item 1 of parts as integer\n"
                                               "\t\t\t\t\tset startIndex to item 2 of parts as integer\n"
                                               "\t\t\t\t\tset span to item 3 of parts as integer\n"
                                               "\t\t\t\t\tset targetStory to first story of doc whose id is storyID\n"
                                               "\t\t\t\t\tset targetText to characters startIndex thru (startIndex + span - 1) of targetStory\n"
                                               "\t\t\t\t\tset contents of targetText to item 4 of parts\n"
                                               "\t\t\t\tend if\n"
                                               "\t\t\t\tset changed to changed + 1\n"
                                               "\t\t\ton error failureText\n"));
    // The old text is escaped again on its way into the undo script: each quote gets a backslash
    // and the last backslash is doubled, so it can't swallow the closing quote.
    EXPECT_TRUE(holds(replaceUndoScript({"7" + sep("1") + sep("3") + sep("a \"b\" \\")}), "set instructions to \"7\x1f" "1\x1f" "3\x1f" "a \\\"b\\\" \\\\\"\n"));
}

}  // namespace
}  // namespace kestrune
