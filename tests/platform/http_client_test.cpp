/*
 * Runs CurlHttpClient against FakeModelApi, a scripted HTTP server, and checks both the response
 * the client returns and the requests and connections the server counted. A test queues replies
 * with reply, or sets a standing one with replyAlways, before it calls send or stream. A queued
 * reply is used once, so the order of queueing and calling matters. Tests that hold a reply open
 * use a second thread, which waits for the request to arrive and then cancels it or releases the
 * reply.
 */
#include "platform/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "fakes/fake_model_api.h"

namespace kestrune {
namespace {

using Framing = FakeModelApi::Framing;

// GoogleTest builds a new fixture for each test, so the server's request and connection counts
// start afresh and the absolute numbers below hold whatever order the tests run in.
class HttpClientTest : public testing::Test {
protected:
    // The query string and the X-Probe header are there to be found again on the server's side,
    // which shows that neither is dropped or rewritten.
    HttpRequest post(std::string body) const {
        HttpRequest request;
        request.method = "POST";
        request.url = api_.baseUrl() + "/v1/echo?x=1";
        request.headers = {{"Content-Type", "application/json"}, {"X-Probe", "one two"}};
        request.body = std::move(body);
        return request;
    }

    // Members are destroyed in reverse order, so the client and the connections it keeps go before
    // the server.
    FakeModelApi api_;
    CurlHttpClient http_;
};

TEST_F(HttpClientTest, SendsExactlyTheGivenRequestAndReadsTheReply) {
    FakeModelApi::Reply reply = FakeModelApi::Reply::json(201, {{"ok", true}});
    api_.reply(reply);
    const auto response = http_.send(post(R"({"a":1})"));
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, R"({"ok":true})");
    EXPECT_EQ(response.header("content-type"), "application/json");
    // The body {"ok":true} is 11 bytes long. The odd letter case here and above checks that lookup
    // ignores the case of header names.
    EXPECT_EQ(response.header("CONTENT-LENGTH"), "11");
    EXPECT_FALSE(response.header("x-missing"));

    const auto requests = api_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/v1/echo?x=1");
    EXPECT_EQ(requests[0].body, R"({"a":1})");
    EXPECT_EQ(requests[0].header("x-probe"), "one two");
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
    // Nothing the caller did not ask for: no default Accept, form type or 100-continue.
    EXPECT_FALSE(requests[0].header("accept"));
    EXPECT_FALSE(requests[0].header("expect"));
}

TEST_F(HttpClientTest, AddsNoContentTypeOfItsOwnToAPost) {
    api_.reply(FakeModelApi::Reply::json(200, nlohmann::json::object()));
    HttpRequest request = post("x");
    // For a POST with a body libcurl adds a form Content-Type by default, so the client has to
    // suppress it when the caller gives none.
    request.headers = {};
    EXPECT_EQ(http_.send(request).status, 200);
    EXPECT_FALSE(api_.requests().at(0).header("content-type"));
}

TEST_F(HttpClientTest, StreamsEveryFramingInPieces) {
    const std::vector<std::string> events = {R"({"type":"a"})", R"({"type":"b"})", R"({"type":"c"})"};
    std::string expected;
    for (const auto& event : events) expected += "data: " + event + "\n\n";
    for (const Framing framing : {Framing::length, Framing::chunked, Framing::untilClose}) {
        for (const bool split : {false, true}) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(framing) << " split " << split);
            api_.reply(FakeModelApi::Reply::events(events, framing, split));
            std::string streamed;
            int pieces = 0;
            // How many chunks arrive depends on the network, so the pieces are joined before they
            // are compared, and their number is only required to be at least one.
            const auto response = http_.stream(post("{}"), [&](std::string_view chunk) {
                streamed.append(chunk);
                ++pieces;
            });
            EXPECT_EQ(response.status, 200);
            EXPECT_EQ(response.header("content-type"), "text/event-stream");
            EXPECT_TRUE(response.body.empty());
            EXPECT_EQ(streamed, expected);
            EXPECT_GE(pieces, 1);
            // This also shows that the streamed reply was used up and that the client is fit for
            // another call after each framing.
            EXPECT_EQ(http_.send(post("{}")).status, 500);  // the unscripted reply, read whole
        }
    }
}

TEST_F(HttpClientTest, AFailingChunkReaderStopsTheExchangeWithItsOwnFailure) {
    api_.reply(FakeModelApi::Reply::events({"1", "2"}, Framing::chunked, true));
    // The chunk reader is called from within libcurl's C code, yet its own exception type must
    // reach the caller, not a KestruneError about a failed transfer.
    EXPECT_THROW(http_.stream(post("{}"), [](std::string_view) { throw std::out_of_range("reader"); }), std::out_of_range);
}

TEST_F(HttpClientTest, CancellingStopsARequestInFlight) {
    FakeModelApi::Reply held = FakeModelApi::Reply::json(200, nlohmann::json::object());
    held.hold = true;
    api_.reply(held);
    auto flag = std::make_shared<std::atomic<bool>>(false);
    HttpRequest request = post("{}");
    request.cancel = flag;
    std::thread canceller([&] {
        // The flag is raised only once the server has the request, so the cancellation meets a
        // call that is waiting for its reply and not one that has yet to start.
        if (api_.waitForRequests(1)) flag->store(true);
    });
    EXPECT_THROW(http_.send(request), Cancelled);
    canceller.join();

    // A flag set before the call sends nothing at all.
    EXPECT_THROW(http_.send(request), Cancelled);
    // The count is still 1 from the cancelled call: the second send threw without reaching the
    // server.
    EXPECT_EQ(api_.requestCount(), 1u);
}

TEST_F(HttpClientTest, TransportFailuresAreSentencesWithoutTheUrl) {
    FakeModelApi::Reply held = FakeModelApi::Reply::json(200, nlohmann::json::object());
    held.hold = true;
    api_.reply(held);
    HttpRequest slow = post("{}");
    // The reply is held, so these 200 ms are certain to run out.
    slow.timeout = std::chrono::milliseconds(200);
    try {
        http_.send(slow);
        FAIL() << "no time-out";
    } catch (const KestruneError& error) {
        EXPECT_EQ(error.sentence(), "The server took too long to answer.");
    }

    std::string closedUrl;
    {
        // The server lives only for this block. Its address is copied out first, and once it is
        // destroyed nothing listens there, so the connection is refused. The query makes the URL
        // recognisable, and the exact sentence expected below leaves no room for it.
        FakeModelApi gone;
        closedUrl = gone.baseUrl() + "/v1/x?key=secret";
    }
    HttpRequest refused = post("{}");
    refused.url = closedUrl;
    try {
        http_.send(refused);
        FAIL() << "no connection failure";
    } catch (const KestruneError& error) {
        EXPECT_EQ(error.sentence(), "Kestrune couldn't connect to the server.");
    }

    HttpRequest foreign = post("{}");
    foreign.url = "file:///etc/passwd";
    try {
        http_.send(foreign);
        FAIL() << "a file URL was fetched";
    } catch (const KestruneError& error) {
        // The wording is left open here; only the path from the URL must not appear in it.
        EXPECT_EQ(std::string(error.sentence()).find("passwd"), std::string::npos);
    }
}

TEST_F(HttpClientTest, AStallLimitReplacesTheTotalTimeOut) {
    // A server that falls silent halfway through its reply is given up once nothing moves.
    FakeModelApi::Reply stalled = FakeModelApi::Reply::text(200, "");
    stalled.pieces = {"first ", "never"};
    // The server sends "first " and then holds back the second piece, so the limit is tested on a
    // reply that has already begun.
    stalled.holdAfter = 1;
    api_.reply(stalled);
    HttpRequest silent = post("{}");
    silent.stallLimit = std::chrono::seconds(1);
    try {
        http_.send(silent);
        FAIL() << "no stall";
    } catch (const KestruneError& error) {
        EXPECT_EQ(error.sentence(), "The server took too long to answer.");
    }

    // A reply slower than the total time-out still arrives, for the time-out no longer applies.
    FakeModelApi::Reply late = FakeModelApi::Reply::json(200, {{"ok", true}});
    late.hold = true;
    api_.reply(late);
    HttpRequest request = post("{}");
    request.timeout = std::chrono::milliseconds(50);
    request.stallLimit = std::chrono::seconds(30);
    std::thread releaser([&] {
        // The stalled call above was request 1, so this one is request 2. The wait of 300 ms is
        // well past the 50 ms time-out but far below the 30 s stall limit. The release comes even
        // if the wait fails, so the main thread is not left with a held reply.
        if (api_.waitForRequests(2)) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        api_.release();
    });
    const auto response = http_.send(request);
    releaser.join();
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, R"({"ok":true})");
}

TEST_F(HttpClientTest, ABodyBeyondItsBoundEndsTheExchange) {
    const std::string piece(64 * 1024, 'x');
    for (const Framing framing : {Framing::length, Framing::chunked, Framing::untilClose}) {
        SCOPED_TRACE(static_cast<int>(framing));
        FakeModelApi::Reply large = FakeModelApi::Reply::text(200, "");
        large.pieces = std::vector<std::string>(4, piece);
        large.framing = framing;
        // Exactly the bound is read whole; one byte beyond it is refused, however it is framed.
        api_.reply(large);
        HttpRequest request = post("{}");
        // Four pieces of 65536 bytes make 262144, which is exactly the bound; the next call lowers
        // it to 262143, so the same reply is one byte too long.
        request.mostBodyBytes = 4 * piece.size();
        EXPECT_EQ(http_.send(request).body.size(), 4 * piece.size());
        api_.reply(large);
        request.mostBodyBytes = 4 * piece.size() - 1;
        EXPECT_THROW(http_.send(request), ReplyTooLarge);
        // A stream leaves the bound to its reader.
        api_.reply(large);
        // The request still carries the bound of 262143, yet all 262144 bytes must reach the
        // reader.
        std::size_t streamed = 0;
        (void)http_.stream(request, [&](std::string_view chunk) { streamed += chunk.size(); });
        EXPECT_EQ(streamed, 4 * piece.size());
    }
}

TEST_F(HttpClientTest, RefusesHeadersThatWouldSplitTheRequest) {
    // The rows are a line break in a value, a NUL in a value, a space in a name and an empty name.
    // The NUL needs the explicit length of 3, as the string would otherwise end after "a".
    for (const auto& header : HttpHeaders{{"X-Key", "a\r\nX-Evil: 1"}, {"X-Key", std::string("a\0b", 3)}, {"X Key", "a"}, {"", "a"}}) {
        HttpRequest request = post("{}");
        request.headers = {header};
        EXPECT_THROW(http_.send(request), KestruneError);
    }
    HttpRequest badMethod = post("{}");
    badMethod.method = "GET /x HTTP/1.1\r\n";
    EXPECT_THROW(http_.send(badMethod), KestruneError);
    // All five refusals must come before anything is sent, so the server has seen no request.
    EXPECT_EQ(api_.requestCount(), 0u);
}

TEST_F(HttpClientTest, KeepsConnectionsOpenBetweenCallsAndRecoversDroppedOnes) {
    api_.keepAlive(true);
    api_.replyAlways(FakeModelApi::Reply::json(200, {{"ok", true}}));
    for (int call = 0; call < 4; ++call) EXPECT_EQ(http_.send(post("{}")).status, 200);
    // Four calls one after another share a single connection, which the reply read to its end
    // leaves free for the next.
    EXPECT_EQ(api_.connectionCount(), 1u);

    // A connection the server closed while it was idle is left, and the call goes out on a new one.
    api_.dropIdleConnections();
    EXPECT_EQ(http_.send(post("{}")).status, 200);
    EXPECT_EQ(api_.connectionCount(), 2u);

    // One the server drops just as the request goes out on it is tried again once, on a new one,
    // with the same request.
    FakeModelApi::Reply dropped;
    dropped.dropped = true;
    api_.reply(dropped);
    const auto response = http_.send(post(R"({"round":6})"));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, R"({"ok":true})");
    EXPECT_EQ(api_.connectionCount(), 3u);
    const auto requests = api_.requests();
    // Four calls, one after the idle drop, then the dropped attempt and its retry make 7. The last
    // two, at indexes 5 and 6, must carry the same body.
    ASSERT_EQ(requests.size(), 7u);
    EXPECT_EQ(requests[5].body, R"({"round":6})");
    EXPECT_EQ(requests[6].body, R"({"round":6})");

    // A call cut short leaves no half-read connection behind: the next reads its own reply.
    FakeModelApi::Reply held = FakeModelApi::Reply::json(200, {{"late", true}});
    held.hold = true;
    api_.reply(held);
    auto flag = std::make_shared<std::atomic<bool>>(false);
    HttpRequest cancelled = post("{}");
    cancelled.cancel = flag;
    std::thread canceller([&] {
        // Seven requests came before, so the eighth is the held one.
        if (api_.waitForRequests(8)) flag->store(true);
    });
    EXPECT_THROW(http_.send(cancelled), Cancelled);
    canceller.join();
    api_.release();
    EXPECT_EQ(http_.send(post("{}")).body, R"({"ok":true})");
    // A reply framed by the connection's end closes it; the next call opens another.
    api_.reply(FakeModelApi::Reply::events({"1"}, Framing::untilClose));
    (void)http_.stream(post("{}"), [](std::string_view) {});
    // The count is taken afresh, because the cancelled call and the stream that ended by closing
    // have both changed it; only the one new connection matters here.
    const std::size_t before = api_.connectionCount();
    EXPECT_EQ(http_.send(post("{}")).status, 200);
    EXPECT_EQ(api_.connectionCount(), before + 1);
}

TEST_F(HttpClientTest, ServesConcurrentCallersFromOneClient) {
    api_.replyAlways(FakeModelApi::Reply::json(200, {{"ok", 1}}));
    // Each caller at a time has a connection of its own; kept open, no more are made than callers.
    for (const bool keepAlive : {false, true}) {
        SCOPED_TRACE(keepAlive);
        api_.keepAlive(keepAlive);
        // The server's counts run on through both passes, so each pass compares against its own
        // starting point.
        const std::size_t connections = api_.connectionCount(), requests = api_.requestCount();
        std::vector<std::thread> callers;
        std::atomic<int> answered{0};
        for (int i = 0; i < 8; ++i)
            callers.emplace_back([&] {
                for (int j = 0; j < 5; ++j)
                    if (http_.send(post("{}")).status == 200) ++answered;
            });
        for (auto& caller : callers) caller.join();
        EXPECT_EQ(answered.load(), 40);
        EXPECT_EQ(api_.requestCount() - requests, 40u);
        // Eight callers making five calls each give 40 requests. Kept open, the connections number
        // at most one per caller; an early caller may finish and leave its own to another, so
        // fewer is also right. Without keep-alive each request needs its own.
        if (keepAlive) EXPECT_LE(api_.connectionCount() - connections, 8u);
        else EXPECT_EQ(api_.connectionCount() - connections, 40u);
    }
}

}  // namespace
}  // namespace kestrune
