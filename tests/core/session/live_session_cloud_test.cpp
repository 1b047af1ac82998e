/*
 * Drives the live session's cloud side against a loopback service, so the requests the client
 * sends can be read back as paths, headers and JSON. A test first lines up the replies, then calls
 * the forwarder, then compares what arrived at the service with what came back. The fixture shares
 * one client between the tests and the forwarder, which is why a token or address set on the
 * client shows in the forwarder's behaviour. The tests cover sign-in, the ChatGPT token, a run of
 * the tool loop, the permission modes and cancelling.
 */
#include "core/session/live_session_cloud.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/client/chatgpt_session_fixture.h"
#include "core/client/cloud_client.h"
#include "core/planning/tool_loop/tool_bench.h"
#include "fakes/failure_sentence.h"
#include "fakes/fake_model_api.h"
#include "fakes/fake_user_defaults.h"

namespace kestrune {
namespace {

using nlohmann::json;

// The forwarder over a client of a loopback stand-in for the service, a ChatGPT sign-in kept in
// memory, a ChatGPT transport that only counts its requests, and the model tool loop's services as
// fakes: TextEdit's window and script host, learning, the release records and the notifier.
class LiveSessionCloudTest : public testing::Test, protected LoopBench {
protected:
    static constexpr std::string_view taskId = "task-7";

    // Adds one reply of the task service, handed out in the order queued, so replies go in before
    // the run that uses them. Calls without text ask the loop for another round of tools; text
    // without calls is the model's answer and ends the run.
    void queue(std::vector<CloudCall> calls, std::optional<std::string> text = std::nullopt) {
        const CloudReply reply{std::string(taskId), std::move(calls), std::move(text), std::nullopt, {"ada@example.com", "Gemini 3.5 Flash"}};
        api_.reply(FakeModelApi::Reply::json(200, json(reply)));
    }
    std::vector<std::string> paths() const {
        std::vector<std::string> sent;
        for (const auto& request : api_.requests()) sent.push_back(request.path);
        return sent;
    }
    static Collaboration requestIn(const HostContext& context) {
        Collaboration request;
        request.prompt = "What can I press here?";
        request.context = context;
        request.context.appName = "TextEdit";
        request.model = "gemini-x";
        request.vendor = "gemini";
        return request;
    }

    // Order matters from here: members are built top to bottom and destroyed in reverse. The
    // client needs the API's address, the HTTP client and the defaults, and the forwarder needs
    // the client and the two members its callbacks use.
    FakeModelApi api_;
    CurlHttpClient http_;
    FakeUserDefaults defaults_;
    CloudClient client_{http_, defaults_, api_.baseUrl(), ""};
    std::optional<ChatGPTSession> stored_;
    int chatgptRequests_ = 0;
    LiveSessionCloud cloud_{client_,
                            ChatGPTTransport{.send = [this](const HttpRequest&) {
                                ++chatgptRequests_;
                                return HttpResponse{};
                            },
                                             .origin = "https://signin.example"},
                            ChatGPTStore{[this] { return stored_; }, [this](const ChatGPTSession& session) { stored_ = session; }},
                            loopServices};
    std::vector<std::string> questions_;
    // Says no to whatever it is asked and keeps the question, so a step that needs permission
    // stops the run and leaves its wording behind.
    ModelPlanner::Permit permit_ = [this](std::string_view question) {
        questions_.emplace_back(question);
        return false;
    };
    ModelPlanner::Handoff handoff_ = [](std::string_view) { return true; };
    // A fixed moment instead of the real clock, so the time left on the stored session is the same
    // on each run.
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
    // The store is still empty here, which is a different refusal from the one for a remote
    // service below.
    EXPECT_EQ(failureOf([&] { cloud_.readyToken(ModelVendor::chatGPT, now_, {}); }), "Connect ChatGPT in Settings.");
    stored_ = connectedSession();                   // an hour left
    EXPECT_EQ(cloud_.readyToken(ModelVendor::chatGPT, now_, {}), "access-1");
    // The service the client talks to now decides: one off this Mac never gets the token.
    client_.setBaseURL("https://cloud.example.com");
    // The session is still stored and was accepted a moment ago, so the changed address alone
    // causes this refusal.
    EXPECT_EQ(failureOf([&] { cloud_.readyToken(ModelVendor::chatGPT, now_, {}); }), "ChatGPT plan usage stays on this Mac.");
    // With an hour left the token is handed over as stored, without a call to ChatGPT, and both
    // refusals are also decided locally.
    EXPECT_EQ(chatgptRequests_, 0);
}

TEST_F(LiveSessionCloudTest, RunsTheRequestThroughTheToolLoopOverItsClient) {
    client_.setToken("session-token");
    auto request = requestIn(textEditHost());
    request.localOnly = true;
    request.checkpoints = false;
    request.chatgptToken = "chatgpt-access";
    // The loop reads the window through the session's observe, not from the request's context.
    auto now = request.context;
    now.windowTitle = "Notes (edited)";
    // Two calls in one reply make one round: their results travel together in a single request, so
    // two paths are expected below, not three.
    queue({{"inspect_app", {}}, {"search_docs", {{"topic", " font "}}}});
    queue({}, "You can press Save.\nOr type a name.");

    const auto turn = cloud_.collaborate(request, [&] { return now; }, permit_, handoff_, progress, {});

    // The reply has two lines and the turn keeps the first: "Or type a name." is dropped.
    EXPECT_EQ(turn, Turn::answer("You can press Save.", ""));
    EXPECT_EQ(paths(), (std::vector<std::string>{"/v1/tasks", "/v1/tasks/" + std::string(taskId)}));
    const auto opened = api_.requests().front();
    EXPECT_EQ(opened.header("authorization"), "Bearer session-token");
    // Compares the end alone, as the loop may put text of its own before the user's words.
    EXPECT_TRUE(opened.json.at("prompt").get<std::string>().ends_with(request.prompt)) << opened.json.at("prompt");
    EXPECT_EQ(opened.json.at("context").at("bundleID"), textEdit);
    EXPECT_EQ(opened.json.at("model"), "gemini-x");
    EXPECT_EQ(opened.json.at("vendor"), "gemini");
    EXPECT_EQ(opened.json.at("localOnly"), true);
    EXPECT_EQ(opened.json.at("chatgptToken"), "chatgpt-access");
    const auto results = api_.requests()[1].json.at("results");
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].at("name"), "inspect_app");
    // The edited title exists just in the copy that observe returns, so finding it here shows
    // where the window was read.
    EXPECT_NE(results[0].at("result").get<std::string>().find("Window: Notes (edited)"), std::string::npos) << results[0];
    EXPECT_EQ(results[1].at("name"), "search_docs");
    // The topic was sent as " font " with spaces around it, and the progress line shows it
    // trimmed.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Finding font"), lines.end());
    EXPECT_TRUE(questions_.empty());
}

TEST_F(LiveSessionCloudTest, TheRequestsModeDecidesWhatTheLoopAsks) {
    client_.setToken("session-token");
    window->add({{"AXRole", "AXButton"}, {"AXTitle", "Bold"}});
    // The paths are those of one case, without the requests of the case before it.
    struct Case { PermissionMode mode; std::vector<std::string> questions; Turn turn; std::vector<std::string> paths; bool pressed; };
    const std::string round = "/v1/tasks/" + std::string(taskId);
    const Case cases[] = {
        // Asked every time: the user's no ends the run, and the task is finished.
        {PermissionMode::askAlways, {"What can I press here? in TextEdit."}, Turn::answer("Cancelled.", ""),
         {"/v1/tasks", round + "/finish"}, false},
        // A reversible press asks nothing under agent: it runs and the model answers.
        {PermissionMode::agent, {}, Turn::answer("Pressed Bold.", ""), {"/v1/tasks", round}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.mode));
        auto request = requestIn(textEditHost());
        request.mode = c.mode;
        questions_.clear();
        // Requests and presses pile up over the cases, so their counts are taken first. The first
        // case sends two requests, so the second starts with 2 and compares from the third request
        // on.
        const auto before = api_.requestCount();
        const auto pressedBefore = fake.accessibility.pressed().size();
        queue({{"press", {{"label", "Bold"}}}});
        // The second reply has to fit the road taken: a press that ran sends its result and needs
        // an answer, while a refused one calls finish, which gets a body with just the account.
        if (c.pressed) queue({}, "Pressed Bold.");
        else api_.reply(FakeModelApi::Reply::json(200, {{"account", {{"email", "ada@example.com"}, {"engine", "Gemini 3.5 Flash"}}}}));

        EXPECT_EQ(cloud_.collaborate(request, observe, permit_, handoff_, progress, {}), c.turn);

        EXPECT_EQ(questions_, c.questions);
        const auto sent = paths();
        EXPECT_EQ(std::vector<std::string>(sent.begin() + static_cast<std::ptrdiff_t>(before), sent.end()), c.paths);
        EXPECT_EQ(fake.accessibility.pressed().size() > pressedBefore, c.pressed);
    }
}

TEST_F(LiveSessionCloudTest, ACancelledRequestStopsTheLoop) {
    client_.setToken("session-token");
    // Set before the call, so the loop has to notice it before its first request; nothing reaches
    // the service and nothing is studied.
    const CancelFlag cancelled = std::make_shared<std::atomic<bool>>(true);

    EXPECT_THROW(cloud_.collaborate(requestIn(textEditHost()), observe, permit_, handoff_, progress, cancelled), Cancelled);
    EXPECT_TRUE(api_.requests().empty());
    EXPECT_TRUE(learning.studies().empty());
}

}  // namespace
}  // namespace kestrune
