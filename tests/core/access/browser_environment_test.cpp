/*
 * Exercises the path from an EnvironmentAction to the JSON command a browser extension receives,
 * and back from its reply to a tool result and a table of numbered page controls. The first tests
 * call the environment alone. The fixture runs a real bridge on a local port: perform() blocks in
 * the environment while answer(), on a second thread, polls for the command over raw HTTP and
 * posts a result with the same id. The environment keeps the controls of the last page it saw, so
 * the order of replies within a test matters.
 */
#include "core/access/browser_environment.h"

#include "core/access/browser_bridge.h"
#include "core/access/environment_action.h"
#include "core/model/tool_result.h"
#include "platform/json_text.h"

#include "fakes/fake_clock.h"
#include "fakes/raw_http.h"

#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using Action = EnvironmentAction;

// The same value goes to the bridge as its expected extension and into each request's Origin
// header, so the two have to stay equal.
constexpr std::string_view extension = "chrome-extension://kestrunetestextension";

// Expected strings list their keys alphabetically because nlohmann::json sorts object keys by
// default. An optional element is left out when absent, not written as null: Scroll{} gives only
// the name, Scroll{7} adds "element":7. No id appears here; the command that answer() polls from
// the bridge has one.
TEST(BrowserEnvironmentTest, BuildsTheCommandOfEachAction) {
    struct Case {
        EnvironmentAction action;
        std::string command;
    };
    const Case cases[] = {
        {Action::Click{4}, R"({"element":4,"name":"click"})"},
        {Action::Type{5, "red shoes"}, R"({"element":5,"name":"type","text":"red shoes"})"},
        {Action::Select{6, "Large"}, R"({"element":6,"name":"select","value":"Large"})"},
        {Action::Scroll{}, R"({"name":"scroll"})"},
        {Action::Scroll{7}, R"({"element":7,"name":"scroll"})"},
        {Action::Navigate{"https://shop.example/?a=1&b=2"}, R"({"name":"navigate","url":"https://shop.example/?a=1&b=2"})"},
        {Action::Wait{1500}, R"({"ms":1500,"name":"wait"})"},
        {Action::Observe{}, R"({"name":"observe"})"},
        {Action::Back{}, R"({"name":"back"})"},
        {Action::Screenshot{}, R"({"name":"screenshot"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(JsonText::dump(BrowserEnvironment::command(c.action)), c.command);
    }
    // Equality covers both the kind of action and its values: Click{7} and Scroll{7} differ
    // although they hold the same number.
    EXPECT_EQ(EnvironmentAction(Action::Scroll{7}), EnvironmentAction(Action::Scroll{7}));
    EXPECT_NE(EnvironmentAction(Action::Scroll{7}), EnvironmentAction(Action::Scroll{}));
    EXPECT_NE(EnvironmentAction(Action::Click{7}), EnvironmentAction(Action::Scroll{7}));
}

// The bridge is never started, since remember() and control() work on page text alone.
TEST(BrowserEnvironmentTest, RemembersTheControlsOfTheLastPage) {
    FakeClock clock;
    BrowserBridge bridge(0, std::string(extension), clock);
    BrowserEnvironment environment(bridge);
    EXPECT_EQ(environment.control(3), std::nullopt);
    // Number 3 occurs twice on purpose: the later line wins. Words after the quoted label land in
    // the last field, so "primary" is kept there and stays empty for the link.
    environment.remember("PAGE\n[3] button \"Old\"\n[4] link \"Help\"\n[3] button \"New\" primary");
    EXPECT_EQ(environment.control(3), (PageControl{3, "button", "New", "primary"}));
    EXPECT_EQ(environment.control(4), (PageControl{4, "link", "Help", ""}));
    // A page without controls clears the table; remember() replaces and does not merge.
    environment.remember("PAGE\nNothing to click");
    EXPECT_EQ(environment.control(3), std::nullopt);
}

// An environment over a bridge on a free port, with the test answering as the extension.
class BrowserEnvironmentBridgeTest : public testing::Test {
protected:
    // The port is known only once the bridge has started, so start() must come before
    // listeningPort() is dereferenced.
    BrowserEnvironmentBridgeTest() {
        bridge.start();
        port = *bridge.listeningPort();
    }
    // Content-Length counts bytes, which is what size() gives, so a body with accented letters
    // would still be framed correctly.
    std::string message(std::string_view line, std::string_view body = "") const {
        return std::string(line) + "\r\nOrigin: " + std::string(extension) + "\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n\r\n" + std::string(body);
    }
    // Polls for the next command and answers it with the result fields; the command it took.
    nlohmann::json answer(nlohmann::json fields) {
        const auto polled = parseReply(rawExchange(port, message("POST /poll HTTP/1.1")));
        const auto command = nlohmann::json::parse(polled.body).at("command");
        // A null command means the poll brought nothing to do. Without an id there is nothing to
        // answer, so no result is posted.
        if (command.is_null()) return command;
        // The id is copied from the command so that the posted result belongs to the action that
        // is waiting for it.
        fields["id"] = command.at("id");
        rawExchange(port, message("POST /result HTTP/1.1", fields.dump()));
        return command;
    }
    // Performs the action while the extension answers with the fields.
    std::pair<std::string, nlohmann::json> perform(const EnvironmentAction& action, nlohmann::json fields) {
        // The async launch policy is needed: environment.perform() waits for the reply, and a
        // deferred task would not run until get(), after that wait. Capturing by reference is
        // sound because get() is reached, or the future's destructor joins the thread, before the
        // locals go.
        auto extensionSide = std::async(std::launch::async, [&] { return answer(std::move(fields)); });
        auto text = environment.perform(action);
        return {std::move(text), extensionSide.get()};
    }

    // Declaration order matters: the bridge takes the clock and the environment takes the bridge,
    // so each must be built before its user and destroyed after it.
    FakeClock clock;
    BrowserBridge bridge{0, std::string(extension), clock, {5s, 5s, 20s}};
    BrowserEnvironment environment{bridge};
    std::uint16_t port = 0;
};

TEST_F(BrowserEnvironmentBridgeTest, TurnsTheExtensionsRepliesIntoToolResults) {
    const auto [clicked, command] = perform(Action::Click{2}, {{"ok", true}, {"page", "PAGE\n[2] button \"Pay\"\n[3] link \"Back\""}});
    EXPECT_EQ(clicked, Runtime::report(true, "PAGE\n[2] button \"Pay\"\n[3] link \"Back\"", ""));
    EXPECT_EQ(command.at("name"), "click");
    EXPECT_EQ(command.at("element"), 2);
    EXPECT_EQ(environment.control(3), (PageControl{3, "link", "Back", ""}));

    // A success without a page says so and keeps the controls as they were.
    EXPECT_EQ(perform(Action::Wait{10}, {{"ok", true}, {"page", ""}}).first, Runtime::report(true, "Done.", ""));
    EXPECT_EQ(environment.control(3), (PageControl{3, "link", "Back", ""}));

    // A failure that still carries a page replaces them.
    EXPECT_EQ(perform(Action::Click{3}, {{"ok", false}, {"error", "The element moved."}, {"page", "PAGE\n[9] field \"Name\""}}).first,
              Runtime::report(false, "", "The element moved."));
    EXPECT_EQ(environment.control(3), std::nullopt);
    EXPECT_EQ(environment.control(9), (PageControl{9, "field", "Name", ""}));

    // With neither an error nor a page in the reply, a stock sentence stands in for the error, and
    // the controls from the previous step survive.
    EXPECT_EQ(perform(Action::Back{}, {{"ok", false}}).first, Runtime::report(false, "", "The page didn't respond."));
    EXPECT_EQ(environment.control(9), (PageControl{9, "field", "Name", ""}));
}

TEST_F(BrowserEnvironmentBridgeTest, SendsOnlyToABrowserTheExtensionRunsIn) {
    // For Safari the action is refused with a sentence of its own, and no thread plays the
    // extension here.
    bridge.setBundleID("com.apple.Safari");
    EXPECT_EQ(environment.perform(Action::Observe{}),
              Runtime::report(false, "", "This browser needs the Kestrune extension, which loads in Chrome."));
    // Nothing was sent: a request now is the only one the extension sees.
    bridge.setBundleID("com.google.Chrome");
    EXPECT_EQ(perform(Action::Observe{}, {{"ok", true}}).second.at("name"), "observe");
    bridge.setBundleID("");
    EXPECT_EQ(perform(Action::Screenshot{}, {{"ok", true}}).second.at("name"), "screenshot");
}

// No one polls this bridge, so perform() can end only by running out of time. The first two limits
// are 50 ms in place of the fixture's 5 s, which keeps the test short.
TEST(BrowserEnvironmentDeadlineTest, AnUnansweredActionSaysTheBrowserIsNotConnected) {
    FakeClock clock;
    BrowserBridge bridge(0, std::string(extension), clock, {50ms, 50ms, 20s});
    bridge.start();
    BrowserEnvironment environment(bridge);
    EXPECT_EQ(environment.perform(Action::Observe{}), Runtime::report(false, "", "The browser isn't connected."));
}

}  // namespace
}  // namespace kestrune
