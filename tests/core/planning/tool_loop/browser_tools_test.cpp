/*
 * Tests the path from a page tool call to the extension and back. browserAction turns a name and
 * text arguments into an action, while browserStep decides whether the call is a page action at
 * all, refuses controls that are not listed, shows a progress line, has the action performed and
 * updates the verified and changed flags. The page remembered last decides which element numbers
 * are accepted and which labels the lines can use, so the order of calls within a test matters.
 * Flags and lines carry over from step to step until a test resets them.
 */
#include "core/planning/tool_loop/browser_tools.h"

#include "core/model/tool_result.h"
#include "platform/json_text.h"
#include "platform/text.h"

#include "tool_bench.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

using Action = EnvironmentAction;
using ModelPlanner::ToolArguments;
using ModelPlanner::ToolResult;

// Tests aim at elements 2 and 5 by number, and their labels turn up in lines such as "Opening
// Help…". The line after PAGE serves as the title.
const nlohmann::json shopPage = {{"ok", true}, {"page", "https://shop.example/\nPAGE\nShop\n[2] button \"Buy now\"\n[5] link \"Help\""}};

class BrowserToolsTest : public testing::Test, protected ToolBench {
protected:
    // An empty result means the call is not a page action for this host. The flags belong to the
    // fixture, so a step sees and changes what earlier steps left in them.
    std::optional<ToolResult> step(std::string_view name, const ToolArguments& arguments, const HostContext& context = chromeHost()) {
        return ModelPlanner::browserStep(name, arguments, context, verified, changed, progress, services);
    }
    // The call while the extension answers it with the fields, and the command the extension got.
    std::pair<std::optional<ToolResult>, nlohmann::json> answered(std::string_view name, const ToolArguments& arguments,
                                                                  nlohmann::json fields) {
        std::optional<ToolResult> result;
        auto command = whileExtensionAnswers(std::move(fields), [&] { result = step(name, arguments); });
        // Dropping the id lets tests compare the rest of the command with a fixed object.
        command.erase("id");
        return {std::move(result), std::move(command)};
    }
    bool verified = false;
    bool changed = false;
};

TEST(BrowserActionTest, FormsTheActionOfEachCall) {
    struct Case { std::string name; ToolArguments arguments; EnvironmentAction action; };
    // A bad or missing number falls back differently by tool: element 0 for click, type and
    // select, no element for scroll, and 400 for wait. Wait is also capped, so "10000" gives 3000.
    // Names must match exactly; an unknown one such as "zoom" or "Click" becomes an observe.
    const Case cases[] = {
        {"click", {{"element", "4"}}, Action::Click{4}},
        {"click", {{"element", "+12"}}, Action::Click{12}},
        {"click", {{"element", "Buy"}}, Action::Click{0}},
        {"click", {{"element", " 4"}}, Action::Click{0}},          // nothing is trimmed
        {"click", {}, Action::Click{0}},
        {"type", {{"element", "3"}, {"text", " Ada "}}, Action::Type{3, " Ada "}},
        {"type", {}, Action::Type{0, ""}},
        {"select", {{"element", "-1"}, {"value", "Large"}}, Action::Select{-1, "Large"}},
        {"scroll", {{"element", "x"}}, Action::Scroll{}},
        {"scroll", {{"element", "5"}}, Action::Scroll{5}},
        {"scroll", {{"element", ""}}, Action::Scroll{}},
        {"navigate", {}, Action::Navigate{""}},
        {"navigate", {{"url", "https://shop.example/?q=a b"}}, Action::Navigate{"https://shop.example/?q=a b"}},
        {"back", {{"element", "2"}}, Action::Back{}},
        {"screenshot", {}, Action::Screenshot{}},
        {"wait", {{"ms", "10000"}}, Action::Wait{3000}},
        {"wait", {{"ms", "3000"}}, Action::Wait{3000}},
        {"wait", {{"ms", "+250"}}, Action::Wait{250}},
        {"wait", {{"ms", "-5"}}, Action::Wait{-5}},                // no lower bound
        {"wait", {{"ms", "1.5"}}, Action::Wait{400}},
        {"wait", {{"ms", ""}}, Action::Wait{400}},
        {"wait", {{"ms", "99999999999999999999"}}, Action::Wait{400}},  // beyond 64 bits: not a number
        {"wait", {}, Action::Wait{400}},
        {"observe", {}, Action::Observe{}},
        {"zoom", {{"element", "4"}}, Action::Observe{}},
        {"Click", {{"element", "4"}}, Action::Observe{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " " + testing::PrintToString(c.arguments));
        // The dumped commands show that both actions would be sent alike; the direct comparison
        // below also catches a difference the command does not carry.
        EXPECT_EQ(JsonText::dump(BrowserEnvironment::command(ModelPlanner::browserAction(c.name, c.arguments))),
                  JsonText::dump(BrowserEnvironment::command(c.action)));
        EXPECT_EQ(ModelPlanner::browserAction(c.name, c.arguments), c.action);
    }
}

TEST_F(BrowserToolsTest, TakesOnlyPageActionsOnABrowserHost) {
    // Starts as true so that a step clearing it by mistake would be noticed.
    verified = true;
    // The second host has Chrome's bundle id but another kind, which shows that the kind decides
    // and not the id.
    for (const auto& context : {textEditHost(), host(chrome, HostKind::other)})
        for (const auto name : {"click", "observe", "wait"}) EXPECT_EQ(step(name, {{"element", "2"}}, context), std::nullopt) << name;
    // The last two differ from real tools only by a capital and a trailing space. browserStep
    // turns such names away, whereas browserAction would make an observe of them.
    for (const auto name : {"ask", "done", "inspect_app", "execute_script", "Observe", "click "})
        EXPECT_EQ(step(name, {}), std::nullopt) << name;
    // Nothing was told to the bridge or shown, and no flag moved.
    EXPECT_EQ(bridge.bundleID(), "");
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(verified);
    EXPECT_FALSE(changed);
}

TEST_F(BrowserToolsTest, RefusesAControlTheLastPageDidNotList) {
    browser.remember("PAGE\nShop\n[2] button \"Buy now\"");
    // The "+12" comes back as 12 in the message, so the number is parsed before it is checked and
    // reported.
    for (const auto& [name, element] : {std::pair<std::string, std::string>{"click", "+12"}, {"type", "12"}, {"select", "12"}}) {
        SCOPED_TRACE(name + " " + element);
        EXPECT_EQ(step(name, {{"element", element}, {"summary", "Buy it"}}),
                  (ToolResult{Runtime::report(false, "", "Element 12 is not on the page. Observe it again."), true, std::nullopt}));
    }
    // A refused call has still told the bridge which browser is in front, unlike the calls turned
    // away in the test above. It shows no line, not even the summary it was given.
    EXPECT_EQ(bridge.bundleID(), chrome);
    EXPECT_TRUE(lines.empty());
    EXPECT_FALSE(verified);
    EXPECT_FALSE(changed);
    // None of them went out: the next command the extension sees is the next call's.
    EXPECT_EQ(answered("back", {}, {{"ok", true}}).second, (nlohmann::json{{"name", "back"}}));

    // A scroll to an unlisted control and a control named by a word are not checked.
    EXPECT_EQ(answered("scroll", {{"element", "9"}}, {{"ok", true}}).second, (nlohmann::json{{"name", "scroll"}, {"element", 9}}));
    EXPECT_EQ(answered("click", {{"element", "Buy"}}, {{"ok", true}}).second, (nlohmann::json{{"name", "click"}, {"element", 0}}));
    // Element 9 has no known label, so its scroll gets the general line; a scroll to a listed
    // control names it instead.
    EXPECT_EQ(lines, (std::vector<std::string>{"Going back…", "Looking further down…"}));  // no line for the word
}

TEST_F(BrowserToolsTest, ShowsOneLineBeforeTheActionAndTheTitleAfterAReading) {
    const auto [observed, command] = answered("observe", {}, shopPage);
    ASSERT_TRUE(observed);
    // The second field is the failed flag, and the page text goes into the report unaltered.
    EXPECT_EQ(*observed, (ToolResult{Runtime::report(true, shopPage.at("page").get<std::string>(), ""), false, std::nullopt}));
    EXPECT_EQ(command, (nlohmann::json{{"name", "observe"}}));
    EXPECT_EQ(lines, (std::vector<std::string>{"Reading the page…", "Found Shop"}));
    EXPECT_TRUE(verified);
    EXPECT_FALSE(changed);

    struct Case { std::string name; ToolArguments arguments; std::vector<std::string> lines; };
    const std::string longSummary = "  Buy the blue one in the large size, the one on the left of the page \n";
    // A line is chosen in this order: the trimmed summary, the label of the listed control, then a
    // fixed text for the tool. A summary of white space alone counts as missing, a long one is
    // shown uncut, and wait without a summary shows nothing.
    const Case cases[] = {
        {"click", {{"element", "2"}, {"summary", " \n "}}, {"Opening Buy now…"}},
        {"click", {{"element", "2"}, {"summary", longSummary}}, {Text::trim(longSummary)}},
        {"scroll", {{"element", "5"}}, {"Opening Help…"}},
        {"scroll", {}, {"Looking further down…"}},
        {"navigate", {{"url", "https://shop.example/"}}, {"Opening the page…"}},
        {"back", {}, {"Going back…"}},
        {"screenshot", {}, {"Looking at the page"}},
        {"wait", {{"ms", "100"}}, {}},
        {"select", {{"element", "5"}, {"value", "Large"}, {"summary", "Pick large"}}, {"Pick large"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        // Each answer lists the shop's controls again, so the numbers stay remembered.
        EXPECT_FALSE(answered(c.name, c.arguments, shopPage).first->failed);
        // Each answer carries a titled page, yet no "Found Shop" is expected: among these calls
        // only observe announces a title.
        EXPECT_EQ(lines, c.lines);
    }

    // A reading without a title shows no "Found" line and still counts as a look.
    lines.clear();
    // Reset because the first observe set it; otherwise the check below would prove nothing about
    // this reading.
    verified = false;
    EXPECT_FALSE(answered("observe", {}, {{"ok", true}, {"page", "PAGE\nhttps://shop.example/\n[2] button \"Buy now\""}}).first->failed);
    EXPECT_EQ(lines, std::vector<std::string>{"Reading the page…"});
    EXPECT_TRUE(verified);
}

TEST_F(BrowserToolsTest, AFailedActionChangesNoFlag) {
    // Element 3 has to be listed, or the call would be refused before reaching the extension and
    // its error could not be tested.
    browser.remember("PAGE\n[3] field \"Name\"");
    const auto [typed, command] = answered("type", {{"element", "3"}, {"text", "Ada"}}, {{"ok", false}, {"error", "The field is disabled."}});
    EXPECT_EQ(typed, (ToolResult{Runtime::report(false, "", "The field is disabled."), true, std::nullopt}));
    EXPECT_EQ(command, (nlohmann::json{{"name", "type"}, {"element", 3}, {"text", "Ada"}}));
    EXPECT_FALSE(verified);
    EXPECT_FALSE(changed);

    // A browser the extension does not run in is refused by the environment, and nothing changes either.
    verified = true;
    // Uses step and not answered, because the refusal comes without any command for the extension
    // to answer.
    EXPECT_EQ(step("back", {}, host("com.apple.Safari", HostKind::browser)),
              (ToolResult{Runtime::report(false, "", "This browser needs the Kestrune extension, which loads in Chrome."), true,
                          std::nullopt}));
    EXPECT_EQ(bridge.bundleID(), "com.apple.Safari");
    EXPECT_TRUE(verified);
    EXPECT_FALSE(changed);
}

}  // namespace
}  // namespace kestrune
