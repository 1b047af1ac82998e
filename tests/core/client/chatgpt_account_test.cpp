#include "core/client/chatgpt_account.h"

#include <gtest/gtest.h>

#include "fakes/fake_model_api.h"

namespace kestrune {
namespace {

using Choices = std::vector<ChatGPTModelChoice>;

class ChatGPTAccountTest : public testing::Test {
protected:
    FakeModelApi api_;
    CurlHttpClient http_;
    ChatGPTTransport transport_ = ChatGPTTransport::live(http_);
};

TEST_F(ChatGPTAccountTest, ReadsTheModelListWithTheBearerToken) {
    api_.reply(FakeModelApi::Reply::json(200, nlohmann::json::parse(R"({"models": [
        {"slug": "gpt-6.1-sol", "display_name": "GPT-6.1 Sol", "visibility": "list"},
        {"slug": "hidden", "visibility": "hide"}, {"id": "o9"}]})")));
    EXPECT_EQ(ChatGPTAccount::models(" tok en ", transport_, api_.baseUrl() + "/"),
              (Choices{{"gpt-6.1-sol", "GPT-6.1 Sol"}, {"o9", "o9"}}));

    const auto seen = api_.requests().at(0);
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.path, "/v1/models");
    EXPECT_EQ(seen.header("authorization"), "Bearer  tok en");  // the token as given; the fake trims the value's end
    EXPECT_TRUE(seen.body.empty());
}

TEST_F(ChatGPTAccountTest, AReplyWithoutAModelListHasNoChoicesWhateverItsStatus) {
    api_.reply(FakeModelApi::Reply::json(401, {{"error", {{"code", "token_expired"}}}}));
    api_.reply(FakeModelApi::Reply::text(200, "<html>busy</html>"));
    api_.reply(FakeModelApi::Reply::json(200, nlohmann::json::array({{{"slug", "a"}}})));
    // A refused call that still lists models is read like any other.
    api_.reply(FakeModelApi::Reply::json(403, {{"data", {{{"id", "d"}}}}}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ChatGPTAccount::models("tok", transport_, api_.baseUrl()), Choices{}) << i;
    EXPECT_EQ(ChatGPTAccount::models("tok", transport_, api_.baseUrl()), (Choices{{"d", "d"}}));
}

TEST_F(ChatGPTAccountTest, SendsThroughTheGivenTransportWithItsOwnTimeOut) {
    std::vector<HttpRequest> sent;
    const ChatGPTTransport recording{[&sent](const HttpRequest& request) {
        sent.push_back(request);
        return HttpResponse{200, {}, R"({"data": [{"id": "m"}]})"};
    }};
    auto flag = std::make_shared<std::atomic<bool>>(false);
    EXPECT_EQ(ChatGPTAccount::models("t", recording, "https://chat.example/api", flag), (Choices{{"m", "m"}}));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].url, "https://chat.example/api/v1/models");
    EXPECT_EQ(sent[0].headers, (HttpHeaders{{"Authorization", "Bearer t"}}));
    EXPECT_EQ(sent[0].timeout, std::chrono::seconds(30));
    EXPECT_EQ(sent[0].cancel, flag);
}

TEST_F(ChatGPTAccountTest, ATokenThatWouldSplitTheHeaderIsNoToken) {
    for (const std::string& token : {std::string("abc\r\nX-Evil: 1"), std::string("abc\n"), std::string("a\0b", 3)}) {
        try {
            (void)ChatGPTAccount::models(token, transport_, api_.baseUrl());
            ADD_FAILURE() << "the token was accepted";
        } catch (const KestruneError& error) {
            EXPECT_EQ(error.sentence(), "Connect ChatGPT in Settings.");
        }
    }
    EXPECT_EQ(api_.requestCount(), 0u);
}

TEST_F(ChatGPTAccountTest, TransportFailuresPassUnchanged) {
    const ChatGPTTransport failing{[](const HttpRequest&) -> HttpResponse { throw Cancelled(); }};
    EXPECT_THROW(ChatGPTAccount::models("tok", failing, api_.baseUrl()), Cancelled);
    const ChatGPTTransport broken{[](const HttpRequest&) -> HttpResponse { throw std::out_of_range("elsewhere"); }};
    EXPECT_THROW(ChatGPTAccount::models("tok", broken, api_.baseUrl()), std::out_of_range);
}

}  // namespace
}  // namespace kestrune
