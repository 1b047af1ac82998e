#include "core/session/live_session_cloud.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/client/chatgpt_session_fixture.h"
#include "core/client/cloud_client.h"
#include "fakes/failure_sentence.h"
#include "fakes/fake_model_api.h"
#include "fakes/fake_user_defaults.h"

namespace kestrune {
namespace {

using nlohmann::json;

// The forwarder over a client of a loopback stand-in for the service, a ChatGPT sign-in kept in
// memory, a ChatGPT transport that only counts its requests, and a loop that records its runs.
class LiveSessionCloudTest : public testing::Test {
protected:
    FakeModelApi api_;
    CurlHttpClient http_;
    FakeUserDefaults defaults_;
    CloudClient client_{http_, defaults_, api_.baseUrl(), ""};
    std::optional<ChatGPTSession> stored_;
    int chatgptRequests_ = 0;
    std::vector<std::pair<CloudClient*, Collaboration>> runs_;
    LiveSessionCloud cloud_{client_,
                            ChatGPTTransport{[this](const HttpRequest&) {
                                ++chatgptRequests_;
                                return HttpResponse{};
                            }},
                            ChatGPTStore{[this] { return stored_; }, [this](const ChatGPTSession& session) { stored_ = session; }},
                            [this](CloudClient& client, const Collaboration& request, const ModelPlanner::Observe&,
                                   const ModelPlanner::Permit&, const ModelPlanner::Handoff&, const ModelPlanner::Progress&,
                                   const CancelFlag&) {
                                runs_.emplace_back(&client, request);
                                return Turn::answer("Done by the model.", request.prompt);
                            }};
    const std::chrono::system_clock::time_point now_{std::chrono::seconds{1'700'000'000}};
};

TEST_F(LiveSessionCloudTest, SignsInThroughTheClientAndReadsItsToken) {
    EXPECT_EQ(cloud_.token(), std::nullopt);
    api_.reply(FakeModelApi::Reply::json(200, {{"token", "local-token"}, {"account", {{"email", "local@kestrune"}, {"engine", "Gemini 3.5 Flash"}}}}));
    cloud_.open({});
    ASSERT_EQ(api_.requests().size(), 1u);
    EXPECT_EQ(api_.requests()[0].path, "/v1/open");
    EXPECT_EQ(cloud_.token(), "local-token");
    EXPECT_EQ(client_.token(), "local-token");

    // A refusal of the service passes as its own sentence, and the token stays.
    api_.reply(FakeModelApi::Reply::json(403, {{"error", "Local accounts are off."}}));
    EXPECT_EQ(failureOf([&] { cloud_.open({}); }), "Local accounts are off.");
    EXPECT_EQ(cloud_.token(), "local-token");
}

TEST_F(LiveSessionCloudTest, ReadiesTheChatGPTTokenForTheClientsService) {
    // Other vendors need no token, and nothing is read.
    EXPECT_EQ(cloud_.readyToken(ModelVendor::gemini, now_, {}), "");
    EXPECT_EQ(failureOf([&] { cloud_.readyToken(ModelVendor::chatGPT, now_, {}); }), "Connect ChatGPT in Settings.");
    stored_ = connectedSession();                   // an hour left
    EXPECT_EQ(cloud_.readyToken(ModelVendor::chatGPT, now_, {}), "access-1");
    // The service the client talks to now decides: one off this Mac never gets the token.
    client_.setBaseURL("https://cloud.example.com");
    EXPECT_EQ(failureOf([&] { cloud_.readyToken(ModelVendor::chatGPT, now_, {}); }), "ChatGPT plan usage stays on this Mac.");
    EXPECT_EQ(chatgptRequests_, 0);
}

TEST_F(LiveSessionCloudTest, RunsTheLoopOverItsClient) {
    Collaboration request;
    request.prompt = "Make the heading bold";
    request.vendor = "gemini";
    EXPECT_EQ(cloud_.collaborate(request, {}, {}, {}, {}, {}), Turn::answer("Done by the model.", "Make the heading bold"));
    ASSERT_EQ(runs_.size(), 1u);
    EXPECT_EQ(runs_[0].first, &client_);
    EXPECT_EQ(runs_[0].second, request);
}

}  // namespace
}  // namespace kestrune
