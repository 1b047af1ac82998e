/*
 * Drives the live transport over real HTTP against a loopback server. One test sends a request and
 * compares what arrived and what came back; the other shows two ways a send ends without an
 * answer, an error when nobody listens and Cancelled when the caller gives up.
 */
#include "core/client/chatgpt_transport.h"

#include <gtest/gtest.h>

#include <thread>

#include "fakes/fake_model_api.h"

namespace kestrune {
namespace {

TEST(ChatGPTTransportTest, LiveSendsTheCallersRequestAndAnswersStatusAndBody) {
    FakeModelApi api;
    CurlHttpClient http;
    // The origin is only carried along; the request below goes to its own full URL.
    const ChatGPTTransport transport = ChatGPTTransport::live(http, "https://signin.example");
    EXPECT_EQ(transport.origin, "https://signin.example");

    api.reply(FakeModelApi::Reply::text(401, "no entry"));
    HttpRequest request;
    request.method = "POST";
    request.url = api.baseUrl() + "/oauth/token";
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = "grant_type=refresh_token";
    const HttpResponse response = transport.send(request);
    // A refusal is an answer, not a failure: the caller reads its status.
    EXPECT_EQ(response.status, 401);
    EXPECT_EQ(response.body, "no entry");

    const auto seen = api.requests().at(0);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.path, "/oauth/token");
    EXPECT_EQ(seen.body, "grant_type=refresh_token");
    EXPECT_EQ(seen.header("content-type"), "application/x-www-form-urlencoded");
    // libcurl sends an Accept header by default, so it has to be held back for this to pass.
    EXPECT_FALSE(seen.header("accept"));
    EXPECT_FALSE(seen.header("authorization"));
}

TEST(ChatGPTTransportTest, LiveFailsRatherThanAnsweringWhenNoReplyComes) {
    CurlHttpClient http;
    const ChatGPTTransport transport = ChatGPTTransport::live(http, "https://signin.example");
    HttpRequest request;
    {
        // The server lives only in this block, which leaves an address nobody listens on.
        FakeModelApi gone;
        request.url = gone.baseUrl() + "/v1/models";
    }
    EXPECT_THROW(transport.send(request), KestruneError);

    FakeModelApi api;
    FakeModelApi::Reply held = FakeModelApi::Reply::json(200, {{"models", nlohmann::json::array()}});
    held.hold = true;
    api.reply(held);
    auto flag = std::make_shared<std::atomic<bool>>(false);
    request.url = api.baseUrl() + "/v1/models";
    request.cancel = flag;
    std::thread canceller([&] {
        // Cancels only once the request has arrived, so it is the wait for the held reply that is
        // broken off.
        if (api.waitForRequests(1)) flag->store(true);
    });
    EXPECT_THROW(transport.send(request), Cancelled);
    canceller.join();
}

}  // namespace
}  // namespace kestrune
