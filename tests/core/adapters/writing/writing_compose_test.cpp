/*
 * Checks how a draft takes its type from the document it will go into. A script samples the
 * paragraphs, `samples` turns its reply into rows of font, size and text, and
 * `DocumentType::resolve` picks a title type and a body type from them. `EssayDraft::blocks` then
 * writes a title and three paragraphs in those types, and `composePreview` joins all the steps
 * into a plan. The early tests take the steps one at a time; those on `ComposeTest` run the whole
 * path with queued replies.
 */
#include "core/adapters/writing/writing_compose.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/adapters/writing/writing_scripts.h"
#include "core/adapters/writing/writing_test_support.h"
#include "core/planning/planner/essay_draft.h"

namespace kestrune {
namespace {

using namespace WritingAdapter;

// The sampling script written out for a given text target. Empty paragraphs are skipped and long
// ones cut to 80 characters, since the words serve as a hint for the topic. The row count is
// tested after a row is added, so the loop ends with the 41st. A document without any text still
// gets one row, with the type of the whole text and an empty third field, so that its font isn't
// lost.
std::string sampleBody(std::string_view text) {
    const std::string t(text), p = "paragraph paragraphIndex of " + t;
    return "set sep to character id 31\n"
           "set reply to \"OK\"\n"
           "set rowCount to 0\n"
           "repeat with paragraphIndex from 1 to (count of paragraphs of " + t + ")\n"
           "\tset paragraphText to (" + p + " as text)\n"
           "\tif paragraphText is not \"\" then\n"
           "\t\tif (count of characters of paragraphText) > 80 then set paragraphText to text 1 thru 80 of paragraphText\n"
           "\t\tset reply to reply & linefeed & (font of " + p + " as text) & sep & (size of " + p + " as text) & sep & paragraphText\n"
           "\t\tset rowCount to rowCount + 1\n"
           "\t\tif rowCount > 40 then exit repeat\n"
           "\tend if\n"
           "end repeat\n"
           "if rowCount is 0 then set reply to reply & linefeed & (font of " + t + " as text) & sep & (size of " + t + " as text) & sep\n"
           "return reply\n";
}

// Both applications share the loop and differ in the text they address. The Pages script also has
// a check for body text in front, because a Pages document can be without it.
TEST(WritingComposeTest, SamplesTheDocumentsParagraphs) {
    EXPECT_EQ(sampleScript(pages), documentScript(pages, bodyTextCheck(pages) + sampleBody("body text")));
    EXPECT_EQ(sampleScript(textEdit), documentScript(textEdit, sampleBody("text of doc")));
}

// A row needs a font field and a size that is a number; the text may be missing.
TEST(WritingComposeTest, ReadsSampleRows) {
    // Eight lines give five samples: the blank line, the size "big" and the line with one field
    // are dropped. The row with an empty font is kept here, and leaving it out is up to
    // `DocumentType::resolve`.
    const auto rows = "Georgia" + sep("24.0") + sep("Tea") + "\n"
                      "\n"
                      "Georgia" + sep("12") + "\n"                     // two fields: no text
                      "Georgia" + sep("12") + sep() + "\n"
                      "Georgia" + sep("big") + sep("skipped") + "\n"   // a size that is no number
                      "Georgia\n"                                       // one field
                      + sep("11") + sep("no font") + "\n"
                      "Georgia" + sep("12") + sep("a") + sep("b");     // a fourth field is not read
    EXPECT_EQ(samples(rows), (std::vector<TypeSample>{{"Georgia", 24, "Tea"},
                                                      {"Georgia", 12, ""},
                                                      {"Georgia", 12, ""},
                                                      {"", 11, "no font"},
                                                      {"Georgia", 12, "a"}}));
    EXPECT_TRUE(samples("").empty());
}

// The body is the most frequent type, and the title is the largest sample, provided it is more
// than half a point larger than the body. Otherwise both are the body type.
TEST(WritingComposeTest, DecidesTheTitleAndBodyTypes) {
    const TypeSample helvetica{"Helvetica", 12, ""};
    struct Case { std::string name; std::vector<TypeSample> samples; DocumentType type; };
    // Frequency is counted by font and whole points. Sizes 11.6 and 11.2 both count as 11, so
    // Georgia has two samples against one for Times and becomes the body at 11.6, the size met
    // first; rounding would have split them into 12 and 11. Samples without a font, or with a size
    // that is zero, negative, infinite or not a number, take no part, as an infinite size would
    // otherwise win as the title.
    const Case cases[] = {
        {"a heading over three paragraphs",
         {{"Georgia", 24, "Tea"}, {"Georgia", 12, "One"}, {"Georgia", 12, "Two"}, {"Georgia", 12, "Three"}},
         {{"Georgia", 24, "Tea"}, {"Georgia", 12, "One"}}},
        {"half a point or less is no title", {{"Georgia", 12, "A"}, {"Georgia", 12.4, "B"}, {"Georgia", 12, "C"}},
         {{"Georgia", 12, "A"}, {"Georgia", 12, "A"}}},
        {"the body is the first sample of its key", {{"Georgia", 12.4, "A"}, {"Georgia", 12, "B"}},
         {{"Georgia", 12.4, "A"}, {"Georgia", 12.4, "A"}}},
        {"sizes count by their whole points", {{"Georgia", 11.6, "A"}, {"Georgia", 11.2, "B"}, {"Times", 14, "C"}},
         {{"Times", 14, "C"}, {"Georgia", 11.6, "A"}}},
        {"equally frequent types: the first met", {{"Times", 10, "A"}, {"Georgia", 12, "B"}, {"Georgia", 12, "C"}, {"Times", 10, "D"}},
         {{"Georgia", 12, "B"}, {"Times", 10, "A"}}},
        {"the first of the largest is the title", {{"Arial", 12, "A"}, {"Futura", 18, "B"}, {"Arial", 18, "C"}, {"Arial", 12, "D"}},
         {{"Futura", 18, "B"}, {"Arial", 12, "A"}}},
        {"unusable samples are left out",
         {{"", 30, "no font"}, {"Georgia", 0, "A"}, {"Georgia", -4, "B"}, {"Georgia", std::numeric_limits<double>::infinity(), "C"},
          {"Georgia", std::numeric_limits<double>::quiet_NaN(), "D"}, {"Georgia", 1e300, "E"}, {"Georgia", 12, "F"}},
         {{"Georgia", 1e300, "E"}, {"Georgia", 1e300, "E"}}},  // a huge size counts without overflowing its key
        {"nothing usable: Helvetica 12", {{"", 12, "x"}, {"Georgia", 0, "y"}}, {helvetica, helvetica}},
        {"no samples", {}, {helvetica, helvetica}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DocumentType::resolve(c.samples), c.type);
    }
}

// The topic fills fixed sentences: the first block takes the title type, the other three the body
// type.
TEST(WritingComposeTest, WritesTheDraftInTheDocumentsTypes) {
    const DocumentType type{{"Georgia-Bold", 24, ""}, {"Georgia", 12, ""}};
    const auto blocks = EssayDraft::blocks("the history of tea", type);
    // The topic is capitalised where it opens a block and left as given inside a sentence.
    EXPECT_EQ(blocks, (std::vector<WritingBlock>{
                          {"The history of tea", "Georgia-Bold", 24, ""},
                          {"The history of tea is worth setting as a title, then as a few paragraphs that can be read in order. The first "
                           "paragraph can say what the history of tea is, in one plain stretch of text, and stop when that thought stops.",
                           "Georgia", 12, ""},
                          {"The next can say why it matters. What the history of tea is for, what it looks like, and what usually gets left "
                           "out can each stand alone. A paragraph ends where the sentence is finished, so the page keeps the space this "
                           "document already uses between ideas.",
                           "Georgia", 12, ""},
                          {"The last paragraph should be the last thing meant about the history of tea. It can be short. It belongs to the "
                           "same document as the title above it.",
                           "Georgia", 12, ""},
                      }));
    // An empty topic must not leave gaps in the sentences, so "this subject" takes its place
    // throughout.
    const auto general = EssayDraft::blocks("", type);
    EXPECT_EQ(general[0].text, "This subject");
    EXPECT_TRUE(general[3].text.starts_with("The last paragraph should be the last thing meant about this subject."));
    // The capital has to work on a whole character: "é" takes two bytes in UTF-8, and changing the
    // first byte alone would break the text. The "iOS" later in the line stays as typed.
    EXPECT_EQ(EssayDraft::blocks("éclairs and iOS", type)[0].text, "Éclairs and iOS");  // only the first character changes
}

class ComposeTest : public WritingTest {
protected:
    // Runs the preview with a context that matches the application; the test still has to start
    // that application and queue a reply.
    Turn compose(std::map<std::string, std::string> arguments, WritingApp app = WritingApp::textEdit) {
        return composePreview(arguments, contextOf(app), fakes.hosts);
    }
};

// Follows one draft through all the steps, from the sampled rows to the payload.
TEST_F(ComposeTest, ProposesADraftInTheTypeAlreadyThere) {
    start(textEdit);
    // One row at 24 points and three at 12, so Georgia 12 is the body and Georgia 24 the title.
    reply("OK\n" "Georgia" + sep("24.0") + sep("Tides") + "\nGeorgia" + sep("12.0") + sep("The sea rises.") + "\nGeorgia" + sep("12.0") +
          sep("And falls.") + "\nGeorgia" + sep("12.0") + sep("Twice a day.") + "\n");
    // White space around the topic goes before it is used, otherwise the line break would end up
    // in the title.
    const auto plan = planOf(compose({{"topic", "  the moon\n"}}));
    EXPECT_EQ(plan.title, "4 paragraphs, in the type already in this document.");
    // Whole sizes are shown without decimals: the reply's "24.0" becomes 24.
    EXPECT_EQ(plan.detail, "Title \u2192 Georgia 24\nBody \u2192 Georgia 12");
    // The expected blocks are built with the types that the rows should lead to, so a wrong choice
    // of title or body shows up as a different font or size.
    const auto blocks = EssayDraft::blocks("the moon", {{"Georgia", 24, "Tides"}, {"Georgia", 12, "The sea rises."}});
    EXPECT_EQ(plan.preview, blocks[0].text + "\n\n" + blocks[1].text + "\n\n" + blocks[2].text + "\n\n" + blocks[3].text);
    EXPECT_EQ(plan.risk, Risk::document);
    EXPECT_EQ(plan.adapter, "writing");
    EXPECT_EQ(plan.action, "compose");
    EXPECT_EQ(plan.expectedCount, 4);
    EXPECT_EQ(JSONBox::decode<WritingPayload>(plan.payload), (WritingPayload{"com.apple.TextEdit", blocks}));
    // A preview reads the document once and writes nothing to it.
    expectScripts({{sampleScript(textEdit), 30}});
}

// The detail names one type when title and body agree and gives each its own line when they don't.
TEST_F(ComposeTest, DescribesTheTypesInOneLineWhenTheyAgree) {
    start(pages);
    struct Case { std::string rows; std::string detail; std::string title; };
    // The border lies at half a point: Times 12.5 over Helvetica 12 differs by exactly 0.5 and is
    // ignored, while 12.6 becomes a title type of its own. In the third row Georgia Bold occurs
    // twice and is the body, although Georgia comes first.
    const Case cases[] = {
        {"OK\nGeorgia" + sep("12") + sep("Body") + "\nGeorgia" + sep("12.4") + sep("Heading") + "\nGeorgia" + sep("12") + sep("More"),
         "Georgia 12, for the title and the paragraphs.", "Body"},
        {"OK\nGeorgia" + sep("11.5") + sep("Heading") + "\nGeorgia" + sep("11.5") + sep("Body"),
         "Georgia 11.5, for the title and the paragraphs.", "Heading"},
        {"OK\nGeorgia" + sep("12") + sep("x") + "\nGeorgia Bold" + sep("12.2") + sep("y") + "\nGeorgia Bold" + sep("12.2") + sep("z"),
         "Georgia Bold 12.2, for the title and the paragraphs.", "Y"},  // the largest size is the body's own
        {"OK\nHelvetica" + sep("12") + sep("x") + "\nTimes" + sep("12.5") + sep("y"),
         "Helvetica 12, for the title and the paragraphs.", "X"},       // half a point larger is still the body type
        {"OK\nHelvetica" + sep("12") + sep("x") + "\nTimes" + sep("12.6") + sep("y"),
         "Title \u2192 Times 12.6\nBody \u2192 Helvetica 12", "X"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        reply(c.rows);
        // No topic is passed, so the sampled text has to supply one; "x" returns as the title "X".
        const auto plan = planOf(compose({}, pages));
        EXPECT_EQ(plan.detail, c.detail);
        // Without a topic the draft is about the body's first words.
        EXPECT_EQ(JSONBox::decode<WritingPayload>(plan.payload).blocks.at(0).text, c.title);
    }
}

// The topic is looked for in the arguments, then in the sampled text, and ends as "this subject"
// when both are empty.
TEST_F(ComposeTest, FallsBackOnTheDocumentsWordsThenOnThisSubject) {
    start(textEdit);
    struct Case { std::string rows; std::string topic; std::string title; std::string font; };
    // A topic of mere white space counts as none. The rows without a usable font and size, like
    // the bare "OK", lead to Helvetica 12, so a draft is still proposed when the document tells
    // nothing about its type.
    const Case cases[] = {
        {"OK\nGeorgia" + sep("24") + sep("Tides") + "\nGeorgia" + sep("12") + sep(), " \t", "Tides", "Georgia"},  // the body sample has no text
        {"OK\nGeorgia" + sep("12") + sep(), "", "This subject", "Georgia"},                // the row of an empty document
        {"OK\n" + sep("12") + sep("no font") + "\nGeorgia" + sep("none"), "tea", "Tea", "Helvetica"},  // nothing usable: Helvetica 12
        {"OK", "tea", "Tea", "Helvetica"},
        {"OK\r\nGeorgia" + sep("14") + sep("Trimmed") + "\r\n", "", "Trimmed", "Georgia"},  // line breaks around the rows go
        {"Georgia" + sep("14") + sep("Not OK"), "", "Not OK", "Georgia"},                // a reply without "OK" is read whole
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        reply(c.rows);
        const auto plan = planOf(compose({{"topic", c.topic}}));
        const auto payload = JSONBox::decode<WritingPayload>(plan.payload);
        // Must hold before the blocks are indexed below, as reading past the end of a vector is
        // undefined.
        ASSERT_EQ(payload.blocks.size(), 4u);
        EXPECT_EQ(payload.blocks[0].text, c.title);
        // The last block is a paragraph, so its font shows the body type, where the first block
        // would show the title's.
        EXPECT_EQ(payload.blocks[3].font, c.font);
        EXPECT_EQ(plan.title, "4 paragraphs, in the type already in this document.");
    }
}

// Each failure has its own sentence, from an unsupported application to a script that breaks off.
TEST_F(ComposeTest, FailsWithoutADocumentToReadTheTypeFrom) {
    EXPECT_EQ(failureSentence(composePreview({}, contextOf("com.example.Notes", "Notes"), fakes.hosts)),
              "Open the document in Pages or TextEdit, then ask again.");
    // Installed but not started: the application is known, yet there is no document to read, and
    // no script may be sent.
    install(pages);
    EXPECT_EQ(failureSentence(compose({}, pages)), "Pages isn't running.");
    EXPECT_TRUE(fakes.scripts.calls().empty());

    start(pages);
    struct Case { std::optional<std::string> reply; std::string failure; };
    // An "ERR" reply carries its reason on the next line; without one a general sentence is used.
    // No reply stands for a script that fails, whose message is passed on as it came.
    const Case cases[] = {
        {"ERR\nOpen a document first.", "Open a document first."},
        {"ERR\nThis Pages document has no body text.", "This Pages document has no body text."},
        {"ERR", "Pages didn't return the document."},
        {std::nullopt, "Pages got an error: Connection is invalid."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        if (c.reply) reply(*c.reply);
        else failScript("Pages got an error: Connection is invalid.");
        EXPECT_EQ(failureSentence(compose({}, pages)), c.failure);
    }
}

}  // namespace
}  // namespace kestrune
