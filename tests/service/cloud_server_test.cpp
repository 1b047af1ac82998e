#include "service/cloud_server.h"

#include "service/request_reader.h"
#include "service/kestrune_api.h"
#include "service/launch_store.h"
#include "fakes/fake_clock.h"
#include "fakes/raw_http.h"
#include "fakes/scripted_mind.h"
#include "fakes/service_requests.h"
#include "fakes/temp_data_home.h"
#include "loopback_server.h"
#include "platform/http_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace kestrune;
using namespace std::chrono_literals;

namespace {

const std::string notFoundBody = R"({"error":"Kestrune doesn't know that request."})";

// A waitlist sign-up sent whole, with `extra` header lines.
std::string serviceRequestBytes(const std::string& body, const std::string& extra) {
    return "POST /api/waitlist HTTP/1.1\r\n" + extra + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

using ServerTest = LoopbackServerTest;

}  // namespace

TEST_F(ServerTest, AnswersOneRequestAndCloses) {
    startServer();
    RawConnection connection(port());
    ASSERT_TRUE(connection.send("GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n"));
    const auto received = connection.receiveAll();
    EXPECT_TRUE(received.closed);
    const auto reply = parseReply(received.bytes);
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.body, notFoundBody);
    EXPECT_EQ(reply.header("Connection"), "close");
    EXPECT_EQ(reply.header("Content-Length"), std::to_string(notFoundBody.size()));
}

// The platform's HTTP client, as the desktop side's cloud client sends through it, is read by the
// server's request reader: both sides' request types stand in one program.
TEST_F(ServerTest, AnswersThePlatformsHttpClient) {
    startServer();
    CurlHttpClient client;
    HttpRequest request;
    request.method = "POST";
    request.url = "http://127.0.0.1:" + std::to_string(port()) + "/api/waitlist";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = R"({"email":" Ada@Example.com","source":"client"})";
    const auto response = client.send(request);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, R"({"already":false,"email":"ada@example.com"})");
    EXPECT_EQ(response.header("connection"), "close");
    ASSERT_EQ(launch_.waitlist().size(), 1u);
    EXPECT_EQ(launch_.waitlist()[0].source, "client");
}

TEST_F(ServerTest, RoutesOptionsAndHeadThroughTheSocket) {
    startServer();
    const auto preflight = parseReply(rawExchange(port(), "OPTIONS /v1/tasks HTTP/1.1\r\nOrigin: https://example.test\r\n\r\n"));
    EXPECT_EQ(preflight.status, 204);
    EXPECT_EQ(preflight.body, "");
    EXPECT_EQ(preflight.header("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(preflight.header("Access-Control-Allow-Headers"), "Content-Type, X-Admin");
    EXPECT_EQ(preflight.header("Access-Control-Allow-Methods"), "GET, POST, OPTIONS");

    const auto head = rawExchange(port(), "HEAD / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(parseReply(head).status, 404);
    EXPECT_EQ(parseReply(head).header("Content-Length"), std::to_string(notFoundBody.size()));
    EXPECT_EQ(head.substr(head.size() - 4), "\r\n\r\n");  // the headers only

    // A request that is only a blank line, or only a method, is a GET of "/".
    EXPECT_EQ(parseReply(rawExchange(port(), "\r\n\r\n")).body, notFoundBody);
    EXPECT_EQ(parseReply(rawExchange(port(), "OPTIONS\r\n\r\n")).status, 204);
    EXPECT_EQ(parseReply(rawExchange(port(), "options / HTTP/1.1\r\n\r\n")).status, 404);  // methods are compared exactly
}

TEST_F(ServerTest, AnswersARequestThatArrivesByteByByte) {
    startServer();
    RawConnection connection(port());
    ASSERT_TRUE(connection.sendByteByByte("OPTIONS /x HTTP/1.1\r\nContent-Length: 4\r\n\r\nbody"));
    EXPECT_EQ(parseReply(connection.receiveAll().bytes).status, 204);
}

TEST_F(ServerTest, WaitsForEveryBodyByte) {
    startServer();
    // The last body byte never comes: the peer's end of stream closes the connection, unanswered.
    RawConnection shortBody(port());
    ASSERT_TRUE(shortBody.send("OPTIONS /x HTTP/1.1\r\nContent-Length: 5\r\n\r\nabcd"));
    shortBody.finishSending();
    const auto received = shortBody.receiveAll();
    EXPECT_TRUE(received.closed);
    EXPECT_EQ(received.bytes, "");

    // Without a length the request is whole at the blank line, whatever follows.
    RawConnection noLength(port());
    ASSERT_TRUE(noLength.send("OPTIONS /x HTTP/1.1\r\n\r\n{\"more\": \"bytes that are never read"));
    EXPECT_EQ(parseReply(noLength.receiveAll().bytes).status, 204);

    // Bytes beyond the body are ignored, even many of them.
    RawConnection extra(port());
    ASSERT_TRUE(extra.send("OPTIONS /x HTTP/1.1\r\nContent-Length: 2\r\n\r\nab" + std::string(100'000, 'z')));
    EXPECT_EQ(parseReply(extra.receiveAll().bytes).status, 204);
}

TEST_F(ServerTest, NeverAnswersBareLineFeeds) {
    startServer();
    RawConnection connection(port());
    ASSERT_TRUE(connection.send("OPTIONS / HTTP/1.1\nHost: x\n\n"));
    connection.finishSending();
    const auto received = connection.receiveAll();
    EXPECT_TRUE(received.closed);
    EXPECT_EQ(received.bytes, "");
}

TEST_F(ServerTest, ClosesBadLengthsWithoutAReply) {
    startServer();
    // None of these waits for a body: each is closed as soon as its header is read.
    for (const auto* length : {"-1", "-99999999999999999999", "99999999999999999999", "9223372036854775807", "18446744073709551615",
                               "8000000"}) {
        SCOPED_TRACE(length);
        RawConnection connection(port());
        ASSERT_TRUE(connection.send(std::string("POST /v1/join HTTP/1.1\r\nContent-Length: ") + length + "\r\n\r\n{}"));
        const auto received = connection.receiveAll();
        EXPECT_TRUE(received.closed);
        EXPECT_EQ(received.bytes, "");
    }
    // A length that is not a number reads as 0: answered at the blank line.
    EXPECT_EQ(parseReply(rawExchange(port(), "OPTIONS / HTTP/1.1\r\nContent-Length: ten\r\n\r\n")).status, 204);
    // The server is still there for the next request.
    EXPECT_EQ(parseReply(rawExchange(port(), "GET /x HTTP/1.1\r\n\r\n")).status, 404);
}

TEST_F(ServerTest, HoldsEachRequestToEightMillionBytes) {
    startServer();
    // The largest request is answered.
    const std::string header = "OPTIONS /upload HTTP/1.1\r\nContent-Length: ";
    const auto bodyLength = RequestReader::maxBytes - header.size() - 7 - 4;
    const std::string request = header + std::to_string(bodyLength) + "\r\n\r\n" + std::string(bodyLength, 'x');
    ASSERT_EQ(request.size(), RequestReader::maxBytes);
    RawConnection largest(port());
    ASSERT_TRUE(largest.send(request));
    EXPECT_EQ(parseReply(largest.receiveAll().bytes).status, 204);

    // Eight million bytes without a blank line: closed, no reply.
    RawConnection endless(port());
    endless.send(std::string(RequestReader::maxBytes, 'a'));  // the close may cut the sending short
    const auto received = endless.receiveAll();
    EXPECT_TRUE(received.closed);
    EXPECT_EQ(received.bytes, "");
}

TEST_F(ServerTest, ClosesConnectionsThatStaySilent) {
    startServer({.idle = 300ms});
    RawConnection silent(port());
    RawConnection partial(port());
    ASSERT_TRUE(partial.send("POST /v1/join HTTP/1.1\r\nContent-Len"));
    const auto start = std::chrono::steady_clock::now();
    for (auto* connection : {&silent, &partial}) {
        const auto received = connection->receiveAll(20s);
        EXPECT_TRUE(received.closed);
        EXPECT_EQ(received.bytes, "");
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);  // not before the idle limit (less the connect time)
    // The server still answers afterwards.
    EXPECT_EQ(parseReply(rawExchange(port(), "OPTIONS / HTTP/1.1\r\n\r\n")).status, 204);
}

TEST_F(ServerTest, AnswersWhileThousandsOfConnectionsIdle) {
    // Far fewer handler threads than idle connections: only a server that keeps waiting
    // connections off its threads can still answer.
    startServer({.idle = 60s, .connections = 10'000, .threads = 2});
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int count = 1; count <= 3000; ++count) {
        idle.push_back(std::make_unique<RawConnection>(port()));
        ASSERT_TRUE(idle.back()->send("POST /v1/tasks HTTP/1.1\r\nContent-Length: 100\r\n\r\n{"));
        // Connections are accepted in order, so a reply means all before it were taken off the
        // listen queue: the client never outruns a busy machine's loop by a full backlog.
        if (count % 100 == 0) {
            ASSERT_EQ(parseReply(rawExchange(port(), "OPTIONS / HTTP/1.1\r\n\r\n")).status, 204) << count;
        }
    }
    RawConnection whole(port());
    ASSERT_TRUE(whole.send("OPTIONS / HTTP/1.1\r\n\r\n"));
    const auto received = whole.receiveAll(10s);
    EXPECT_TRUE(received.closed);
    EXPECT_EQ(parseReply(received.bytes).status, 204);
}

TEST_F(ServerTest, MakesRoomAtTheCapByClosingTheLongestWaiting) {
    startServer({.connections = 4, .threads = 4});
    std::vector<std::unique_ptr<RawConnection>> open;
    for (int count = 0; count < 4; ++count) {
        open.push_back(std::make_unique<RawConnection>(port()));
        ASSERT_TRUE(open.back()->send("GET /nothing HTTP/1.1\r\n"));
    }
    // Connections are accepted in the order they were made, so this fifth one finds the cap full
    // of unfinished requests: the first of them gives way, and the newcomer is answered.
    EXPECT_EQ(parseReply(rawExchange(port(), "OPTIONS / HTTP/1.1\r\n\r\n")).status, 204);
    const auto dropped = open.front()->receiveAll();
    EXPECT_TRUE(dropped.closed);
    EXPECT_EQ(dropped.bytes, "");
    for (std::size_t n = 1; n < open.size(); ++n) {
        ASSERT_TRUE(open[n]->send("\r\n"));
        EXPECT_EQ(parseReply(open[n]->receiveAll().bytes).status, 404) << "connection " << n;
    }
}

TEST_F(ServerTest, ClosesNewConnectionsWhileTheCapIsFullOfRequestsBeingAnswered) {
    const auto token = api_.join("ada@example.com", "correct horse").token;
    startServer({.connections = 2, .threads = 4});
    mind_.hold();
    for (int count = 0; count < 2; ++count) mind_.answer(R"([{"functionCall":{"name":"done","args":{}}}])");
    const auto task = "POST /v1/tasks HTTP/1.1\r\nAuthorization: Bearer " + token + "\r\nContent-Length: 17\r\n\r\n{\"prompt\":\"Bold\"}";
    std::vector<std::unique_ptr<RawConnection>> running;
    for (int count = 0; count < 2; ++count) {
        running.push_back(std::make_unique<RawConnection>(port()));
        ASSERT_TRUE(running.back()->send(task));
    }
    mind_.waitForCalls(2);
    // Nothing waits that could give way: the newcomer is closed at accept.
    RawConnection beyond(port());
    beyond.send("OPTIONS / HTTP/1.1\r\n\r\n");
    const auto refused = beyond.receiveAll();
    EXPECT_TRUE(refused.closed);
    EXPECT_EQ(refused.bytes, "");

    mind_.release();
    for (auto& connection : running) EXPECT_EQ(parseReply(connection->receiveAll().bytes).status, 200);
    // Once they are answered there is room again; the server counts them closed on its own time.
    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (answer.empty() && std::chrono::steady_clock::now() < deadline) answer = rawExchange(port(), "OPTIONS / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(parseReply(answer).status, 204);
}

TEST_F(ServerTest, ClosesRequestsThatDoNotArriveWholeInTime) {
    // Each client keeps the connection busy well within the idle limit, and still runs out of time.
    startServer({.head = 300ms, .request = 600ms});
    RawConnection head(port()), body(port());
    ASSERT_TRUE(body.send("POST /api/waitlist HTTP/1.1\r\nContent-Length: 100\r\n\r\n{"));
    bool headOpen = true, bodyOpen = true;
    const auto started = std::chrono::steady_clock::now();
    while ((headOpen || bodyOpen) && std::chrono::steady_clock::now() - started < 10s) {
        if (headOpen) headOpen = head.send("G") && !head.receiveAll(50ms).closed;
        if (bodyOpen) bodyOpen = body.send(" ") && !body.receiveAll(50ms).closed;
    }
    EXPECT_FALSE(headOpen);
    EXPECT_FALSE(bodyOpen);
    // A request that arrives whole in time is answered as ever.
    EXPECT_EQ(parseReply(rawExchange(port(), "OPTIONS / HTTP/1.1\r\n\r\n")).status, 204);
}

TEST_F(ServerTest, AsksForTheBodyOfARequestThatExpectsToBeAskedFirst) {
    startServer();
    const std::string body = R"({"email":"ada@example.com"})";
    for (const std::string expect : {"100-continue", "100-Continue"}) {
        SCOPED_TRACE(expect);
        RawConnection connection(port());
        ASSERT_TRUE(connection.send("POST /api/waitlist HTTP/1.1\r\nExpect: " + expect + "\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\n\r\n"));
        const std::string goOn = "HTTP/1.1 100 Continue\r\n\r\n";
        EXPECT_EQ(connection.receiveAtLeast(goOn.size()).bytes, goOn);
        ASSERT_TRUE(connection.send(body));
        EXPECT_EQ(parseReply(connection.receiveAll().bytes).status, 200);
    }
    // Without the header, or with the body already sent, nothing comes before the reply.
    for (const auto& request : {serviceRequestBytes(body, ""), serviceRequestBytes(body, "Expect: 100-continue\r\n")}) {
        const auto reply = rawExchange(port(), request);
        EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\n")) << reply;
    }
}

TEST_F(ServerTest, HoldsUnfinishedRequestsTogetherToOneBudget) {
    startServer({.buffered = 1024 * 1024});
    // Eight requests of a quarter of the budget each, all unfinished at once: the connections
    // whose reads would take more than the budget are closed, and those kept are answered.
    constexpr std::size_t length = 256 * 1024;
    const std::string head = "POST /nothing HTTP/1.1\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
    const std::string most(length - 1, 'x');
    std::vector<std::unique_ptr<RawConnection>> open;
    for (int count = 0; count < 8; ++count) {
        open.push_back(std::make_unique<RawConnection>(port()));
        (void)open.back()->send(head + most);
    }
    // At most four fit, so at least four are closed unanswered; the others are answered once whole.
    const auto closed = waitForClosed(open, 4);
    EXPECT_GE(std::count(closed.begin(), closed.end(), true), 4);
    int answered = 0;
    for (std::size_t n = 0; n < open.size(); ++n) {
        if (closed[n]) continue;
        // More than the least may have been closed meanwhile: those end without a reply.
        const int status = open[n]->send("x") ? parseReply(open[n]->receiveAll().bytes).status : 0;
        if (status == 0) continue;
        EXPECT_EQ(status, 404) << "connection " << n;
        ++answered;
    }
    EXPECT_GE(answered, 1);
    // The budget is given back as requests end.
    EXPECT_EQ(parseReply(rawExchange(port(), head + most + "x")).status, 404);
}

TEST_F(ServerTest, ReportsThePortItBound) {
    startServer();
    // Port 0 asked the system for one; the server reports the real one and listens there.
    EXPECT_EQ(parseReply(rawExchange(port(), "OPTIONS / HTTP/1.1\r\n\r\n")).status, 204);
    // A second server on the same port cannot listen.
    CloudServer second(api_, clock_, {port()}, &launch_);
    EXPECT_FALSE(second.start());
    EXPECT_EQ(second.port(), port());
}

TEST_F(ServerTest, AnswersEveryClientAlikeWhileManyAskAtOnce) {
    // More clients than there are loops, each asking the quick lane (answered by the loop that read
    // the request) and the pools' lanes by turns: every reply is the one the same request gets alone.
    startServer();
    const std::vector<std::string> requests = {
        "OPTIONS / HTTP/1.1\r\n\r\n",
        "GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n",
        "GET /v1/update?version=1.0&build=1&channel=stable HTTP/1.1\r\n\r\n",
        "HEAD /nothing HTTP/1.1\r\n\r\n",
        serviceRequestBytes(R"({"email":"ada@example.com"})", ""),
    };
    (void)rawExchange(port(), requests.back());  // the sign-up is "already" from here on, for everyone
    std::vector<std::string> alone;
    for (const auto& request : requests) alone.push_back(rawExchange(port(), request));
    constexpr int clients = 24, rounds = 20;
    std::vector<std::vector<std::string>> replies(clients);
    std::vector<std::thread> threads;
    for (int client = 0; client < clients; ++client)
        threads.emplace_back([&, client] {
            for (int n = 0; n < rounds; ++n) {
                const auto& request = requests[(client + n) % requests.size()];
                // Half of the clients send their requests in two pieces, so that their loops wait for the rest.
                if (client % 2 == 0) {
                    replies[client].push_back(rawExchange(port(), request));
                    continue;
                }
                RawConnection connection(port());
                const auto half = request.size() / 2;
                if (!connection.send(request.substr(0, half)) || !connection.send(request.substr(half))) {
                    replies[client].push_back("");
                    continue;
                }
                replies[client].push_back(connection.receiveAll().bytes);
            }
        });
    for (auto& thread : threads) thread.join();
    for (int client = 0; client < clients; ++client)
        for (int n = 0; n < rounds; ++n) EXPECT_EQ(replies[client][n], alone[(client + n) % requests.size()]) << client << "/" << n;
}

TEST_F(ServerTest, SendsAHandlersReplyWholeWhenItsSocketTakesOnlyPartAtOnce) {
    startServer();
    // A model round's reply far larger than a socket takes at once: the handler's thread sends the
    // start, and the loop the rest, as the client reads it.
    const std::string argument(8 * 1024 * 1024, 'a');
    mind_.answer(nlohmann::json::array({{{"functionCall", {{"name", "type_text"}, {"args", {{"text", argument + "z"}}}}}}}).dump());
    const auto token = api_.join("ada@example.com", "correct horse").token;
    RawConnection client(port());
    ASSERT_TRUE(client.send(serviceRequest("POST", "/v1/tasks",
                                           {{"prompt", "Type it"}, {"context", {{"bundleID", "com.apple.TextEdit"}, {"appName", "TextEdit"}}}}, token)));
    const auto reply = parseReply(client.receiveAll(std::chrono::seconds(90)).bytes);  // a sanitized build takes many seconds
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("Content-Length"), std::to_string(reply.body.size()));
    const auto json = nlohmann::json::parse(reply.body, nullptr, false);
    ASSERT_TRUE(json.is_object()) << reply.body.substr(0, 200);
    EXPECT_EQ(json["calls"], nlohmann::json::array({{{"name", "type_text"}, {"arguments", {{"text", argument + "z"}}}}}));
}

TEST_F(ServerTest, KeepsServingWhenClientsLeaveInTheMiddleOfADownload) {
    constexpr std::uintmax_t imageSize = 32 * 1024 * 1024;
    startServer({}, placesWithImage(imageSize));
    // Each client reads the start of its download and closes with the rest unread: the server's
    // next sends meet a reset or a broken pipe, which ends that reply and nothing else.
    for (int n = 0; n < 8; ++n) {
        auto leaving = std::make_unique<RawConnection>(port());
        ASSERT_TRUE(leaving->send("GET /api/download HTTP/1.1\r\n\r\n"));
        ASSERT_GE(leaving->receiveAtLeast(256 * 1024).bytes.size(), 256u * 1024) << "download " << n;
        leaving.reset();
    }
    EXPECT_EQ(parseReply(rawExchange(port(), "OPTIONS / HTTP/1.1\r\n\r\n")).status, 204);
    // A download read to its end arrives whole, byte for byte.
    RawConnection reader(port());
    ASSERT_TRUE(reader.send("GET /api/download HTTP/1.1\r\n\r\n"));
    const auto whole = reader.receiveAll(std::chrono::seconds(60));  // a slow sanitized build takes seconds
    const auto reply = parseReply(whole.bytes);
    EXPECT_TRUE(whole.closed);
    EXPECT_EQ(reply.header("Content-Length"), std::to_string(imageSize));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body.size(), imageSize);
    EXPECT_EQ(reply.body.find_first_not_of('\0'), std::string::npos);
}
