#include "core/access/browser_bridge.h"

#include "platform/base64.h"

#include "fakes/descriptor_limit.h"
#include "fakes/fake_clock.h"
#include "fakes/raw_http.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kestrune {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view extension = "chrome-extension://kestrunetestextension";

// Waits until the condition holds, for at most ten seconds.
bool eventually(const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

bool ready(std::future<BrowserReply>& reply, std::chrono::milliseconds wait = 0ms) {
    return reply.wait_for(wait) == std::future_status::ready;
}

// A bridge on a free loopback port; the test plays the extension with raw bytes.
class BrowserBridgeTest : public testing::Test {
protected:
    void start(BrowserBridge::Timing timing = {10s, 10s, 20s}, std::string origin = std::string(extension),
               BrowserBridge::Limits limits = {}) {
        bridge = std::make_unique<BrowserBridge>(0, std::move(origin), clock, timing, limits);
        EXPECT_FALSE(bridge->listeningPort());
        bridge->start();
        ASSERT_TRUE(bridge->listeningPort());
        port = *bridge->listeningPort();
    }

    // A request as the extension sends it: its origin and this address as the host.
    std::string message(std::string_view line, std::string_view body = "", std::string_view origin = extension) const {
        std::string bytes = std::string(line) + "\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
        if (!origin.empty()) bytes += "Origin: " + std::string(origin) + "\r\n";
        bytes += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
        return bytes + std::string(body);
    }
    RawReply exchange(std::string_view bytes) const { return parseReply(rawExchange(port, bytes)); }
    RawReply result(std::string_view body) const { return exchange(message("POST /result HTTP/1.1", body)); }

    // A poll left waiting on the bridge; its answer is read later.
    std::unique_ptr<RawConnection> heldPoll() {
        auto connection = std::make_unique<RawConnection>(port);
        EXPECT_TRUE(connection->send(message("POST /poll HTTP/1.1")));
        return connection;
    }
    // The command object a poll answer carries, or null.
    static nlohmann::json command(const RawReply& reply) {
        EXPECT_EQ(reply.status, 200) << reply.head;
        return nlohmann::json::parse(reply.body).at("command");
    }
    // One command carried out as the extension does it: queued, taken by a poll, its result posted
    // and delivered. Answers how long it took.
    std::chrono::microseconds commandRound() {
        const auto started = std::chrono::steady_clock::now();
        auto reply = bridge->submit({{"name", "observe"}});
        const auto sent = command(exchange(message("POST /poll HTTP/1.1")));
        EXPECT_EQ(sent.at("name"), "observe");
        EXPECT_EQ(result(nlohmann::json{{"id", sent.at("id")}, {"ok", true}, {"page", "PAGE"}}.dump()).body, "{\"ok\":true}");
        EXPECT_TRUE(ready(reply, 10s));
        if (ready(reply)) {
            EXPECT_EQ(reply.get().page, "PAGE");
        }
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    }

    FakeClock clock;
    std::unique_ptr<BrowserBridge> bridge;
    std::uint16_t port = 0;
};

std::string head(std::string_view status, std::size_t length) {
    return "HTTP/1.1 " + std::string(status) + "\r\n"
           "Content-Type: application/json\r\n"
           "Content-Length: " + std::to_string(length) + "\r\n"
           "Access-Control-Allow-Origin: *\r\n"
           "Access-Control-Allow-Methods: POST, OPTIONS\r\n"
           "Access-Control-Allow-Headers: Content-Type\r\n"
           "Access-Control-Allow-Private-Network: true\r\n"
           "Connection: close\r\n\r\n";
}

TEST_F(BrowserBridgeTest, AnswersThePreflightUnknownPathsAndResultsWithTheFixedHead) {
    start();
    EXPECT_EQ(rawExchange(port, message("OPTIONS /poll HTTP/1.1")), head("204 No Content", 0));
    EXPECT_EQ(rawExchange(port, message("GET /status HTTP/1.1")), head("404 Not Found", 0));
    EXPECT_EQ(rawExchange(port, message("POST /result HTTP/1.1", "{}")), head("200 OK", 11) + "{\"ok\":true}");
    // The request line is the first non-empty line, whatever blank lines come before it.
    EXPECT_EQ(rawExchange(port, "\r\n" + message("OPTIONS * HTTP/1.1")), head("204 No Content", 0));
}

TEST_F(BrowserBridgeTest, RefusesEveryoneButTheExtensionAtThisAddress) {
    start();
    auto queued = bridge->submit({{"name", "observe"}});
    const auto at = std::to_string(port);
    const std::string poll = "POST /poll HTTP/1.1\r\n";
    struct Case {
        std::string name, request;
    };
    const Case cases[] = {
        {"another origin", message("POST /poll HTTP/1.1", "", "https://pages.example")},
        {"an origin that only begins alike", message("POST /poll HTTP/1.1", "", std::string(extension) + ".evil")},
        {"no origin", message("POST /poll HTTP/1.1", "", "")},
        {"another host name", poll + "Host: rebound.example:" + at + "\r\nOrigin: " + std::string(extension) + "\r\n\r\n"},
        {"another port", poll + "Host: 127.0.0.1:1\r\nOrigin: " + std::string(extension) + "\r\n\r\n"},
        {"a pre-flight from a web page", message("OPTIONS /poll HTTP/1.1", "", "https://pages.example")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rawExchange(port, c.request), head("404 Not Found", 0));
    }
    // Nothing was taken or counted: the command still waits and the extension was never seen.
    EXPECT_FALSE(bridge->isLive());
    EXPECT_FALSE(ready(queued));

    // The extension's own forms: this address, "localhost" in any case, or no host at all.
    const auto first = exchange(poll + "Host: LocalHost:" + at + "\r\nOrigin: " + std::string(extension) + "\r\n\r\n");
    EXPECT_EQ(command(first).at("name"), "observe");
    EXPECT_EQ(rawExchange(port, "OPTIONS /poll HTTP/1.1\r\norigin: " + std::string(extension) + "\r\n\r\n"),
              head("204 No Content", 0));
    EXPECT_TRUE(bridge->isLive());
}

TEST_F(BrowserBridgeTest, AnEmptyOriginSettingServesNobody) {
    start({10s, 10s, 20s}, "");
    EXPECT_EQ(rawExchange(port, message("OPTIONS /poll HTTP/1.1", "", "")), head("404 Not Found", 0));
    EXPECT_EQ(rawExchange(port, message("POST /poll HTTP/1.1", "", "null")), head("404 Not Found", 0));
    EXPECT_FALSE(bridge->isLive());
}

TEST_F(BrowserBridgeTest, QueuesACommandForTheNextPollAndDeliversItsResultOnce) {
    start({10s, 200ms, 20s});
    EXPECT_FALSE(bridge->isLive()) << "a fresh bridge has never been polled";
    auto reply = bridge->submit({{"name", "click"}, {"element", 4}});
    EXPECT_FALSE(ready(reply));

    const auto sent = command(exchange(message("POST /poll HTTP/1.1")));
    const auto id = sent.at("id").get<std::string>();
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(sent, (nlohmann::json{{"name", "click"}, {"element", 4}, {"id", id}}));
    EXPECT_TRUE(bridge->isLive());

    // A result for no waiting request, and one that is no object, change nothing.
    EXPECT_EQ(result(R"({"id":"00000000-0000-0000-0000-000000000000","ok":true,"page":"other"})").body, "{\"ok\":true}");
    EXPECT_EQ(result("[1,2]").body, "{\"ok\":true}");
    EXPECT_EQ(result("not json").body, "{\"ok\":true}");
    EXPECT_FALSE(ready(reply));

    const nlohmann::json answer{{"id", id}, {"ok", true}, {"page", "PAGE\nShop"}, {"error", 3}};
    EXPECT_EQ(result(answer.dump()).body, "{\"ok\":true}");
    ASSERT_TRUE(ready(reply, 10s));
    EXPECT_EQ(reply.get(), (BrowserReply{true, "PAGE\nShop", std::nullopt, std::nullopt}));
    // The same result again finds no request waiting and is still acknowledged.
    EXPECT_EQ(result(answer.dump()).body, "{\"ok\":true}");

    // With nothing queued a poll is held, then answered with no command.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(rawExchange(port, message("POST /poll HTTP/1.1")), head("200 OK", 16) + "{\"command\":null}");
    EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
}

TEST_F(BrowserBridgeTest, ReadsTheReplyFieldsByType) {
    start();
    struct Case {
        std::string fields;
        BrowserReply expected;
    };
    const Case cases[] = {
        {R"({"ok":false,"error":"No such element."})", {false, std::nullopt, "No such element.", std::nullopt}},
        {R"({"ok":"true","page":7,"error":null})", {false, std::nullopt, std::nullopt, std::nullopt}},
        {R"({})", {false, std::nullopt, std::nullopt, std::nullopt}},
        {R"({"ok":true,"page":"","image":"aGk="})", {true, "", std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields);
        auto reply = bridge->submit({{"name", "observe"}});
        auto fields = nlohmann::json::parse(c.fields);
        fields["id"] = command(exchange(message("POST /poll HTTP/1.1"))).at("id");
        result(fields.dump());
        ASSERT_TRUE(ready(reply, 10s));
        EXPECT_EQ(reply.get(), c.expected);
    }
}

TEST_F(BrowserBridgeTest, HandsACommandToTheWaitingPollAtOnce) {
    start();
    auto poll = heldPoll();
    ASSERT_TRUE(eventually([&] { return bridge->isLive(); }));
    // Long after the poll came, only its waiting keeps the extension live.
    clock.advance(1h);
    EXPECT_TRUE(bridge->isLive());

    auto reply = bridge->submit({{"name", "navigate"}, {"url", "https://shop.example/"}});
    const auto answered = poll->receiveAll();
    EXPECT_TRUE(answered.closed);
    const auto sent = command(parseReply(answered.bytes));
    EXPECT_EQ(sent.at("url"), "https://shop.example/");
    EXPECT_FALSE(bridge->isLive()) << "no poll waits now and the last one is an hour old";

    result(nlohmann::json{{"id", sent.at("id")}, {"ok", true}}.dump());
    ASSERT_TRUE(ready(reply, 10s));
    EXPECT_TRUE(reply.get().ok);
}

TEST_F(BrowserBridgeTest, ASecondPollIsAnsweredAtOnceWhileTheFirstWaits) {
    start();
    auto first = heldPoll();
    ASSERT_TRUE(eventually([&] { return bridge->isLive(); }));
    EXPECT_EQ(rawExchange(port, message("POST /poll HTTP/1.1")), head("200 OK", 16) + "{\"command\":null}");

    auto reply = bridge->submit({{"name", "back"}});
    EXPECT_EQ(command(parseReply(first->receiveAll().bytes)).at("name"), "back");
}

TEST_F(BrowserBridgeTest, ANewerRequestEndsTheWaitingOne) {
    start();
    auto older = bridge->submit({{"name", "observe"}});
    auto newer = bridge->submit({{"name", "screenshot"}});
    ASSERT_TRUE(ready(older));
    EXPECT_EQ(older.get(), (BrowserReply{false, std::nullopt, "The browser isn't connected.", std::nullopt}));

    // The newer command replaced the older in the queue, and the older's late result is not taken.
    const auto sent = command(exchange(message("POST /poll HTTP/1.1")));
    EXPECT_EQ(sent.at("name"), "screenshot");
    EXPECT_EQ(result(R"({"id":"stale","ok":true})").status, 200);
    EXPECT_FALSE(ready(newer));
    result(nlohmann::json{{"id", sent.at("id")}, {"ok", true}, {"page", "done"}}.dump());
    ASSERT_TRUE(ready(newer, 10s));
    EXPECT_EQ(newer.get().page, "done");
}

TEST_F(BrowserBridgeTest, KeepsTheLastScreenshotUntilItIsTaken) {
    start();
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
    const auto encoded = Base64::encode(png);
    struct Case {
        std::string screenshot;
        std::optional<std::string> stored;
    };
    const Case cases[] = {
        {"data:image/png;base64," + encoded, png},
        {encoded, png},
        {"data:image/png;base64,not base64!", std::nullopt},
        {"data:image/png,plain", std::nullopt},  // no "base64," part: all of it is read, and is not Base64
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screenshot);
        // A result for no waiting request still stores its screenshot.
        result(nlohmann::json{{"id", "none"}, {"screenshot", c.screenshot}}.dump());
        EXPECT_EQ(bridge->takeImage(), c.stored);
        EXPECT_EQ(bridge->takeImage(), std::nullopt);
    }
    // An undecodable screenshot clears the one stored before it; a result without one keeps it.
    result(nlohmann::json{{"screenshot", encoded}}.dump());
    result(nlohmann::json{{"ok", true}}.dump());
    result(nlohmann::json{{"screenshot", 42}}.dump());
    EXPECT_EQ(bridge->takeImage(), png);
    result(nlohmann::json{{"screenshot", encoded}}.dump());
    result(nlohmann::json{{"screenshot", "@@@@"}}.dump());
    EXPECT_EQ(bridge->takeImage(), std::nullopt);
}

TEST_F(BrowserBridgeTest, RoutesABodyOnlyOnceItsLastAnnouncedByteCame) {
    start();
    auto reply = bridge->submit({{"name", "observe"}});
    const auto id = command(exchange(message("POST /poll HTTP/1.1"))).at("id").get<std::string>();
    const auto body = nlohmann::json{{"id", id}, {"ok", true}, {"page", "whole"}}.dump();

    RawConnection connection(port);
    ASSERT_TRUE(connection.send("POST /result HTTP/1.1\r\nOrigin: " + std::string(extension) +
                                "\r\nCONTENT-LENGTH: " + std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, 10)));
    EXPECT_TRUE(connection.receiveAtLeast(1, 100ms).bytes.empty()) << "half a body is no request yet";
    ASSERT_TRUE(connection.sendByteByByte(body.substr(10, body.size() - 11)));
    ASSERT_TRUE(connection.send(body.substr(body.size() - 1) + "trailing bytes are ignored"));
    EXPECT_EQ(parseReply(connection.receiveAll().bytes).body, "{\"ok\":true}");
    ASSERT_TRUE(ready(reply, 10s));
    EXPECT_EQ(reply.get().page, "whole");
}

TEST_F(BrowserBridgeTest, ReadsAnUnusableLengthAsNoBody) {
    start();
    auto reply = bridge->submit({{"name", "observe"}});
    const auto id = command(exchange(message("POST /poll HTTP/1.1"))).at("id").get<std::string>();
    const auto body = nlohmann::json{{"id", id}, {"ok", true}}.dump();
    for (const std::string length : {"-5", "12abc", ""}) {
        SCOPED_TRACE(length);
        // Routed at the blank line with an empty body: acknowledged, and nothing delivered.
        const auto answer = exchange("POST /result HTTP/1.1\r\nOrigin: " + std::string(extension) + "\r\nContent-Length: " +
                                     length + "\r\n\r\n" + body);
        EXPECT_EQ(answer.body, "{\"ok\":true}");
    }
    EXPECT_FALSE(ready(reply));
}

TEST_F(BrowserBridgeTest, ClosesAConnectionThatEndsEarlyOrGrowsTooLarge) {
    start();
    auto reply = bridge->submit({{"name", "observe"}});
    {
        RawConnection connection(port);
        ASSERT_TRUE(connection.send("POST /poll HTTP/1.1\r\nOrigin: " + std::string(extension)));
        connection.finishSending();
        const auto answer = connection.receiveAll();
        EXPECT_TRUE(answer.closed);
        EXPECT_EQ(answer.bytes, "");
    }
    {
        RawConnection connection(port);
        ASSERT_TRUE(connection.send("POST /result HTTP/1.1\r\nOrigin: " + std::string(extension) +
                                    "\r\nContent-Length: 16777217\r\n\r\n{}"));
        const auto answer = connection.receiveAll();
        EXPECT_TRUE(answer.closed);
        EXPECT_EQ(answer.bytes, "");
    }
    {
        // A head that never ends is dropped once it passes the cap; the peer may be cut off while
        // still sending.
        RawConnection connection(port);
        const std::string filler(1 << 20, 'x');
        for (int mebibyte = 0; mebibyte < 17; ++mebibyte)
            if (!connection.send(filler)) break;
        const auto answer = connection.receiveAll();
        EXPECT_TRUE(answer.closed);
        EXPECT_EQ(answer.bytes, "");
    }
    // The bridge still serves the extension: the queued command was never taken.
    EXPECT_EQ(command(exchange(message("POST /poll HTTP/1.1"))).at("name"), "observe");
}

TEST_F(BrowserBridgeTest, TheDeadlineEndsTheRequestAndWithdrawsItsCommand) {
    start({150ms, 150ms, 20s});
    auto reply = bridge->submit({{"name", "observe"}});
    ASSERT_TRUE(ready(reply, 10s));
    EXPECT_EQ(reply.get(), (BrowserReply{false, std::nullopt, "The browser isn't connected.", std::nullopt}));
    EXPECT_EQ(rawExchange(port, message("POST /poll HTTP/1.1")), head("200 OK", 16) + "{\"command\":null}");

    // A command taken by a poll but never answered ends the same way.
    start({150ms, 10s, 20s});
    auto poll = heldPoll();
    ASSERT_TRUE(eventually([&] { return bridge->isLive(); }));
    const auto blocking = bridge->request({{"name", "wait"}, {"ms", 10}});
    EXPECT_EQ(blocking, (BrowserReply{false, std::nullopt, "The browser isn't connected.", std::nullopt}));
    EXPECT_EQ(command(parseReply(poll->receiveAll().bytes)).at("name"), "wait");
}

TEST_F(BrowserBridgeTest, CountsAsLiveForTwentySecondsAfterAPoll) {
    start({10s, 50ms, 20s});
    EXPECT_FALSE(bridge->isLive());
    rawExchange(port, message("POST /poll HTTP/1.1"));
    EXPECT_TRUE(bridge->isLive());
    clock.advance(19s);
    EXPECT_TRUE(bridge->isLive());
    clock.advance(1s);
    EXPECT_FALSE(bridge->isLive());
}

TEST_F(BrowserBridgeTest, GivesTheNextPollACommandThatAGonePollCouldNotTake) {
    start();
    auto gone = heldPoll();
    ASSERT_TRUE(eventually([&] { return bridge->isLive(); }));
    gone.reset();  // the extension's worker went away while its poll waited

    auto reply = bridge->submit({{"name", "observe"}});
    const auto sent = command(exchange(message("POST /poll HTTP/1.1")));
    EXPECT_EQ(sent.at("name"), "observe");
    result(nlohmann::json{{"id", sent.at("id")}, {"ok", true}, {"page", "again"}}.dump());
    ASSERT_TRUE(ready(reply, 10s));
    EXPECT_EQ(reply.get().page, "again");
}

TEST_F(BrowserBridgeTest, StartsOnceAndEndsAWaitingRequestWhenItGoes) {
    start();
    bridge->start();
    EXPECT_EQ(bridge->listeningPort(), port);
    // A taken port leaves a second bridge without a listener, quietly.
    BrowserBridge other(port, std::string(extension), clock);
    other.start();
    EXPECT_FALSE(other.listeningPort());

    auto reply = bridge->submit({{"name", "observe"}});
    bridge.reset();
    ASSERT_TRUE(ready(reply));
    EXPECT_EQ(reply.get().error, "The browser isn't connected.");
}

// The processor time the whole process has used so far.
std::chrono::microseconds processorTime() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto micros = [](const timeval& t) { return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec); };
    return micros(usage.ru_utime) + micros(usage.ru_stime);
}

TEST_F(BrowserBridgeTest, MakesRoomAtTheCapByClosingTheLongestWaiting) {
    start({10s, 10s, 20s}, std::string(extension), {.unfinished = 4});
    auto reply = bridge->submit({{"name", "observe"}});
    const std::string unfinished = "POST /result HTTP/1.1\r\nOrigin: " + std::string(extension) + "\r\n";
    std::vector<std::unique_ptr<RawConnection>> open;
    for (int count = 0; count < 4; ++count) {
        open.push_back(std::make_unique<RawConnection>(port));
        ASSERT_TRUE(open.back()->send(unfinished));
    }
    // Connections are accepted in the order they were made, so a fifth unfinished one finds the
    // cap full: the first of them gives way.
    open.push_back(std::make_unique<RawConnection>(port));
    ASSERT_TRUE(open.back()->send(unfinished));
    const auto dropped = open.front()->receiveAll();
    EXPECT_TRUE(dropped.closed);
    EXPECT_EQ(dropped.bytes, "");
    for (std::size_t n = 1; n < open.size(); ++n) {
        ASSERT_TRUE(open[n]->send("Content-Length: 2\r\n\r\n{}"));
        EXPECT_EQ(parseReply(open[n]->receiveAll().bytes).body, "{\"ok\":true}") << "connection " << n;
    }
    EXPECT_EQ(command(exchange(message("POST /poll HTTP/1.1"))).at("name"), "observe");
}

TEST_F(BrowserBridgeTest, ClosesRequestsThatDoNotArriveWholeInTime) {
    start({10s, 10s, 20s, 300ms});
    auto poll = heldPoll();
    ASSERT_TRUE(eventually([&] { return bridge->isLive(); }));
    // One client sends nothing; the other keeps its request busy and still runs out of time.
    RawConnection silent(port), trickling(port);
    ASSERT_TRUE(trickling.send("POST /result HTTP/1.1\r\nOrigin: " + std::string(extension) + "\r\nContent-Length: 100\r\n\r\n{"));
    bool silentOpen = true, tricklingOpen = true;
    const auto started = std::chrono::steady_clock::now();
    while ((silentOpen || tricklingOpen) && std::chrono::steady_clock::now() - started < 10s) {
        if (silentOpen) silentOpen = !silent.receiveAll(50ms).closed;
        if (tricklingOpen) tricklingOpen = trickling.send(" ") && !trickling.receiveAll(50ms).closed;
    }
    EXPECT_FALSE(silentOpen);
    EXPECT_FALSE(tricklingOpen);

    // A whole request is no longer bound by the time: the poll held since is still answered.
    auto reply = bridge->submit({{"name", "back"}});
    EXPECT_EQ(command(parseReply(poll->receiveAll().bytes)).at("name"), "back");
    EXPECT_EQ(result("{}").body, "{\"ok\":true}");
}

TEST_F(BrowserBridgeTest, HoldsUnfinishedRequestsTogetherToOneBudget) {
    start({10s, 10s, 20s}, std::string(extension), {.buffered = 1024 * 1024});
    // Eight results of a quarter of the budget each, all unfinished at once: the connections whose
    // reads would take more than the budget are closed, and those kept are answered.
    constexpr std::size_t length = 256 * 1024;
    const std::string head =
        "POST /result HTTP/1.1\r\nOrigin: " + std::string(extension) + "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
    const std::string most(length - 1, 'x');
    std::vector<std::unique_ptr<RawConnection>> open;
    for (int count = 0; count < 8; ++count) {
        open.push_back(std::make_unique<RawConnection>(port));
        (void)open.back()->send(head + most);
    }
    // At most four fit, so at least four are closed unanswered.
    const auto closed = waitForClosed(open, 4);
    EXPECT_GE(std::count(closed.begin(), closed.end(), true), 4);
    int answered = 0;
    for (std::size_t n = 0; n < open.size(); ++n) {
        if (closed[n] || !open[n]->send("x")) continue;
        // More than the least may have been closed meanwhile: those end without an answer.
        const auto answer = open[n]->receiveAll();
        if (answer.bytes.empty()) continue;
        EXPECT_EQ(parseReply(answer.bytes).body, "{\"ok\":true}") << "connection " << n;
        ++answered;
    }
    EXPECT_GE(answered, 1);
    // The budget is given back as requests end.
    EXPECT_EQ(result(most + "x").body, "{\"ok\":true}");
}

TEST_F(BrowserBridgeTest, PausesWhileNoDescriptorIsLeftAndServesOnceThereAre) {
    start();
    auto reply = bridge->submit({{"name", "observe"}});
    std::unique_ptr<RawConnection> poll;
    {
        // The poll's connection takes the last descriptor, so the bridge has none to accept it
        // with: it stays queued and the listener stays ready.
        DescriptorLimit one(1);
        poll = std::make_unique<RawConnection>(port);
        ASSERT_TRUE(poll->send(message("POST /poll HTTP/1.1")));
        // Meanwhile the bridge must not keep a core busy trying again and again.
        const auto used = processorTime();
        const auto started = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(500ms);
        const auto waited = std::chrono::steady_clock::now() - started;
        EXPECT_LT(processorTime() - used, waited / 2);
    }
    // With descriptors back the queued poll is taken and answered.
    EXPECT_EQ(command(parseReply(poll->receiveAll().bytes)).at("name"), "observe");
}

// Another program on this computer that opens 1,100 connections to the port and holds them without
// a word, then sends 40 heads of 15 MB that never end, and holds those too. A process of its own, so
// that its descriptors are not the bridge's; it starts when go() is called and runs until it is
// killed with the object.
class FloodingProcess {
public:
    explicit FloodingProcess(std::uint16_t port) {
        // Everything the child needs is made before the fork: it calls nothing but the system.
        address_.sin_family = AF_INET;
        address_.sin_port = htons(port);
        address_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::pipe2(start_, O_CLOEXEC) != 0 || ::pipe2(ready_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) flood();
        ::close(start_[0]);
        ::close(ready_[1]);
    }
    ~FloodingProcess() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        ::close(start_[1]);
        ::close(ready_[0]);
    }
    FloodingProcess(const FloodingProcess&) = delete;
    FloodingProcess& operator=(const FloodingProcess&) = delete;

    // Starts the flood and returns once the idle connections are open; the heads go on after.
    void go() {
        char byte = 'g';
        ASSERT_EQ(::write(start_[1], &byte, 1), 1);
        ASSERT_TRUE(said(60'000)) << "the flood never opened its connections";
    }
    // Whether every head has been sent (or given up on), looking without waiting.
    bool finished() { return said(0); }

private:
    // Whether the child wrote its next byte within `wait` milliseconds.
    bool said(int wait) {
        pollfd ready{ready_[0], POLLIN, 0};
        char byte = 0;
        return ::poll(&ready, 1, wait) == 1 && ::read(ready_[0], &byte, 1) == 1;
    }

    static constexpr int idle = 1100;
    static constexpr int heavy = 40;
    static constexpr std::size_t headBytes = 15 * 1024 * 1024;

    int connect() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address_), sizeof address_) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    [[noreturn]] void flood() {
        char byte = 0;
        if (::read(start_[0], &byte, 1) != 1) ::_exit(1);
        for (int count = 0; count < idle; ++count) (void)connect();
        (void)!::write(ready_[1], &byte, 1);
        const timeval patience{2, 0};  // a send the bridge takes nothing of for this long moves on
        for (int count = 0; count < heavy; ++count) {
            const int fd = connect();
            if (fd < 0) continue;
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
            bool open = ::send(fd, head_.data(), head_.size(), MSG_NOSIGNAL) > 0;
            for (std::size_t sent = 0; open && sent < headBytes; sent += filler_.size())
                open = ::send(fd, filler_.data(), filler_.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(filler_.size());
        }
        (void)!::write(ready_[1], &byte, 1);
        while (true) ::pause();
    }

    sockaddr_in address_{};
    const std::string head_ = "POST /result HTTP/1.1\r\nOrigin: " + std::string(extension) + "\r\nX-Filler: ";
    const std::string filler_ = std::string(1024 * 1024, 'x');
    int start_[2] = {-1, -1};
    int ready_[2] = {-1, -1};
    pid_t pid_ = -1;
};

TEST_F(BrowserBridgeTest, ServesTheExtensionWhileAnotherProcessFloodsThePort) {
    start();
    // The same commands, carried out first with the bridge idle and then under the flood. Only
    // that they are carried out is checked; the times are reported beside each other.
    constexpr int rounds = 10;
    std::vector<std::chrono::microseconds> idle, flooded;
    for (int n = 0; n < rounds; ++n) idle.push_back(commandRound());

    FloodingProcess flood(port);
    {
        // The limit of open files a desktop application is commonly given: a bridge that took a
        // descriptor for every connection would leave the process none for its own files.
        DescriptorLimit desktop(256);
        flood.go();
        // For as long as the heads keep coming, and at least as many rounds as idle.
        while ((flooded.size() < idle.size() || !flood.finished()) && !HasFailure()) flooded.push_back(commandRound());
        const int file = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        EXPECT_GE(file, 0) << "the process could open no file";
        if (file >= 0) ::close(file);
    }
    ASSERT_GE(flooded.size(), idle.size());
    std::sort(idle.begin(), idle.end());
    std::sort(flooded.begin(), flooded.end());
    std::cout << "[ latency  ] command round median " << idle[idle.size() / 2].count() << " us idle, "
              << flooded[flooded.size() / 2].count() << " us under the flood (" << flooded.size() << " rounds)" << std::endl;
}

}  // namespace
}  // namespace kestrune
