/*
 * Turns text written by a model into a plan that adds paragraphs to Pages or TextEdit, and checks
 * each stage of that. paragraphs splits plain text, and styledLines reads size, colour and style
 * words off the front of each line. fillPreview and writePreview build blocks from those results
 * and put them, with the chosen application's identifier, into a JSON payload beside the title,
 * detail and preview. No script runs while a plan is made, so the document stays unread. Input
 * without any text gives a failure sentence instead of an empty plan.
 */
#include "core/adapters/writing/writing_fill.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/adapters/writing/writing_payloads.h"
#include "core/adapters/writing/writing_test_support.h"

namespace kestrune {
namespace WritingAdapter {

// googletest finds this through argument-dependent lookup, so it must stand in the namespace of
// StyledLine and not in the anonymous one below. Without it a failed comparison would print the
// lines in a form that is hard to read.
void PrintTo(const StyledLine& line, std::ostream* out) {
    *out << "{" << testing::PrintToString(line.text) << ", " << line.size << ", " << line.color << ", " << line.style << "}";
}

}  // namespace WritingAdapter
namespace {

using namespace WritingAdapter;

TEST(WritingFillTest, SplitsParagraphs) {
    struct Case { std::string text; std::vector<std::string> paragraphs; };
    // Line endings have to be made uniform before blank lines are looked for: \r\r splits like
    // \n\n, and a \r\n kept inside a paragraph comes out as \n. A run of blank lines splits once.
    // Pieces that are empty after trimming are dropped, so blank input gives an empty list, not
    // one empty paragraph.
    const Case cases[] = {
        {"First line\nstill first\n\nSecond", {"First line\nstill first", "Second"}},  // blank lines split; single breaks stay
        {"One\nTwo\n  Three  ", {"One", "Two", "Three"}},                             // no blank line: every line
        {"One\r\n\r\nTwo\r\nmore", {"One", "Two\nmore"}},                              // Windows line endings split alike
        {"One\r\rTwo", {"One", "Two"}},
        {"\n\n\nOne\n\n\n\nTwo\n\n", {"One", "Two"}},
        {"  \n \t\n", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(paragraphs(c.text), c.paragraphs);
    }
}

TEST(WritingFillTest, ReadsSizeColourAndStyleWordsBeforeTheText) {
    struct Case { std::string text; std::vector<StyledLine> lines; };
    // Words are taken from the front as long as another word follows. In "12 14 last size wins",
    // 12 sets the size, 14 replaces it, and "last" is no size, colour or style, so the text starts
    // there. A line without such words gets size 12 and an empty colour and style. Style words
    // come out as Bold or Italic in whatever case they were written, which matters because
    // styledFontName compares exactly and would read "bold" as italic.
    const Case cases[] = {
        {"24pt red bold Hello world", {{"Hello world", 24, "red", "Bold"}}},
        {"Italic 18 GREY   Quiet\tnote", {{"Quiet note", 18, "gray", "Italic"}}},  // any order and case; grey is gray
        {"24pt", {{"24pt", 12, "", ""}}},                  // a size word needs a word after it
        {"red", {{"red", 12, "", ""}}},
        {"bold red", {{"red", 12, "", "Bold"}}},           // the last word is always text
        {"500 miles", {{"500 miles", 12, "", ""}}},        // beyond 400 points
        {"0.5 cup", {{"0.5 cup", 12, "", ""}}},            // below 1 point
        {"pt12 thing", {{"pt12 thing", 12, "", ""}}},       // "pt" only at the end
        {"12.5PT notes", {{"notes", 12.5, "", ""}}},
        {"400 big", {{"big", 400, "", ""}}},
        {"12 14 last size wins", {{"last size wins", 14, "", ""}}},
        {"magenta text", {{"magenta text", 12, "", ""}}},
        {"One\r\n\r\n30 Two\rblue three", {{"One", 12, "", ""}, {"Two", 30, "", ""}, {"three", 12, "blue", ""}}},  // one line each
        {"   \n\t\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(styledLines(c.text), c.lines);
    }
}

TEST_F(WritingTest, FillProposesHelveticaParagraphs) {
    start(pages);
    // One character more than the preview holds: the preview becomes 180 letters and an ellipsis,
    // while the payload below still carries all 181.
    const std::string first(181, 'a');
    const auto plan = planOf(fillPreview({{"text", first + "\n\nSecond\nline"}}, contextOf(pages), fakes.hosts));
    EXPECT_EQ(plan.title, "Add 2 paragraphs.");
    EXPECT_EQ(plan.detail, "Helvetica 12");
    EXPECT_EQ(plan.preview, std::string(180, 'a') + "\u2026");
    EXPECT_EQ(plan.risk, Risk::document);
    EXPECT_EQ(plan.adapter, "writing");
    EXPECT_EQ(plan.action, "compose");
    // Equals the number of blocks in the payload. applyInsertion later compares it with the number
    // of paragraphs the script says it added.
    EXPECT_EQ(plan.expectedCount, 2);
    EXPECT_EQ(JSONBox::decode<WritingPayload>(plan.payload),
              (WritingPayload{"com.apple.iWork.Pages", {{first, "Helvetica", 12, ""}, {"Second\nline", "Helvetica", 12, ""}}}));
    EXPECT_TRUE(fakes.scripts.calls().empty());  // the document is not read

    // The other side of the limit: at exactly 180 characters nothing is cut and no ellipsis
    // appears.
    EXPECT_EQ(planOf(fillPreview({{"text", std::string(180, 'b')}}, contextOf(pages), fakes.hosts)).preview, std::string(180, 'b'));
    EXPECT_EQ(failureSentence(fillPreview({{"text", "\n \n"}}, contextOf(pages), fakes.hosts)), "The model didn't write any text.");
    EXPECT_EQ(failureSentence(fillPreview({}, contextOf(pages), fakes.hosts)), "The model didn't write any text.");
}

TEST_F(WritingTest, FillAndWriteChooseTheNamedThenTheFrontApplicationThenTextEdit) {
    // Only Pages runs, which is why the plans for TextEdit are titled "Open TextEdit and add" and
    // those for Pages just "Add".
    start(pages);
    struct Case { std::string app; HostContext context; std::string bundleID; std::string title; };
    // The app argument is matched loosely: "pages" and "Text Edit" both find their application.
    // "Notes" finds none, and since Finder in the context is no writing application either,
    // TextEdit is the last resort. In the last case the context's name outweighs its identifier.
    const Case cases[] = {
        {"", contextOf(pages), "com.apple.iWork.Pages", "Add 1 paragraph."},
        {"TextEdit", contextOf(pages), "com.apple.TextEdit", "Open TextEdit and add 1 paragraph."},  // the named one wins
        {"Text Edit", contextOf(pages), "com.apple.TextEdit", "Open TextEdit and add 1 paragraph."},
        {"pages", contextOf("com.apple.finder", "Finder"), "com.apple.iWork.Pages", "Add 1 paragraph."},
        {"Notes", contextOf("com.apple.finder", "Finder"), "com.apple.TextEdit", "Open TextEdit and add 1 paragraph."},
        {"", contextOf("com.apple.iWork.Pages", "TextEdit"), "com.apple.TextEdit", "Open TextEdit and add 1 paragraph."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.app + " / " + c.context.appName);
        const auto fill = planOf(fillPreview({{"app", c.app}, {"text", "Hello"}}, c.context, fakes.hosts));
        EXPECT_EQ(fill.title, c.title);
        EXPECT_EQ(JSONBox::decode<WritingPayload>(fill.payload).bundleID, c.bundleID);
        const auto write = planOf(writePreview({{"app", c.app}, {"lines", "Hello"}}, c.context, hosts));
        EXPECT_EQ(JSONBox::decode<WritingPayload>(write.payload).bundleID, c.bundleID);
    }
    EXPECT_TRUE(fakes.scripts.calls().empty());
}

TEST_F(WritingTest, WriteProposesStyledLinesInHelveticasFaces) {
    // The two faces follow no common pattern, Bold but Oblique, so the payload proves that the
    // names come from the font styler and aren't made by appending the style word.
    fonts.face("Helvetica", FontStyle::bold, "Helvetica-Bold");
    fonts.face("Helvetica", FontStyle::italic, "Helvetica-Oblique");
    fonts.face("Helvetica", FontStyle::regular, "Helvetica");
    // The sizes are 12, 18, 30 and 9, and the title gives the largest. The blank line isn't
    // counted, so there are four lines.
    const auto plan = planOf(writePreview({{"lines", "12 Plain\n18 bold blue Strong\n30pt italic Big\n\n9 small"}}, contextOf(textEdit), hosts));
    EXPECT_EQ(plan.title, "4 lines at 30.");
    EXPECT_EQ(plan.detail, "Plain\nStrong\nBig\nsmall");
    EXPECT_EQ(plan.preview, plan.detail);
    EXPECT_EQ(plan.risk, Risk::document);
    EXPECT_EQ(plan.action, "compose");
    EXPECT_EQ(plan.expectedCount, 4);
    EXPECT_EQ(JSONBox::decode<WritingPayload>(plan.payload), (WritingPayload{"com.apple.TextEdit",
                                                                             {{"Plain", "Helvetica", 12, ""},
                                                                              {"Strong", "Helvetica-Bold", 18, "blue"},
                                                                              {"Big", "Helvetica-Oblique", 30, ""},
                                                                              {"small", "Helvetica", 9, ""}}}));

    std::string many;
    // Two lines more than the detail shows, while the title still counts all ten. The size keeps
    // its fraction in the title, whereas a whole size such as 30 is printed without a decimal
    // point.
    for (int line = 1; line <= 10; ++line) many += "12.5 Line " + std::to_string(line) + "\n";
    const auto ten = planOf(writePreview({{"lines", many}}, contextOf(textEdit), hosts));
    EXPECT_EQ(ten.title, "10 lines at 12.5.");
    EXPECT_EQ(ten.detail, "Line 1\nLine 2\nLine 3\nLine 4\nLine 5\nLine 6\nLine 7\nLine 8");  // the first eight
    EXPECT_EQ(planOf(writePreview({{"lines", "Alone"}}, contextOf(textEdit), hosts)).title, "1 line at 12.");
    EXPECT_EQ(failureSentence(writePreview({{"lines", " \n"}}, contextOf(textEdit), hosts)), "The model didn't write any lines.");
    EXPECT_EQ(failureSentence(writePreview({}, contextOf(textEdit), hosts)), "The model didn't write any lines.");
}

}  // namespace
}  // namespace kestrune
