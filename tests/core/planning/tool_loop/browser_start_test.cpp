/*
 * Checks what ModelPlanner::initialPage returns, shows and asks for before a run begins: an empty
 * PageStart, a page report, or a turn that is already finished. The fixture joins a bridge that
 * listens on a port, a clock moved by hand, an environment that records its actions and a
 * notifier, and logs handoff requests and progress lines through two callbacks. Tests poll the
 * bridge over raw HTTP in the extension's place, then age that poll on the clock. State lasts for
 * a whole test, so a second start sees what the first one left.
 */
#include "core/planning/tool_loop/browser_start.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/access/browser_bridge.h"
#include "core/access/environment_action.h"
#include "core/access/kestrune_environment.h"
#include "core/model/host_context.h"
#include "core/model/tool_result.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_notifier.h"
#include "fakes/raw_http.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view extension = "chrome-extension://kestrunetestextension";

// A page environment that answers every action with the report the test set, and records them.
class RecordingEnvironment final : public KestruneEnvironment {
public:
    std::string report = Runtime::report(true, "PAGE\nShop", "");
    std::vector<EnvironmentAction> actions;
    std::string perform(const EnvironmentAction& action) override {
        actions.push_back(action);
        return report;
    }
};

class BrowserStartTest : public testing::Test {
protected:
    ModelPlanner::PageStart start(const HostContext& context) {
        return ModelPlanner::initialPage(
            context,
            [&](std::string_view request) {
                // The view is copied into an owned string, because the text behind it need not
                // outlive the call.
                handoffs.emplace_back(request);
                return continues;
            },
            [&](std::string_view line) { progress.emplace_back(line); }, bridge, browser, notifier);
    }
    std::string poll() const {
        return "POST /poll HTTP/1.1\r\nOrigin: " + std::string(extension) + "\r\nContent-Length: 0\r\n\r\n";
    }
    // The extension polls once; with nothing to do the bridge answers after its short poll hold.
    void pollOnce() { rawExchange(*bridge.listeningPort(), poll()); }

    FakeClock clock;
    // Must stay below the clock, which it is built with, since members are constructed in
    // declaration order. Port 0 lets the system pick a free port, so tests ask for the number.
    BrowserBridge bridge{0, std::string(extension), clock, {5s, 50ms, 20s}};
    RecordingEnvironment browser;
    FakeNotifier notifier;
    // What the handoff callback returns; false plays the person who declines.
    bool continues = true;
    std::vector<std::string> handoffs, progress;
    const HostContext chrome = HostContext::make("com.google.Chrome", "Google Chrome");
};

TEST_F(BrowserStartTest, OtherApplicationsTouchNothing) {
    for (const auto& context : {HostContext::make("com.apple.finder", "Finder"), HostContext::make("com.apple.TextEdit", "TextEdit"),
                                HostContext::make("com.example.Tool", "Tool")}) {
        SCOPED_TRACE(context.appName);
        ASSERT_NE(context.kind, HostKind::browser);
        EXPECT_EQ(start(context), ModelPlanner::PageStart{});
    }
    EXPECT_EQ(bridge.listeningPort(), std::nullopt);
    EXPECT_EQ(bridge.bundleID(), "");
    EXPECT_TRUE(progress.empty());
    EXPECT_TRUE(browser.actions.empty());
}

TEST_F(BrowserStartTest, AnUnservedBrowserStartsTheBridgeButReadsNothing) {
    const auto safari = HostContext::make("com.apple.Safari", "Safari");
    ASSERT_EQ(safari.kind, HostKind::browser);
    EXPECT_EQ(start(safari), ModelPlanner::PageStart{});
    EXPECT_TRUE(bridge.listeningPort());
    EXPECT_EQ(bridge.bundleID(), "com.apple.Safari");
    EXPECT_TRUE(progress.empty());
    EXPECT_TRUE(notifier.posted().empty());
    EXPECT_TRUE(browser.actions.empty());
}

TEST_F(BrowserStartTest, AnExtensionHeardFromLessThanTwentySecondsAgoIsNotAskedFor) {
    bridge.start();
    pollOnce();
    // At 19s the poll is still inside the 20s window, so the page is read without a handoff.
    clock.advance(19s);
    EXPECT_EQ(start(chrome), (ModelPlanner::PageStart{browser.report, std::nullopt}));
    EXPECT_TRUE(handoffs.empty());
    EXPECT_TRUE(notifier.posted().empty());
    EXPECT_EQ(progress, std::vector<std::string>{"Reading the page…"});  // the block's first line is "output: PAGE": no title
    EXPECT_EQ(browser.actions, std::vector<EnvironmentAction>{EnvironmentAction::Observe{}});
    EXPECT_EQ(bridge.bundleID(), "com.google.Chrome");

    // Now the poll is exactly 20s old, which already counts as too old. Only progress needs
    // clearing, as the first half left the other logs empty.
    clock.advance(1s);
    progress.clear();
    browser.report = Runtime::report(true, "https://shop.example/cart\nPAGE\nhttps://shop.example\nYour cart\n[1] button \"Pay\"", "");
    EXPECT_EQ(start(chrome), (ModelPlanner::PageStart{browser.report, std::nullopt}));
    EXPECT_EQ(notifier.posted(), std::vector<std::string>{"kestrune.browserNeeded"});
    EXPECT_EQ(handoffs, std::vector<std::string>{"Load the Kestrune extension in Chrome, then continue."});
    EXPECT_EQ(progress, (std::vector<std::string>{"Waiting for Chrome", "Reading the page…", "Found Your cart"}));
}

TEST_F(BrowserStartTest, AWaitingPollCountsHoweverOldTheLastOne) {
    // The 10s hold keeps the poll open during the checks; the fixture's 50ms could run out first.
    BrowserBridge holding{0, std::string(extension), clock, {5s, 10s, 20s}};
    holding.start();
    RawConnection poll(*holding.listeningPort());
    ASSERT_TRUE(poll.send(this->poll()));
    // The wait runs on real time, and its deadline turns a bridge that never becomes live into a
    // failed assertion instead of a hang.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!holding.isLive() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(holding.isLive());
    clock.advance(1h);
    // Called directly because start() is tied to the fixture's bridge. The handoff callback
    // declines, so asking for the extension would cancel the run and fail the comparison below.
    const auto page = ModelPlanner::initialPage(
        chrome, [&](std::string_view) { return false; }, [&](std::string_view line) { progress.emplace_back(line); }, holding, browser,
        notifier);
    EXPECT_EQ(page, (ModelPlanner::PageStart{browser.report, std::nullopt}));
    EXPECT_TRUE(notifier.posted().empty());
}

TEST_F(BrowserStartTest, ADeclinedHandoffEndsTheRunBeforeAnyRead) {
    continues = false;
    EXPECT_EQ(start(chrome), (ModelPlanner::PageStart{"", Turn::answer("Cancelled.", "")}));
    EXPECT_EQ(notifier.posted(), std::vector<std::string>{"kestrune.browserNeeded"});
    EXPECT_EQ(progress, std::vector<std::string>{"Waiting for Chrome"});
    EXPECT_TRUE(browser.actions.empty());
}

}  // namespace
}  // namespace kestrune
