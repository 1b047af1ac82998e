/*
 * Follows a caption size change from the first read to the undo. The read script's rows are parsed
 * into items, preview packs the items and the target size into a plan, and apply turns that
 * payload into a change script. The rows which that script returns become the undo record, and the
 * restore script is built from them. Story and paragraph numbers are the only link between these
 * steps, so the read has to count exactly as the change looks paragraphs up.
 */
#include "core/indesign/indesign_captions.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/indesign/indesign_adapter.h"
#include "core/indesign/indesign_scripts.h"
#include "core/indesign/indesign_test_support.h"
#include "core/model/intent.h"
#include "platform/text.h"

namespace kestrune {
namespace {

using namespace InDesignAdapter;

// A caption row as the read writes it: story, paragraph, size and style.
std::string row(std::string_view story, std::string_view paragraph, std::string_view size, std::string_view style) {
    // sep puts the separator in front of its argument, so the first field is written bare. All
    // fields are text, which lets the cases pass sizes and places that are not numbers.
    return std::string(story) + sep(paragraph) + sep(size) + sep(style);
}

// A row counts only if its story, paragraph and size each parse as a whole field; a leading space
// or a 1.0 for a story drops it. A bad row is skipped by itself and the rows around it are kept.
// Values such as nan and inf are dropped too, although many number parsers accept them.
TEST(InDesignCaptionsTest, ReadsCaptionRowsAndSkipsTheOnesThatDoNotParse) {
    struct Case { std::string text; std::vector<CaptionItem> items; };
    const Case cases[] = {
        {row("1", "2", "9.0", "Photo Caption") + "\n" + row("3", "14", "7.5", "CAPTIONS"),
         {{1, 2, 9, "Photo Caption"}, {3, 14, 7.5, "CAPTIONS"}}},
        {row("1", "2", "9", "Caption") + sep("extra") + sep(), {{1, 2, 9, "Caption"}}},  // fields after the fourth
        {row("1", "2", "9", ""), {{1, 2, 9, ""}}},                                        // an empty style still names the row
        {row("1", "2", "nine", "Caption"), {}},
        {row("1", "2", "9,5", "Caption"), {}},                                            // a size InDesign wrote with a comma
        {row("1", "2", "nan", "Caption") + "\n" + row("1", "3", "inf", "Caption"), {}},   // no size a plan could carry
        {"1" + sep("2") + sep("9"), {}},                                                  // three fields
        {row("1.0", "2", "9", "Caption"), {}},
        {row("one", "2", "9", "Caption"), {}},
        {row("", "2", "9", "Caption"), {}},
        {row("1", "", "9", "Caption"), {}},
        {row("1", " 2", "9", "Caption"), {}},
        {"\n\n" + row("1", "2", "9", "A") + "\nnoise\n" + row("x", "2", "9", "B") + "\n" + row("2", "5", "12", "C") + "\n",
         {{1, 2, 9, "A"}, {2, 5, 12, "C"}}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(captionItems(c.text), c.items);
    }
    // Repeats are dropped and the order of first appearance is kept; a sorted result would start
    // with a.
    EXPECT_EQ(unique({"b", "a", "b", "c", "a"}), (std::vector<std::string>{"b", "a", "c"}));
}

TEST(InDesignCaptionsTest, ReadsCaptionParagraphsInAnyCaseWhoseSizeDiffers) {
    const auto script = captionScript(8);
    // Each story and each paragraph is counted from 1 before it is looked at, so a row's places
    // are those the change finds it at.
    const std::string inOrder[] = {
        "\tset storyIndex to 0\n",
        "\t\tset storyIndex to storyIndex + 1\n\t\tset paragraphIndex to 0\n\t\trepeat with p in paragraphs of s\n"
        "\t\t\tset paragraphIndex to paragraphIndex + 1\n",
        "\t\t\tignoring case\n\t\t\t\tset selected to styleName contains \"caption\"\n\t\t\tend ignoring\n",
        // A paragraph whose size cannot be read is passed over; one at the target gives no row.
        "\t\t\t\ttry\n\t\t\t\t\tset currentSize to point size of p\n"
        "\t\t\t\t\tif currentSize is not 8.0 then set payload to payload & linefeed & (storyIndex as string) & sep & "
        "(paragraphIndex as string) & sep & (currentSize as string) & sep & styleName\n\t\t\t\tend try\n",
        "\treturn payload\n",
    };
    // Each search starts where the last piece was found, so the pieces must appear in this order
    // and not merely somewhere in the script.
    std::size_t at = 0;
    for (const auto& piece : inOrder) {
        at = script.find(piece, at);
        ASSERT_NE(at, std::string::npos) << piece;
    }
    // The target is written into the comparison itself, 8 as 8.0 and 9.5 as it stands, so
    // paragraphs already at that size never reach the plan.
    EXPECT_NE(captionScript(9.5).find("if currentSize is not 9.5 then"), std::string::npos);
}

TEST_F(InDesignTest, ProposesCaptionSizesFromTheRead) {
    start();
    std::string fifteen = "OK";
    std::vector<std::string> styles;
    // Fifteen rows with fifteen different styles go past the preview's limit: the first 12 names
    // are listed and the remaining 15 - 12 = 3 are only counted.
    for (int index = 1; index <= 15; ++index) {
        fifteen += "\n" + row("1", std::to_string(index), "9", "Caption " + std::to_string(index));
        if (index <= 12) styles.push_back("Caption " + std::to_string(index));
    }
    const std::string twelve = Text::join(styles, ", ");
    struct Case { std::map<std::string, std::string> arguments; std::string reply; std::string title, detail, preview; };
    // The detail names the old size only when all rows share it: 9, 9.0 and 7.5 give "Current
    // size", while three rows of 9 give "9 pt". A missing size and one that is not a number, such
    // as abc, both fall back to 8.
    const Case cases[] = {
        {{}, "OK\n" + row("1", "2", "9", "Caption") + "\n" + row("1", "5", "9.0", "Photo Caption") + "\n" + row("2", "1", "7.5", "Caption"),
         "I found 3 captions.", "3 text changes\nCurrent size → 8 pt", "Caption, Photo Caption"},
        {{{"size", "8"}}, "OK\n" + row("1", "2", "9", "Caption") + "\n" + row("1", "3", "9", "Caption") + "\n" + row("4", "1", "9", "Caption"),
         "I found 3 captions.", "3 text changes\n9 pt → 8 pt", "Caption"},
        {{{"size", "9.5"}}, "OK\n" + row("3", "7", "10", "figcaption"), "I found 1 caption.", "1 text change\n10 pt → 9.5 pt", "figcaption"},
        {{{"size", "abc"}}, fifteen, "I found 15 captions.", "15 text changes\n9 pt → 8 pt", twelve + ", and 3 more"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title + " " + c.preview);
        reply(c.reply);
        const auto plan = planOf(preview({"indesign.captions", c.arguments, ""}, context(), hosts));
        EXPECT_EQ(plan.title, c.title);
        EXPECT_EQ(plan.detail, c.detail);
        EXPECT_EQ(plan.preview, c.preview);
        EXPECT_EQ(plan.risk, Risk::document);
        EXPECT_EQ(plan.adapter, "indesign");
        EXPECT_EQ(plan.action, "captions");
        // Caption plans carry no expected count; the number of captions is told in the title and
        // detail.
        EXPECT_EQ(plan.expectedCount, std::nullopt);
        // Dropping the two letters of OK leaves a line break and the rows, and the parser skips
        // the blank first line. The payload must hold every item, including those whose style the
        // preview only counts.
        EXPECT_EQ(JSONBox::decode<CaptionPayload>(plan.payload).items, captionItems(c.reply.substr(2)));
    }
    reply("OK\n" + row("1", "2", "9", "Caption"));
    // The requested size has to travel in the payload, because apply sees only the plan and not
    // the arguments.
    EXPECT_EQ(payloadOf<CaptionPayload>(preview({"indesign.captions", {{"size", "9.5"}}, ""}, context(), hosts)).size, 9.5);

    // Nothing left to change, or nothing that parses, answers; so does a failed read, as a failure.
    reply("OK\n");
    EXPECT_EQ(preview({"indesign.captions", {{"size", "9.5"}}, ""}, context(), hosts),
              Turn::answer("No captions need to become 9.5 pt.", "Kestrune looked for paragraph styles with “caption” in the name."));
    // The only row has no readable size, so it is dropped and the answer is the same as for an
    // empty read, not a failure.
    reply("OK\n" + row("1", "2", "big", "Caption"));
    EXPECT_EQ(preview({"indesign.captions", {}, ""}, context(), hosts).headline(), "No captions need to become 8 pt.");
    reply("ERR\nNo document is open.");
    EXPECT_EQ(preview({"indesign.captions", {}, ""}, context(), hosts), Turn::failure("No document is open."));
    expectScripts({{captionScript(8), 90},
                   {captionScript(8), 90},
                   {captionScript(9.5), 90},
                   {captionScript(8), 90},
                   {captionScript(9.5), 90},
                   {captionScript(9.5), 90},
                   {captionScript(8), 90},
                   {captionScript(8), 90}});
}

TEST(InDesignCaptionsTest, ChangesAndRestoresEachParagraphInItsOwnTryBlock) {
    // One old size is whole and one is fractional, to check both spellings in the rows: 9 becomes
    // 9.0 and 7.25 stays. The style name is left out, since neither script needs it.
    const CaptionPayload payload{9.5, {{1, 2, 9, "Caption"}, {3, 14, 7.25, "Photo Caption"}}};
    // Both scripts open with these steps, which split a row into its numbers and find the
    // paragraph by place. If paragraphs were added or removed before it since the read, the same
    // numbers would point at another one.
    const std::string prelude = "set storyIndex to item 1 of parts as integer\n"
                                "set paragraphIndex to item 2 of parts as integer\n"
                                "set oldSize to item 3 of parts as real\n"
                                "set p to paragraph paragraphIndex of story storyIndex of doc\n";
    const auto change = captionApplyScript(payload);
    // The change runs in the same row loop as the restores. The old size it returns comes from the
    // plan's row and is not read again from the document, so an undo goes back to the size seen at
    // preview.
    EXPECT_EQ(change, rangeUndo({"1" + sep("2") + sep("9.0"), "3" + sep("14") + sep("7.25")},
                                prelude + "set point size of p to 9.5\n"
                                          "set end of undoRows to (storyIndex as string) & sep & (paragraphIndex as string) & sep & "
                                          "(oldSize as string)\n"
                                          "set changed to changed + 1\n"));
    // A whole target size is written with a decimal, as 8.0, like the sizes in the rows.
    EXPECT_NE(captionApplyScript({8, {{1, 1, 9, "Caption"}}}).find("set point size of p to 8.0\n"), std::string::npos);
    const std::vector<std::string> rows = {"1" + sep("2") + sep("9.0"), "3" + sep("14") + sep("7.25")};
    const auto restore = captionUndoScript(rows);
    // The restore differs only in its last steps: it sets the size from the row and keeps no rows,
    // so an undo leaves nothing to undo in turn.
    EXPECT_EQ(restore, rangeUndo(rows, prelude + "set point size of p to oldSize\nset changed to changed + 1\n"));
    // A paragraph that has gone stops neither script: each one's step is guarded, so the rest still
    // change or come back.
    EXPECT_TRUE(guardedTogether(change, {"set p to paragraph paragraphIndex", "set point size of p to 9.5", "set end of undoRows",
                                         "set changed to changed + 1"}));
    EXPECT_TRUE(guardedTogether(restore, {"set p to paragraph paragraphIndex", "set point size of p to oldSize", "set changed to changed + 1"}));
}

TEST_F(InDesignTest, AppliesAndUndoesCaptionSizes) {
    start();
    reply("OK\n" + row("1", "2", "9", "Caption") + "\n" + row("2", "4", "7.5", "Caption"));
    const auto plan = planOf(preview({"indesign.captions", {{"size", "9.5"}}, ""}, context(), hosts));
    const auto payload = JSONBox::decode<CaptionPayload>(plan.payload);
    EXPECT_EQ(payload, (CaptionPayload{9.5, {{1, 2, 9, "Caption"}, {2, 4, 7.5, "Caption"}}}));

    // One paragraph landed: its row is the undo.
    reply("OK\n1\n1" + sep("2") + sep("9.0"));
    // The plan goes in just as preview made it. It names two captions but the reply reports one,
    // so the title counts 1 and the record holds one row; the caption that did not change is left
    // out of the undo.
    const auto applied = apply(plan, hosts);
    EXPECT_EQ(successOf(applied).title, "1 caption set to 9.5 pt");
    ASSERT_TRUE(successOf(applied).undo);
    EXPECT_EQ(successOf(applied).undo->action, "captions");
    // The summary is the plan's title, so it still says 2 although only one caption changed.
    EXPECT_EQ(successOf(applied).undo->summary, "I found 2 captions.");
    const auto rows = undoRowsOf(applied);
    EXPECT_EQ(rows, std::vector<std::string>{"1" + sep("2") + sep("9.0")});

    reply("OK\n1\n");
    EXPECT_EQ(undo(*successOf(applied).undo, hosts), Turn::success("Undone", "I found 2 captions."));
    reply("ERR\nInDesign got an error: Can't get paragraph 2 of story 1.");
    // The same record can be used again after a successful undo; each call runs the restore script
    // and reports what that run replied.
    EXPECT_EQ(undo(*successOf(applied).undo, hosts), Turn::failure("InDesign got an error: Can't get paragraph 2 of story 1."));
    reply("OK\n2\n1" + sep("2") + sep("9.0") + "\n2" + sep("4") + sep("7.5"));
    EXPECT_EQ(successOf(apply(planFor("captions", JSONBox::encode(CaptionPayload{8, payload.items})), hosts)).title, "2 captions set to 8 pt");

    // The item lacks its style, and one incomplete item makes the whole payload unreadable even
    // though the change script would not use the style. Neither this plan nor the empty one below
    // adds a script to the list.
    EXPECT_EQ(apply(planFor("captions", R"({"size":8,"items":[{"story":1,"paragraph":2,"size":9}]})"), hosts),
              Turn::failure("The plan is unreadable."));
    EXPECT_EQ(apply(planFor("captions", ""), hosts), Turn::failure("The plan is unreadable."));
    expectScripts({{captionScript(9.5), 90},
                   {captionApplyScript(payload), 120},
                   {captionUndoScript(rows), 90},
                   {captionUndoScript(rows), 90},
                   {captionApplyScript({8, payload.items}), 120}});
}

}  // namespace
}  // namespace kestrune
