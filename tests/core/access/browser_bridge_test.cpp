#include "core/access/browser_bridge.h"

#include "platform/base64.h"

#include "fakes/fake_clock.h"
#include "fakes/raw_http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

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
    void start(BrowserBridge::Timing timing = {10s, 10s, 20s}, std::string origin = std::string(extension)) {
        bridge = std::make_unique<BrowserBridge>(0, std::move(origin), clock, timing);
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

}  // namespace
}  // namespace kestrune
