/*
 * Checks how ContextUsage::measure divides a planning request into sections with token counts, and
 * how the total becomes a percentage or a short label. Literal cases pin tokensIn first; the
 * measuring tests then use it on the text they expect in a section, so they check which text is
 * counted and seldom a fixed number. measure takes the context, request, note, page, fast flag,
 * controls flag and limit in that order. Session text in the context is split between two
 * sections, and the system prompt is counted without it.
 */
#include "core/planning/tool_loop/context_usage.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/model/chat_engine.h"
#include "core/planning/tool_loop/prompt.h"
#include "fakes/repeated_text.h"
#include "fakes/temp_data_home.h"

namespace kestrune {
namespace {

// This sentence stays in the conversation once the "Earlier:" lines have moved out, so its length
// is part of the counts expected below. A copy of another length would shift them.
constexpr std::string_view sessionClosing =
    "When they say the same, the others, or refer to what just happened, continue that intent in this document. A "
    "note from another document is included only when they name that document. Keep the facts from these lines, such "
    "as names, sizes, and folders.";

std::vector<std::string> titles(const ContextUsage& usage) {
    std::vector<std::string> out;
    for (const auto& section : usage.sections) out.push_back(section.title);
    return out;
}

// An empty result tells a section that was left out from one that counts zero tokens.
std::optional<std::int64_t> sectionTokens(const ContextUsage& usage, std::string_view title) {
    for (const auto& section : usage.sections) {
        if (section.title == title) return section.tokens;
    }
    return std::nullopt;
}

// The hands file is read while the system text is built; each test gets an empty data root.
class ContextUsageTest : public testing::Test {
protected:
    TempDataHome home_;
    HostContext pages_ = HostContext::make("com.apple.iWork.Pages", "Pages");
};

TEST(ContextUsageTokensTest, CountsFourCharactersPerTokenRoundedUp) {
    struct Case {
        std::string text;
        std::int64_t tokens;
    };
    // The count is (characters + 3) / 4 in whole numbers, so "abcde" gives 8 / 4 = 2. A carriage
    // return with its line feed is one character, which makes the last text four characters and
    // one token.
    const Case cases[] = {
        {"", 0}, {"a", 1}, {"abcd", 1}, {"abcde", 2}, {"abcdefgh", 2},
        {"👍🏽👍🏽👍🏽👍🏽👍🏽", 2},                       // five characters, not twenty bytes
        {"e\u0301e\u0301e\u0301e\u0301", 1},             // an accent and its letter are one character
        {"a\r\nb\r\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ContextUsage::tokensIn(c.text), c.tokens);
    }
}

TEST(ContextUsageFormsTest, PercentShortAndGroupedForms) {
    struct Percent {
        std::int64_t tokens;
        std::optional<std::int64_t> limit, percent;
    };
    // Halves round up: 5 of 1000 is 0.5 and gives 1, while 4 of 1000 is 0.4 and gives 0. A
    // missing, zero or negative limit yields no percentage, so nothing is divided by it.
    const Percent percents[] = {
        {1, 8, 13},                                       // 12.5 rounds up
        {5, 1000, 1}, {4, 1000, 0}, {0, 1000, 0},
        {300, 200, 150},                                  // not capped
        {1, std::nullopt, std::nullopt}, {1, 0, std::nullopt}, {1, -5, std::nullopt},
    };
    for (const auto& c : percents) {
        SCOPED_TRACE(testing::Message() << c.tokens << " of " << c.limit.value_or(-1));
        // The section list is left empty, which shows that the percentage comes from the stored
        // total and is not added up again.
        EXPECT_EQ((ContextUsage{{}, c.tokens, c.limit}.percentFull()), c.percent);
    }

    struct Form {
        std::int64_t count;
        std::string shortForm, grouped;
    };
    // The unit is chosen before rounding: 999999 is below a million, so it stays in thousands and
    // 999.999 becomes "1000.0K", not "1.0M".
    const Form forms[] = {
        {0, "0", "0"}, {999, "999", "999"}, {1000, "1.0K", "1,000"}, {12345, "12.3K", "12,345"},
        {999999, "1000.0K", "999,999"}, {1500000, "1.5M", "1,500,000"}, {1200000, "1.2M", "1,200,000"},
    };
    for (const auto& c : forms) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(ContextUsage::shortForm(c.count), c.shortForm);
        EXPECT_EQ(ContextUsage::grouped(c.count), c.grouped);
    }
}

TEST_F(ContextUsageTest, LeavesOutEmptySectionsAndAddsUpTheRest) {
    const auto usage = ContextUsage::measure(pages_, "Make the title bold", "Pages document", "", false, false, 128000);
    EXPECT_EQ(titles(usage), (std::vector<std::string>{"System prompt", "Tool definitions", "Conversation"}));
    std::int64_t sum = 0;
    for (const auto& section : usage.sections) {
        EXPECT_GT(section.tokens, 0) << section.title;
        sum += section.tokens;
    }
    EXPECT_EQ(usage.tokens, sum);
    EXPECT_EQ(usage.limit, 128000);
    EXPECT_EQ(sectionTokens(usage, "System prompt"), ContextUsage::tokensIn(Prompt::system(pages_, false, false)));
    // The request comes first and the note follows under its heading after a blank line. The page
    // is empty, so no "Current page:" heading is counted.
    EXPECT_EQ(sectionTokens(usage, "Conversation"),
              ContextUsage::tokensIn("Make the title bold\n\nWhat is open:\nPages document"));

    // Blank texts are trimmed away, and with nothing left there is no conversation to count.
    const auto empty = ContextUsage::measure(pages_, " \n", "\t", "\n\n", false, false, std::nullopt);
    EXPECT_EQ(titles(empty), (std::vector<std::string>{"System prompt", "Tool definitions"}));
    EXPECT_EQ(empty.percentFull(), std::nullopt);
}

TEST_F(ContextUsageTest, ToolDefinitionsFollowTheFlags) {
    // The size of this section stands in for the set of tools offered, so comparing sizes shows
    // which set the flags chose.
    const auto tools = [&](const HostContext& context, bool fast, bool controls) {
        return sectionTokens(ContextUsage::measure(context, "x", "", "", fast, controls, std::nullopt), "Tool definitions")
            .value_or(0);
    };
    // Five control tools, seven fast tools and all thirteen, in growing order.
    EXPECT_LT(tools(pages_, false, true), tools(pages_, true, false));
    EXPECT_LT(tools(pages_, true, false), tools(pages_, false, false));
    const auto chrome = HostContext::make("com.google.Chrome", "Google Chrome");
    // On a browser host the fast flag leaves the tools as they are.
    EXPECT_EQ(tools(chrome, true, false), tools(chrome, false, false));
    EXPECT_LT(tools(chrome, false, true), tools(pages_, false, true));  // only "ask" and "done"
}

TEST_F(ContextUsageTest, SessionLinesMoveFromTheSystemPromptToTheConversation) {
    HostContext withSession = pages_;
    // The odd spacing is deliberate input. White space around the whole text is dropped, and an
    // indented "Earlier:" line is still recognised, but its two spaces remain in the summarized
    // text expected below.
    withSession.session = "\n Earlier: renamed the chapters\nMade the title bold\n  Earlier: moved the pictures \n";

    // Request, note and page are all empty, yet a conversation section is expected, because the
    // session lines that are not "Earlier:" ones are counted there.
    const auto usage = ContextUsage::measure(withSession, "", "", "", false, false, std::nullopt);
    EXPECT_EQ(titles(usage),
              (std::vector<std::string>{"System prompt", "Tool definitions", "Summarized conversation", "Conversation"}));
    // With the section taken out, the system text is the one of a context without a session.
    EXPECT_EQ(sectionTokens(usage, "System prompt"), ContextUsage::tokensIn(Prompt::system(pages_, false, false)));
    EXPECT_EQ(sectionTokens(usage, "Summarized conversation"),
              ContextUsage::tokensIn("Earlier: renamed the chapters\n  Earlier: moved the pictures"));
    const std::string others = "This document, oldest first:\nMade the title bold\n" + std::string(sessionClosing);
    EXPECT_EQ(sectionTokens(usage, "Conversation"), ContextUsage::tokensIn(others));

    // With a request present, the remaining session lines come first, then the request after a
    // single line break, then note and page under their headings.
    const auto asked = ContextUsage::measure(withSession, "Now the subtitle", "Pages", "Page 1", false, false, std::nullopt);
    EXPECT_EQ(sectionTokens(asked, "Conversation"),
              ContextUsage::tokensIn(others + "\nNow the subtitle\n\nWhat is open:\nPages\n\nCurrent page:\nPage 1"));

    // A session of white space only has no section to move.
    HostContext blank = pages_;
    blank.session = " \n\t ";
    EXPECT_EQ(ContextUsage::measure(blank, "x", "", "", false, false, std::nullopt),
              ContextUsage::measure(pages_, "x", "", "", false, false, std::nullopt));
}

TEST_F(ContextUsageTest, CutsLongNotesAndPagesByCharacters) {
    const std::string accented = "e\u0301";  // two code points, three bytes, one character
    struct Case {
        std::string note, page;
        std::string measuredNote, measuredPage;
    };
    // A note keeps 8000 characters and a page 12000, and the ellipsis is added on top of that; a
    // text exactly at its limit gets none. In the page rows the rest of the opening takes 36
    // characters, so a full page gives 12036 / 4 = 3009 tokens, and the ellipsis raises that to
    // 3010.
    const Case cases[] = {
        {repeated(accented, 8000), "", repeated(accented, 8000), ""},
        {repeated(accented, 8001), "", repeated(accented, 8000) + "…", ""},
        {repeated(accented, 9000), "", repeated(accented, 8000) + "…", ""},
        {"\n " + repeated("x", 8000) + " \n", "", repeated("x", 8000), ""},  // trimmed before it is cut
        {"n", repeated(accented, 12000), "n", repeated(accented, 12000)},
        {"n", repeated(accented, 20000), "n", repeated(accented, 12000) + "…"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.note.size() << " / " << c.page.size() << " bytes");
        const auto usage = ContextUsage::measure(pages_, "abc", c.note, c.page, false, false, std::nullopt);
        EXPECT_EQ(sectionTokens(usage, "Conversation"),
                  ContextUsage::tokensIn(Prompt::opening("abc", c.measuredNote, c.measuredPage)));
    }
}

TEST_F(ContextUsageTest, MeasuresAgainstTheEngineTable) {
    // Rounds to the nearest percent without floating point by adding half the divisor before
    // dividing. For 1 of 8 that is (200 + 8) / 16 = 13, and for 4 of 1000 it is 1800 / 2000 = 0.
    const auto nearestPercent = [](std::int64_t tokens, std::int64_t limit) { return (200 * tokens + limit) / (2 * limit); };
    const std::string requests[] = {"Make the title bold", "Rename these files by date", ""};
    for (const auto& engine : ChatEngine::all()) {
        for (const auto& request : requests) {
            SCOPED_TRACE(engine.title + ": " + request);
            // The page has 15000 characters, more than the 12000 that are kept, so each engine is
            // measured with a page of the greatest counted length.
            const auto usage = ContextUsage::measure(pages_, request, "Pages document", repeated("word ", 3000), true,
                                                     false, engine.limit);
            EXPECT_EQ(usage.limit, engine.limit);
            // An engine without a limit has no percentage, and the loop must move on here because
            // the lines below dereference both optionals.
            if (!engine.limit) {
                EXPECT_EQ(usage.percentFull(), std::nullopt);
                continue;
            }
            ASSERT_TRUE(usage.percentFull());
            EXPECT_EQ(*usage.percentFull(), nearestPercent(usage.tokens, *engine.limit));
            // Even with a full page, a request has to fit into every engine that states a limit.
            EXPECT_LT(*usage.percentFull(), 100);
        }
    }
    // A small limit is overrun, and the percentage says so.
    const auto overrun = ContextUsage::measure(pages_, "x", "", "", false, false, 100);
    EXPECT_GT(overrun.percentFull().value_or(0), 100);
}

}  // namespace
}  // namespace kestrune
