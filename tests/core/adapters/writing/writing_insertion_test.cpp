/*
 * Covers writing a plan's blocks into a document and taking them out again. insertScript packs the
 * blocks into one string that the script unpacks; the script replies with the paragraphs added,
 * the count before, whether an empty document was filled, and the count after. applyInsertion
 * makes a message and an undo payload from that reply, and undoInsertion builds from the payload a
 * script that deletes back to the earlier count. An insertion uses two replies in order, the first
 * for the open-document script and the second for its own. The payload chooses the application,
 * and the context helps only when the payload names neither.
 */
#include "core/adapters/writing/writing_insertion.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "core/adapters/writing/writing_scripts.h"
#include "core/adapters/writing/writing_test_support.h"
#include "core/model/json_box.h"

namespace kestrune {
namespace {

using namespace WritingAdapter;

TEST(WritingInsertionTest, ColoursWordsOnTheApplicationsScale) {
    struct Case { std::string_view word; RGB rgb; };
    // Channels run from 0 to 65535. A word that isn't known gives -1 in all three, which can't be
    // confused with black at 0, 0, 0. The insertion script looks at the red channel alone and
    // skips the colour step when it is below zero.
    const Case cases[] = {
        {"red", {65535, 0, 0}},        {"blue", {0, 0, 65535}},          {"green", {0, 40000, 0}},
        {"orange", {65535, 28000, 0}}, {"purple", {36000, 0, 65535}},    {"pink", {65535, 18000, 38000}},
        {"gray", {30000, 30000, 30000}}, {"grey", {30000, 30000, 30000}}, {"brown", {40000, 18000, 0}},
        {"yellow", {65535, 65535, 0}}, {"teal", {0, 40000, 40000}},      {"black", {0, 0, 0}},
        {"RED", {65535, 0, 0}},        // compared lower-cased
        {"", {-1, -1, -1}},            // no colour word: the application's colour stays
        {"magenta", {-1, -1, -1}},
        {" red", {-1, -1, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(colorRGB(c.word), c.rgb);
    }
}

// One block with a colour, one holding a line break, the separator, quotes and a backslash.
const std::vector<WritingBlock> twoBlocks = {
    {"Tea", "Georgia-Bold", 24, "Teal"},
    {"Line one\nline \"two\"\x1f \\ end", "Georgia", 12.5, ""},
};

// The script expected for twoBlocks, with text as the expression that reaches the application's
// text. It appends block by block and counts the paragraphs afresh each time: no paragraph means
// the whole text is set, an empty last paragraph is filled, and otherwise a return and the new
// text go behind the last one, which puts the new paragraph at count + 1. priorCount and emptyTail
// have to be taken before the loop, because the first block already changes them. The text item
// delimiters are a setting of AppleScript itself, so they are reset at the end.
std::string insertBody(std::string_view text) {
    const std::string t(text);
    // Line feeds part the blocks and character 31 parts the fields, so neither may remain inside a
    // text. The break in the second block becomes U+2028, its separator is removed, and its quotes
    // and backslash are escaped for the AppleScript string. The first block reads Tea,
    // Georgia-Bold, 24.0, then 0, 40000, 40000 for Teal; the second has no colour and carries -1
    // three times.
    return "set sep to character id 31\n"
           "set instructions to \"Tea" + sep("Georgia-Bold") + sep("24.0") + sep("0") + sep("40000") + sep("40000") +
           "\\nLine one\u2028line \\\"two\\\" \\\\ end" + sep("Georgia") + sep("12.5") + sep("-1") + sep("-1") + sep("-1") + "\"\n"
           "set priorCount to count of paragraphs of " + t + "\n"
           "set emptyTail to priorCount is 0\n"
           "if priorCount is 1 then\n"
           "\tif (paragraph 1 of " + t + " as text) is \"\" then set emptyTail to true\n"
           "end if\n"
           "set AppleScript's text item delimiters to linefeed\n"
           "set instructionLines to text items of instructions\n"
           "set added to 0\n"
           "repeat with instructionLine in instructionLines\n"
           "\tset instructionLine to contents of instructionLine\n"
           "\tif instructionLine is not \"\" then\n"
           "\t\tset AppleScript's text item delimiters to sep\n"
           "\t\tset fields to text items of instructionLine\n"
           "\t\tset paragraphCount to count of paragraphs of " + t + "\n"
           "\t\tif paragraphCount < 1 then\n"
           "\t\t\tset " + t + " to item 1 of fields\n"
           "\t\t\tset targetIndex to 1\n"
           "\t\telse if (paragraph paragraphCount of " + t + " as text) is \"\" then\n"
           "\t\t\tset paragraph paragraphCount of " + t + " to item 1 of fields\n"
           "\t\t\tset targetIndex to paragraphCount\n"
           "\t\telse\n"
           "\t\t\tset paragraph paragraphCount of " + t + " to (paragraph paragraphCount of " + t + " as text) & return & item 1 of fields\n"
           "\t\t\tset targetIndex to paragraphCount + 1\n"
           "\t\tend if\n"
           "\t\tset font of paragraph targetIndex of " + t + " to item 2 of fields\n"
           "\t\tset size of paragraph targetIndex of " + t + " to (item 3 of fields) as real\n"
           "\t\tset redValue to (item 4 of fields) as integer\n"
           "\t\tif redValue >= 0 then set color of paragraph targetIndex of " + t +
           " to {redValue, (item 5 of fields) as integer, (item 6 of fields) as integer}\n"
           "\t\tset added to added + 1\n"
           "\tend if\n"
           "end repeat\n"
           "set AppleScript's text item delimiters to \"\"\n"
           "return \"OK\" & linefeed & added & linefeed & priorCount & linefeed & emptyTail & linefeed & (count of paragraphs of " + t + ")\n";
}

TEST(WritingInsertionTest, BuildsTheInsertionScriptForEachApplication) {
    // Only Pages gets the body-text check. documentScript is used on both sides of these
    // comparisons, so a change to the frame would pass here unnoticed; the literal text below
    // catches it.
    EXPECT_EQ(insertScript(pages, twoBlocks), documentScript(pages, bodyTextCheck(pages) + insertBody("body text")));
    EXPECT_EQ(insertScript(textEdit, twoBlocks), documentScript(textEdit, insertBody("text of doc")));
    // The frame around it, once in full.
    EXPECT_TRUE(insertScript(pages, twoBlocks).starts_with("tell application id \"com.apple.iWork.Pages\"\n"
                                                           "\tif (count of documents) is 0 then return \"ERR\" & linefeed & \"Open a document first.\"\n"
                                                           "\ttell front document\n"
                                                           "\t\tif not document body then return \"ERR\" & linefeed & \"This Pages document has no body text.\"\n"
                                                           "\t\tset sep to character id 31\n"));
}

TEST(WritingInsertionTest, BuildsTheUndoScriptFromThePayload) {
    struct Case { WritingApp app; WritingUndoPayload payload; std::string_view body; };
    // An original count above zero means deleting from the end until that many paragraphs remain.
    // With the tail flag set, the one kept paragraph was empty before the insertion filled it, so
    // it is emptied again. An original count of zero leaves no paragraph to keep, so the whole
    // text is cleared, but only when a final count is there to check first; without one the script
    // refuses, and the return of OK after it isn't reached.
    const Case cases[] = {
        {textEdit, {"com.apple.TextEdit", 2, false, std::nullopt},
         "repeat while (count of paragraphs of text of doc) > 2\n"
         "\tdelete last paragraph of text of doc\n"
         "end repeat\n"
         "return \"OK\""},
        {pages, {"com.apple.iWork.Pages", 1, true, std::nullopt},
         "repeat while (count of paragraphs of body text) > 1\n"
         "\tdelete last paragraph of body text\n"
         "end repeat\n"
         "set paragraph 1 of body text to \"\"\n"
         "return \"OK\""},
        {pages, {"com.apple.iWork.Pages", 0, true, std::nullopt},  // nothing was there before, but no count guards emptying it
         "return \"ERR\" & linefeed & \"That change has to be undone in Pages.\"\n"
         "return \"OK\""},
        {textEdit, {"com.apple.TextEdit", 2, false, 5},             // refused once the user changed the count
         "if (count of paragraphs of text of doc) is not 5 then return \"ERR\" & linefeed & \"That change has to be undone in TextEdit.\"\n"
         "repeat while (count of paragraphs of text of doc) > 2\n"
         "\tdelete last paragraph of text of doc\n"
         "end repeat\n"
         "return \"OK\""},
        {pages, {"com.apple.iWork.Pages", 0, false, 3},
         "if (count of paragraphs of body text) is not 3 then return \"ERR\" & linefeed & \"That change has to be undone in Pages.\"\n"
         "set body text to \"\"\n"
         "return \"OK\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // The undo has no body-text check: a document that lost its body text still gets its count back.
        EXPECT_EQ(undoScript(c.app, c.payload), documentScript(c.app, c.body));
    }
    // One undo script in full, since the loop above builds its expectation with documentScript as
    // well. It also shows the body moved in by one tab.
    EXPECT_EQ(undoScript(textEdit, {"com.apple.TextEdit", 2, false, std::nullopt}),
              "tell application id \"com.apple.TextEdit\"\n"
              "\tif (count of documents) is 0 then return \"ERR\" & linefeed & \"Open a document first.\"\n"
              "\tif (count of documents) is 0 then return \"ERR\" & linefeed & \"Open a document first.\"\n"
              "\tset doc to document 1\n"
              "\trepeat while (count of paragraphs of text of doc) > 2\n"
              "\t\tdelete last paragraph of text of doc\n"
              "\tend repeat\n"
              "\treturn \"OK\"\n"
              "end tell");
}

// Emptying the whole document is the one undo step that could erase text the insertion never
// wrote, so it only ever runs behind the check of the count the insertion left.
TEST(WritingInsertionTest, EmptiesADocumentOnlyBehindTheFinalCount) {
    for (const auto app : bothApps) {
        const std::string text(app.textTarget());
        // Zero is the count that leads to emptying. The others surround it: -1, which no document
        // can have, 1, where a filled paragraph may be cleared, and 4, which is above the final
        // count of 3.
        for (const std::int64_t original : {-1, 0, 1, 4}) {
            for (const auto final : {std::optional<std::int64_t>{}, std::optional<std::int64_t>{3}}) {
                for (const bool tail : {false, true}) {
                    const auto script = undoScript(app, {std::string(app.bundleID()), original, tail, final});
                    SCOPED_TRACE(script);
                    // The target follows directly after "set", so clearing paragraph 1 alone
                    // doesn't match; only emptying the whole text does.
                    const auto emptied = script.find("set " + text + " to \"\"");
                    if (emptied == std::string::npos) continue;
                    // A guard that isn't found gives npos, the largest position, so the comparison
                    // below fails instead of passing by accident. Without a final count the search
                    // is for "is not -1", so a script that emptied the document with no count to
                    // check would fail too.
                    const auto guard = script.find("if (count of paragraphs of " + text + ") is not " + std::to_string(final.value_or(-1)));
                    EXPECT_LT(guard, emptied);
                }
            }
        }
    }
}

TEST(WritingInsertionTest, WritesPayloadsWithSortedKeys) {
    // Keys are in alphabetical order at both levels, and the size is a floating-point number, so
    // 12 is written as 12.0. Comparing the text pins the stored form, which a round trip through
    // encode and decode wouldn't.
    EXPECT_EQ(JSONBox::encode(WritingPayload{"com.apple.TextEdit", {{"Hi", "Helvetica", 12, ""}}}),
              R"({"blocks":[{"color":"","font":"Helvetica","size":12.0,"text":"Hi"}],"bundleID":"com.apple.TextEdit"})");
    // An absent final count leaves its key out instead of writing null.
    EXPECT_EQ(JSONBox::encode(WritingUndoPayload{"com.apple.TextEdit", 2, true, std::nullopt}),
              R"({"bundleID":"com.apple.TextEdit","filledEmptyTail":true,"originalCount":2})");
    EXPECT_EQ(JSONBox::encode(WritingUndoPayload{"com.apple.TextEdit", 2, false, 5}),
              R"({"bundleID":"com.apple.TextEdit","filledEmptyTail":false,"finalCount":5,"originalCount":2})");
    // An undo record written without the final count still reads.
    EXPECT_EQ(JSONBox::decode<WritingUndoPayload>(R"({"bundleID":"b","originalCount":1,"filledEmptyTail":false})"),
              (WritingUndoPayload{"b", 1, false, std::nullopt}));
    // JSON has no number for infinity, so the encoding fails and the result is an empty string.
    // applyInsertion refuses an empty payload as unreadable.
    EXPECT_EQ(payloadBytes(WritingPayload{"b", {{"x", "y", std::numeric_limits<double>::infinity(), ""}}}), "");
}

// The title is the same whatever the blocks are. It matters to the tests because it comes back as
// the undo record's summary and as the detail after undoing.
ActionPlan insertionPlan(std::string bundleID, std::vector<WritingBlock> blocks, std::optional<std::int64_t> expected) {
    return ActionPlan{"3 paragraphs, in the type already in this document.", "", "", Risk::document, "writing", "compose",
                      JSONBox::encode(WritingPayload{std::move(bundleID), std::move(blocks)}), expected};
}

const std::vector<WritingBlock> threeBlocks = {{"Tea", "Georgia", 24, ""}, {"One", "Georgia", 12, ""}, {"Two", "Georgia", 12, "red"}};

TEST_F(WritingTest, InsertsParagraphsAndKeepsWhatUndoesThem) {
    start(textEdit);
    reply("OK");
    // Read as 3 added, 2 before, tail not filled, 5 after. The undo payload keeps 2 as the
    // original count and 5 as the final one, so undoing removes the last three paragraphs and
    // refuses if there are no longer five.
    reply("OK\n3\n2\nfalse\n5");
    const auto plan = insertionPlan("com.apple.TextEdit", threeBlocks, 3);
    const auto success = successOf(applyInsertion(plan, contextOf(textEdit), hosts));
    EXPECT_EQ(success.title, "3 paragraphs written in this document's type");
    EXPECT_EQ(success.detail, "");
    ASSERT_TRUE(success.undo);
    EXPECT_EQ(success.undo->summary, plan.title);
    EXPECT_EQ(success.undo->adapter, "writing");
    EXPECT_EQ(success.undo->action, "compose");
    EXPECT_EQ(success.undo->id.size(), 36u);
    EXPECT_EQ(JSONBox::decode<WritingUndoPayload>(success.undo->payload), (WritingUndoPayload{"com.apple.TextEdit", 2, false, 5}));
    expectScripts({{openDocumentScript(textEdit), 20}, {insertScript(textEdit, threeBlocks), 60}});
    // applyInsertion launches the application first, and a running one needs no waiting.
    EXPECT_EQ(pauses, 0);

    // The record undoes exactly this insertion, and only while the document keeps its five paragraphs.
    reply("OK");
    // Undoing takes the plain hosts, without the pause that launching needs, because it doesn't
    // open an application.
    const auto undone = successOf(undoInsertion(*success.undo, contextOf(textEdit), fakes.hosts));
    EXPECT_EQ(undone.title, "Undone");
    EXPECT_EQ(undone.detail, plan.title);
    // An undo returns no record of its own, so it can't be undone in turn.
    EXPECT_FALSE(undone.undo);
    // The count is checked inside the script, so the changed document is played here by its reply.
    // The sentence after ERR reaches the caller unchanged.
    reply("ERR\nThat change has to be undone in TextEdit.");
    EXPECT_EQ(failureSentence(undoInsertion(*success.undo, contextOf(textEdit), fakes.hosts)), "That change has to be undone in TextEdit.");
    const auto calls = fakes.scripts.calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[2].script, sent(undoScript(textEdit, {"com.apple.TextEdit", 2, false, 5}), 30));
    EXPECT_EQ(calls[2].timeout, std::chrono::seconds(30));
}

TEST_F(WritingTest, ReadsWhatAnInsertionReplies) {
    start(pages);
    struct Case {
        std::string reply;
        std::optional<std::int64_t> expected;
        std::string title;
        std::string detail;
        std::optional<WritingUndoPayload> undo;  // none: no undo record
    };
    // Paragraphs landed, but without both counts there is nothing safe to delete down to.
    const std::string inPages = "That change has to be undone in Pages.";
    const std::string two = "2 paragraphs written in this document's type";
    // The lines are read by position: status, added, before, tail, after. An added count that is
    // no number reads as 0. A record needs at least one added paragraph and both counts as
    // numbers; a flag other than "true" just reads as false. With 3 added of 4 expected the title
    // reports the shortfall but the record is still kept, and with no expected count there is
    // nothing to compare. In the last case the first line is 3 instead of OK, yet 2 is still taken
    // as the added count.
    const Case cases[] = {
        {"OK", 4, "None of the 4 changes landed", "", std::nullopt},  // nothing landed: nothing to undo
        {"OK\n0\n3\nfalse\n3", std::nullopt, "0 paragraphs written in this document's type", "", std::nullopt},
        {"OK\n1\n0\ntrue\n1", 1, "1 paragraph written in this document's type", "", WritingUndoPayload{"com.apple.iWork.Pages", 0, true, 1}},
        {"OK\n3\n2\nfalse\n5", 4, "3 of 4 changes landed", "", WritingUndoPayload{"com.apple.iWork.Pages", 2, false, 5}},
        {"OK\n2\n7\nTrue\n9", 2, two, "", WritingUndoPayload{"com.apple.iWork.Pages", 7, false, 9}},  // only "true" is true
        {"OK\n2\n7\ntrue", 2, two, inPages, std::nullopt},
        {"OK\n2\nseven\nTrue\nmany", 2, two, inPages, std::nullopt},
        {"OK\n2\nseven\ntrue\n9", 2, two, inPages, std::nullopt},
        {"OK\n2\n\nfalse\n2", 2, two, inPages, std::nullopt},
        {"OK\n\n\n\n", 3, "None of the 3 changes landed", "", std::nullopt},
        {"3\n2\n1\nfalse\n3", 3, "2 of 3 changes landed", "", WritingUndoPayload{"com.apple.iWork.Pages", 1, false, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        // Each case queues two replies and a single applyInsertion uses both, so nothing is left
        // over for the next case.
        reply("OK");
        reply(c.reply);
        // The same three blocks go in each time. The numbers in the title come from the reply and
        // the expected count, not from the number of blocks.
        const auto success = successOf(applyInsertion(insertionPlan("com.apple.iWork.Pages", threeBlocks, c.expected), contextOf(pages), hosts));
        EXPECT_EQ(success.title, c.title);
        EXPECT_EQ(success.detail, c.detail);
        // Ends the test on a mismatch, since the lines below would otherwise read a record that
        // isn't there.
        ASSERT_EQ(success.undo.has_value(), c.undo.has_value());
        if (c.undo) {
            EXPECT_EQ(JSONBox::decode<WritingUndoPayload>(success.undo->payload), *c.undo);
        }
    }
}

TEST_F(WritingTest, RefusesAnUnreadablePlanBeforeAnyScript) {
    start(textEdit);
    // In order: empty, not JSON, no blocks, a block without its colour, and an identifier of the
    // wrong type. The fourth shows that the colour key is required even though its value may be
    // empty.
    for (const std::string payload : {"", "not json", R"({"bundleID":"com.apple.TextEdit"})",
                                      R"({"bundleID":"com.apple.TextEdit","blocks":[{"text":"x","font":"y","size":12}]})",
                                      R"({"bundleID":7,"blocks":[]})"}) {
        SCOPED_TRACE(payload);
        ActionPlan plan = insertionPlan("com.apple.TextEdit", threeBlocks, 3);
        plan.payload = payload;
        EXPECT_EQ(failureSentence(applyInsertion(plan, contextOf(textEdit), hosts)), "The plan is unreadable.");
    }
    // An array in place of an object, and a count given as a string, which isn't converted to a
    // number.
    for (const std::string payload : {"[]", R"({"bundleID":"com.apple.TextEdit","originalCount":"2","filledEmptyTail":false})"}) {
        SCOPED_TRACE(payload);
        EXPECT_EQ(failureSentence(undoInsertion({"id", "s", "writing", "compose", payload}, contextOf(textEdit), fakes.hosts)),
                  "The undo record is unreadable.");
    }
    // TextEdit runs and could take a script, so the empty list shows that the payload is decoded
    // before anything is sent.
    EXPECT_TRUE(fakes.scripts.calls().empty());
}

TEST_F(WritingTest, FailsWithTheSentenceOfEachStep) {
    const auto plan = insertionPlan("com.apple.iWork.Pages", threeBlocks, 3);
    // Neither the payload nor the context names a writing application.
    EXPECT_EQ(failureSentence(applyInsertion(insertionPlan("com.example.Notes", threeBlocks, 3), contextOf("com.example.Notes", "Notes"), hosts)),
              "Open the document in Pages or TextEdit, then ask again.");
    // Nothing is installed or started yet, so the sentence comes from launch, which has to succeed
    // before the first script is sent.
    EXPECT_EQ(failureSentence(applyInsertion(plan, contextOf(pages), hosts)), "Pages isn't installed.");
    EXPECT_TRUE(fakes.scripts.calls().empty());

    start(pages);
    reply("ERR\nThis Pages document has no body text.");  // the open-document script cannot say this, but its reply is read alike
    EXPECT_EQ(failureSentence(applyInsertion(plan, contextOf(pages), hosts)), "This Pages document has no body text.");
    reply("OK");
    reply("ERR\nThis Pages document has no body text.");
    EXPECT_EQ(failureSentence(applyInsertion(plan, contextOf(pages), hosts)), "This Pages document has no body text.");
    reply("OK");
    failScript("Pages got an error: Can't set paragraph 3.");
    EXPECT_EQ(failureSentence(applyInsertion(plan, contextOf(pages), hosts)), "Pages got an error: Can't set paragraph 3.");
    // One call for the first attempt, which stops at the open-document script, and two for each of
    // the others, which get as far as the insertion: 1 + 2 + 2.
    EXPECT_EQ(fakes.scripts.calls().size(), 5u);
}

// A plan or record made for one application never touches the other's document, whatever is in front.
TEST_F(WritingTest, AppliesAndUndoesInTheApplicationThePayloadNames) {
    // Both applications run and the context puts TextEdit in front, so only the payload can lead
    // to Pages.
    start(pages);
    start(textEdit);
    reply("OK");
    reply("OK\n3\n1\nfalse\n4");
    const auto success = successOf(applyInsertion(insertionPlan("com.apple.iWork.Pages", threeBlocks, 3), contextOf(textEdit), hosts));
    expectScripts({{openDocumentScript(pages), 20}, {insertScript(pages, threeBlocks), 60}});
    ASSERT_TRUE(success.undo);
    EXPECT_EQ(JSONBox::decode<WritingUndoPayload>(success.undo->payload).bundleID, "com.apple.iWork.Pages");

    reply("OK");
    EXPECT_EQ(successOf(undoInsertion(*success.undo, contextOf(textEdit), fakes.hosts)).title, "Undone");
    // The third call, after the two of the insertion. Its counts are those Pages replied with, 1
    // before and 4 after.
    EXPECT_EQ(fakes.scripts.calls().at(2).script, sent(undoScript(pages, {"com.apple.iWork.Pages", 1, false, 4}), 30));

    // Only a payload that names neither application takes the front application's name.
    reply("OK");
    reply("OK\n3\n0\ntrue\n3");
    // The empty identifier names no application, and neither does the context's own identifier, so
    // the name TextEdit decides.
    EXPECT_TRUE(successOf(applyInsertion(insertionPlan("", threeBlocks, 3), contextOf("com.example.Notes", "TextEdit"), hosts)).undo);
    // The fifth call: two for the first insertion, one for its undo, then the open-document script
    // and this one.
    EXPECT_EQ(fakes.scripts.calls().at(4).script, sent(insertScript(textEdit, threeBlocks), 60));
}

TEST_F(WritingTest, UndoesOnlyInARunningApplicationItNames) {
    // Installed but not running is the case in which applyInsertion would open the application,
    // whereas undoing stops with a sentence.
    install(textEdit);
    const UndoRecord record{"id", "3 paragraphs", "writing", "compose",
                            JSONBox::encode(WritingUndoPayload{"com.apple.TextEdit", 2, false, std::nullopt})};
    EXPECT_EQ(failureSentence(undoInsertion(record, contextOf(textEdit), fakes.hosts)), "TextEdit isn't running.");  // never started
    EXPECT_TRUE(fakes.workspace.openedApplications().empty());
    const UndoRecord elsewhere{"id", "3 paragraphs", "writing", "compose",
                               JSONBox::encode(WritingUndoPayload{"com.example.Notes", 2, false, std::nullopt})};
    // The record decodes well, but neither it nor the context names Pages or TextEdit. That ends
    // in the same sentence as a payload that can't be decoded.
    EXPECT_EQ(failureSentence(undoInsertion(elsewhere, contextOf("com.example.Notes", "Notes"), fakes.hosts)), "The undo record is unreadable.");
    EXPECT_TRUE(fakes.scripts.calls().empty());

    start(textEdit);
    reply("ERR\nOpen a document first.");
    EXPECT_EQ(failureSentence(undoInsertion(record, contextOf(textEdit), fakes.hosts)), "Open a document first.");
    reply("OK");
    EXPECT_EQ(successOf(undoInsertion(record, contextOf(textEdit), fakes.hosts)), (Turn::Success{"Undone", "3 paragraphs", std::nullopt}));
    // A refused undo doesn't use up the record: the second try with it sends the same script again
    // and succeeds.
    expectScripts({{undoScript(textEdit, {"com.apple.TextEdit", 2, false, std::nullopt}), 30},
                   {undoScript(textEdit, {"com.apple.TextEdit", 2, false, std::nullopt}), 30}});
}

}  // namespace
}  // namespace kestrune
