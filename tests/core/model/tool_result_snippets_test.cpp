#include "core/model/tool_result_snippets.h"

#include "platform/text.h"

#include "fakes/repeated_text.h"

#include <string>

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(SnippetsTest, CutsTheExcerptAtCharactersAroundTheMatch) {
    // "é" written decomposed is one character of three bytes: the bounds count characters.
    const std::string before = repeated("e\u0301", 300), after = repeated("ü", 400);
    const auto excerpt = Runtime::snippets(before + "Point Size" + after, "point size");
    EXPECT_EQ(excerpt, repeated("e\u0301", 220) + "Point Size" + repeated("ü", 280));

    // Near the text's ends the excerpt stops there; white space runs become one space, then trimmed.
    EXPECT_EQ(Runtime::snippets("  \n\tthe  FONT\n\n of\tthis   ", "font"), "the FONT of this");
}

TEST(SnippetsTest, KeepsEightDifferentExcerptsInTheOrderFound) {
    std::string text;
    for (int i = 0; i < 20; ++i) text += "entry " + std::to_string(i) + " names the label here " + repeated("x", 600) + "\n";
    const auto excerpts = Text::split(Runtime::snippets(text, "LABEL"), "\n\n");
    ASSERT_EQ(excerpts.size(), 8u);
    for (std::size_t i = 0; i < excerpts.size(); ++i)
        EXPECT_NE(excerpts[i].find("entry " + std::to_string(i) + " names"), std::string::npos) << excerpts[i];

    // In a short text every match gives the whole text, which is kept once.
    EXPECT_EQ(Runtime::snippets("color, color and color", "Color"), "color, color and color");
}

TEST(SnippetsTest, AnswersNothingForAShortTopicOrNoMatch) {
    struct Case { std::string_view text, topic; };
    const Case cases[] = {
        {"a b c a", "a"},          // one letter
        {"a b c a", "  a \n"},     // one letter once trimmed
        {"a b c", ""},
        {"font size", "colour"},
        {"", "font"},
        {"axb", "a.b"},            // the topic is taken literally, never as a pattern
    };
    for (const auto& c : cases) EXPECT_EQ(Runtime::snippets(c.text, c.topic), "") << c.topic;
    EXPECT_EQ(Runtime::snippets("x (a.b\\E) y", "(a.b\\E)"), "x (a.b\\E) y");
}

}  // namespace
}  // namespace kestrune
