/*
 * Checks that the writing adapter sends each tool to its own preview and carries one insertion
 * from plan to undo. Previews that need the document first send reading scripts, whose queued
 * replies determine the plan's title. Applying asks for the open document, inserts the blocks and
 * keeps what the insertion reports, which the undo script then needs. The replies must be queued
 * in the order in which those scripts are sent.
 */
#include "core/adapters/writing/writing_adapter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/adapters/writing/writing_compose.h"
#include "core/adapters/writing/writing_insertion.h"
#include "core/adapters/writing/writing_scripts.h"
#include "core/adapters/writing/writing_style.h"
#include "core/adapters/writing/writing_test_support.h"
#include "core/model/intent.h"

namespace kestrune {
namespace {

using namespace WritingAdapter;

TEST(WritingAdapterTest, TakesItsRowOfTheSkillRegistry) {
    const ApplicationAdapter& row = registration();
    EXPECT_EQ(row.adapterID, adapterID);
    EXPECT_EQ(row.bundleIDs, (std::vector<std::string>{"com.apple.iWork.Pages", "com.apple.TextEdit"}));
    EXPECT_EQ(row.skillIDs, (std::vector<std::string>{"writing.compose", "writing.fill", "writing.write", "writing.styleShare",
                                                      "writing.styleNames", "writing.edit"}));
    // Ties the registry to the application lookup: an identifier listed there but unknown to
    // `resolve` would route a document to an adapter that can't handle it.
    for (const auto& bundleID : row.bundleIDs) EXPECT_TRUE(WritingApp::resolve(bundleID, ""));
}

TEST_F(WritingTest, RoutesPreviewsByTool) {
    start(textEdit);
    const auto context = contextOf(textEdit);
    // The blank line separates the two paragraphs, hence "Add 2 paragraphs."
    EXPECT_EQ(planOf(preview({"writing.fill", {{"text", "One\n\nTwo"}}, ""}, context, hosts)).title, "Add 2 paragraphs.");
    // The leading 20 is taken as the size, not as text, and the title names it once for both
    // lines.
    EXPECT_EQ(planOf(preview({"writing.write", {{"lines", "20 One\nTwo"}}, ""}, context, hosts)).title, "2 lines at 20.");
    // These two tools work from their arguments alone, so the document isn't read.
    EXPECT_TRUE(fakes.scripts.calls().empty());
    // Compose, and any tool the adapter does not know, read the document's type for a draft.
    for (const std::string tool : {"writing.compose", "writing.draft", ""}) {
        SCOPED_TRACE(tool);
        reply("OK\nGeorgia" + sep("12") + sep("Tides"));
        EXPECT_EQ(planOf(preview({tool, {{"topic", "the sea"}}, ""}, context, hosts)).title,
                  "4 paragraphs, in the type already in this document.");
    }
    // One reading script for each of the three tools in the loop.
    EXPECT_EQ(fakes.scripts.calls().size(), 3u);
    EXPECT_EQ(fakes.scripts.calls().back().script, sent(sampleScript(textEdit), 30));
    // The restyling skills go to their own previews, never to a draft.
    reply("OK\n10\nGeorgia" + sep("12") + sep("10"));
    EXPECT_EQ(planOf(preview({"writing.styleShare", {{"style", "bold"}, {"percent", "100"}}, ""}, context, hosts)).title,
              "Make all of the text bold.");
    EXPECT_EQ(fakes.scripts.calls().back().script, sent(styleMeasureScript(textEdit), 30));
    // Finding names takes two replies: first the text to search, then the measurement that the
    // styling tools share.
    reply("OK" + sep("Georgia") + sep("12") + sep("Ada Lovelace wrote to Charles Babbage."));
    reply("OK\n37\nGeorgia" + sep("12") + sep("37"));
    EXPECT_EQ(planOf(preview({"writing.styleNames", {{"style", "bold"}}, ""}, context, hosts)).title, "Bold 2 names.");
    reply("OK" + sep("Georgia") + sep("12") + sep("Ada Lovelace wrote to Charles Babbage."));
    reply("OK\n37\nGeorgia" + sep("12") + sep("37"));
    // No style is given in the arguments, and the result is italic, which makes it the default
    // here.
    EXPECT_EQ(planOf(preview({"writing.edit", {{"phrases", "wrote"}}, ""}, context, hosts)).title, "Italic 1 passage.");
    // Three reads for the drafts, one for the share, and two each for the names and the passages:
    // 3 + 1 + 2 + 2 = 8.
    EXPECT_EQ(fakes.scripts.calls().size(), 8u);
}

// Runs a plan and its undo against the same queue of replies, so a script too many or out of order
// would take the wrong reply.
TEST_F(WritingTest, AppliesAndUndoesInsertions) {
    start(pages);
    const std::vector<WritingBlock> blocks = {{"Hello", "Helvetica", 12, ""}};
    reply("OK");
    // The last three lines, 4, false and 5, describe the insertion and come back as the arguments
    // of the undo script below.
    reply("OK\n1\n4\nfalse\n5");
    const ActionPlan plan{"Add 1 paragraph.", "Helvetica 12", "Hello", Risk::document, "writing", "compose",
                          JSONBox::encode(WritingPayload{"com.apple.iWork.Pages", blocks}), 1};
    const auto applied = successOf(apply(plan, contextOf(pages), hosts));
    EXPECT_EQ(applied.title, "1 paragraph written in this document's type");
    // Stops the test here if there is no record, because the next step dereferences it.
    ASSERT_TRUE(applied.undo);
    reply("OK");
    EXPECT_EQ(successOf(undo(*applied.undo, contextOf(pages), hosts)).title, "Undone");
    expectScripts({{openDocumentScript(pages), 20},
                   {insertScript(pages, blocks), 60},
                   {undoScript(pages, {"com.apple.iWork.Pages", 4, false, 5}), 30}});
}

}  // namespace
}  // namespace kestrune
