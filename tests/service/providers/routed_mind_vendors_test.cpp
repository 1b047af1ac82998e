#include "service/providers/routed_mind.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "fakes/fake_model_api.h"
#include "fakes/text_round.h"
#include "fakes/service_minds.h"
#include "platform/http_client.h"
#include "service/service_error.h"

namespace kestrune {
namespace {

using nlohmann::json;

// The four providers as the service builds them, with keys, each API played by a fake of its own,
// so a round that reaches the wrong API, or the right one with another round's model, shows.
class RoutedMindVendorsTest : public testing::Test {
protected:
    RoutedMindVendorsTest() {
        geminiApi_.replyAlways(FakeModelApi::Reply::json(
            200, {{"candidates", json::array({{{"content", {{"parts", json::array({{{"text", "from gemini"}}})}}}}})}}));
        openAIApi_.replyAlways(
            FakeModelApi::Reply::json(200, {{"choices", json::array({{{"message", {{"content", "from openai"}}}}})}}));
        anthropicApi_.replyAlways(
            FakeModelApi::Reply::json(200, {{"content", json::array({{{"type", "text"}, {"text", "from anthropic"}}})}}));
        // Only the request matters here; the ChatGPT provider's reading of its stream is its own test's.
        chatGPTApi_.replyAlways(FakeModelApi::Reply::json(401, json::object()));
    }

    FakeModelApi geminiApi_, openAIApi_, anthropicApi_, chatGPTApi_;
    CurlHttpClient http_;
    ServiceMinds minds_{http_,
                        {.gemini = {"AIza-key", geminiApi_.baseUrl()},
                         .openAI = {"sk-key", openAIApi_.baseUrl()},
                         .anthropic = {"sk-ant-key", anthropicApi_.baseUrl()},
                         .chatGPT = {"", chatGPTApi_.baseUrl()}}};
    RoutedMind& routed_ = minds_.routed;
};

TEST_F(RoutedMindVendorsTest, EachVendorReachesItsOwnApiWithTheRoundsModel) {
    const std::string contents = R"([{"role":"user","parts":[{"text":"Rename the files"}]}])";
    struct Case {
        std::string vendor, model;
        FakeModelApi* api;
        std::string path, sentModel, parts;
    };
    const Case cases[] = {
        {"", "", &geminiApi_, "/v1beta/models/gemini-3.5-flash:generateContent", "", R"([{"text":"from gemini"}])"},
        {"gemini", "gemini-2.5-pro", &geminiApi_, "/v1beta/models/gemini-2.5-pro:generateContent", "", R"([{"text":"from gemini"}])"},
        {" OpenAI ", "gpt-4o", &openAIApi_, "/v1/chat/completions", "gpt-4o", R"([{"text":"from openai"}])"},
        {"openai", "", &openAIApi_, "/v1/chat/completions", "gpt-4.1-mini", R"([{"text":"from openai"}])"},
        {"Anthropic", " claude-opus-5 ", &anthropicApi_, "/v1/messages", "claude-opus-5", R"([{"text":"from anthropic"}])"},
        {"anthropic", "", &anthropicApi_, "/v1/messages", "claude-sonnet-5", R"([{"text":"from anthropic"}])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vendor + " / " + c.model);
        const auto before = c.api->requestCount();
        EXPECT_EQ(partsText(routed_.complete(textRound("s", contents, "[]", false, nullptr, routed_.choose(c.model, c.vendor, "")))), c.parts);
        ASSERT_EQ(c.api->requestCount(), before + 1);
        const auto request = c.api->requests().back();
        EXPECT_EQ(request.path, c.path);
        if (!c.sentModel.empty()) {
            EXPECT_EQ(request.json["model"], c.sentModel);
        }
    }

    // The ChatGPT round goes out with the round's own token and model.
    EXPECT_THROW(routed_.complete(textRound("s", contents, "[]", false, nullptr, routed_.choose("gpt-6.1-sol", "ChatGPT", "tok-1"))), ServiceError);
    ASSERT_EQ(chatGPTApi_.requestCount(), 1u);
    EXPECT_EQ(chatGPTApi_.requests()[0].path, "/v1/responses");
    EXPECT_EQ(chatGPTApi_.requests()[0].header("authorization"), "Bearer tok-1");
    EXPECT_EQ(chatGPTApi_.requests()[0].json["model"], "gpt-6.1-sol");

    EXPECT_EQ(geminiApi_.requestCount(), 2u);
    EXPECT_EQ(openAIApi_.requestCount(), 2u);
    EXPECT_EQ(anthropicApi_.requestCount(), 2u);
}

TEST_F(RoutedMindVendorsTest, ConcurrentRoundsOfTwoVendorsKeepTheirModels) {
    constexpr int rounds = 5;
    const auto run = [this](const std::string& model, const std::string& vendor) {
        for (int i = 0; i < rounds; ++i) routed_.complete(textRound("s", "[]", "[]", false, nullptr, routed_.choose(model, vendor, "")));
    };
    std::thread first(run, "gpt-4o", "openai");
    std::thread second(run, "claude-opus-5", "anthropic");
    first.join();
    second.join();
    // A later round that names no model runs with the provider's own.
    routed_.complete(textRound("s", "[]", "[]", false, nullptr, routed_.choose("", "openai", "")));

    std::map<std::string, int> openAIModels, anthropicModels;
    for (const auto& request : openAIApi_.requests()) ++openAIModels[request.json["model"].get<std::string>()];
    for (const auto& request : anthropicApi_.requests()) ++anthropicModels[request.json["model"].get<std::string>()];
    EXPECT_EQ(openAIModels, (std::map<std::string, int>{{"gpt-4o", rounds}, {"gpt-4.1-mini", 1}}));
    EXPECT_EQ(anthropicModels, (std::map<std::string, int>{{"claude-opus-5", rounds}}));
    EXPECT_EQ(geminiApi_.requestCount(), 0u);
}

}  // namespace
}  // namespace kestrune
