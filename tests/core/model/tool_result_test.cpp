/*
 * Checks the plain-text block that reports a tool's outcome, and the test that recognises a failed
 * one. report() puts the status line first, then output, error and state, leaving out empty
 * sections. failed() looks only at how the text begins, so it relies on report() keeping the
 * status in front.
 */
#include "core/model/tool_result.h"

#include "fakes/repeated_text.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(ToolResultTest, BuildsTheSectionsThatHaveSomethingToSay) {
    struct Case { bool ok; std::string output, error; std::optional<std::string> state; std::string block; };
    // The state starts on a line of its own after "state:", whereas output and error follow their
    // label on the same line.
    const Case cases[] = {
        {true, "", "", std::nullopt, "status: ok"},
        {false, "", "", std::nullopt, "status: error"},
        {true, "", "", "", "status: ok"},  // an empty state gives no "state:" line
        {true, "42", "", std::nullopt, "status: ok\noutput: 42"},
        {false, "", "First line.\nSecond line.", std::nullopt, "status: error\nerror: First line.\nSecond line."},
        {false, "partial", "It stopped.", "front: Pages\n  page 2", "status: error\noutput: partial\nerror: It stopped.\nstate:\nfront: Pages\n  page 2"},
        {true, "a\\b \"q\"", "", std::nullopt, "status: ok\noutput: a\\b \"q\""},  // nothing is escaped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block);
        EXPECT_EQ(Runtime::report(c.ok, c.output, c.error, c.state), c.block);
    }
}

TEST(ToolResultTest, CutsOutputAndErrorAtSixThousandCharactersButNeverTheState) {
    const auto ascii = repeated("x", 6000);
    EXPECT_EQ(Runtime::report(true, ascii, ""), "status: ok\noutput: " + ascii);
    // One character over the limit: 6000 are kept and the ellipsis comes on top of them.
    EXPECT_EQ(Runtime::report(true, ascii + "y", ""), "status: ok\noutput: " + ascii + "…");
    EXPECT_EQ(Runtime::report(false, "", ascii + "yz"), "status: error\nerror: " + ascii + "…");

    // Counted in user-perceived characters: "e" with a combining accent is one, and is never split.
    const auto accented = repeated("e\u0301", 6000);
    EXPECT_EQ(Runtime::report(true, accented, ""), "status: ok\noutput: " + accented);
    EXPECT_EQ(Runtime::report(true, accented + "日本", ""), "status: ok\noutput: " + accented + "…");

    // Well over the 6000 limit, yet expected whole and without an ellipsis.
    const auto state = repeated("s", 9000);
    EXPECT_EQ(Runtime::report(true, "", "", state), "status: ok\nstate:\n" + state);
}

TEST(ToolResultTest, FailedTellsAnErrorBlockByItsFirstLine) {
    struct Case { std::string_view text; bool failed; };
    const Case cases[] = {
        {"status: error", true},
        {"status: error\nerror: No.", true},
        {"status: errors of every kind", true},  // the test is on the beginning only
        {"status: ok", false},
        {"status: ok\nerror: status: error", false},
        {" status: error", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Runtime::failed(c.text), c.failed);
    }
    // Ties the two functions together: the status decides, so the same error text counts as a
    // failure only when ok is false.
    EXPECT_TRUE(Runtime::failed(Runtime::report(false, "", "x")));
    EXPECT_FALSE(Runtime::failed(Runtime::report(true, "", "x")));
}

}  // namespace
}  // namespace kestrune
