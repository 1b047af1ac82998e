#include "service/providers/provider_request.h"

#include <gtest/gtest.h>

#include "fakes/fake_model_api.h"
#include "fakes/service_failure.h"
#include "service/service_error.h"

namespace kestrune {
namespace {

TEST(ProviderRequestTest, ChoosesTheTrimmedModelOrTheProvidersOwn) {
    EXPECT_EQ(ProviderRequest::choice("openai", " gpt-4o\n", "gpt-4.1-mini"), (MindChoice{"openai", "gpt-4o", "", std::nullopt}));
    EXPECT_EQ(ProviderRequest::choice("anthropic", " \t", "claude-sonnet-5"), (MindChoice{"anthropic", "claude-sonnet-5", "", std::nullopt}));
}

class ProviderPostTest : public testing::Test {
protected:
    nlohmann::json post(const HttpHeaders& headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer k"}}) {
        return ProviderRequest::post(http_, api_.baseUrl() + "/v1/chat/completions", R"({"model":"m","n":1})", headers,
                                     "OpenAI", nullptr);
    }

    FakeModelApi api_;
    CurlHttpClient http_;
};

TEST_F(ProviderPostTest, PostsTheJsonTextWithOnlyTheCallersHeaders) {
    api_.reply(FakeModelApi::Reply::json(200, {{"choices", nlohmann::json::array()}}));
    EXPECT_EQ(post(), (nlohmann::json{{"choices", nlohmann::json::array()}}));
    const auto request = api_.requests().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/chat/completions");
    EXPECT_EQ(request.body, R"({"model":"m","n":1})");
    EXPECT_EQ(request.header("authorization"), "Bearer k");
    EXPECT_EQ(request.header("content-type"), "application/json");

    api_.reply(FakeModelApi::Reply::json(200, nlohmann::json::object()));
    post({{"x-api-key", "k"}});
    EXPECT_FALSE(api_.requests().at(1).header("content-type"));
    EXPECT_FALSE(api_.requests().at(1).header("authorization"));
}

TEST_F(ProviderPostTest, AnswersAnEmptyObjectForABodyThatIsNoObject) {
    for (const std::string body : {"[1,2]", "not json", "", "\"text\""}) {
        SCOPED_TRACE(body);
        api_.reply(FakeModelApi::Reply::text(200, body));
        EXPECT_EQ(post(), nlohmann::json::object());
    }
}

TEST_F(ProviderPostTest, WordsEveryRefusedStatus) {
    const std::string message = R"({"error":{"message":"Model overloaded."}})";
    struct Case {
        int status;
        std::string body, sentence;
    };
    const Case cases[] = {
        {401, message, "The OpenAI API key was rejected."},
        {403, "", "The OpenAI API key was rejected."},
        {402, "", "The OpenAI account has no credits left, so Kestrune can't decide this edit."},
        {429, message, "The OpenAI account has no credits left, so Kestrune can't decide this edit."},
        {500, message, "Model overloaded."},
        {500, "", "The model didn't answer."},
        {400, R"({"error":"flat text"})", "The model didn't answer."},
        {503, R"({"error":{"message":5}})", "The model didn't answer."},
        {302, message, "Model overloaded."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        FakeModelApi::Reply reply = FakeModelApi::Reply::text(c.status, c.body);
        api_.reply(reply);
        EXPECT_EQ(serviceFailure([&] { post(); }), ServiceError(c.sentence, 400));
    }
}

TEST_F(ProviderPostTest, RefusesAnInvalidUrlWithoutSending) {
    for (const std::string url : {"not a url", "", "file:///etc/hosts", "http://"}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(serviceFailure([&] { ProviderRequest::post(http_, url, "{}", {}, "Anthropic", nullptr); }),
                  ServiceError("The model URL is invalid.", 400));
    }
    EXPECT_EQ(api_.requestCount(), 0u);
}

TEST(ProviderSettingsTest, MasksTheQuotedKeyButNeverBlanks) {
    struct Case {
        std::string message, secret, masked;
    };
    const Case cases[] = {
        {"Key sk-abc is disabled.", "sk-abc", "Key [SECRET] is disabled."},
        {"Key sk-abc is disabled.", " sk-abc\t", "Key [SECRET] is disabled."},  // the blanks around it are not quoted
        {"API key not valid. Please pass a valid API key.", " ", "API key not valid. Please pass a valid API key."},
        {"Model overloaded.", "", "Model overloaded."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message + " / " + c.secret);
        EXPECT_EQ(ProviderRequest::withoutSecret(c.message, c.secret), c.masked);
    }
}

TEST(ProviderSettingsTest, SecretsWithLineBreaksOrNulAreUnusable) {
    EXPECT_TRUE(ProviderRequest::usableSecret("AIza-key"));
    EXPECT_TRUE(ProviderRequest::usableSecret("  spaced  "));
    EXPECT_FALSE(ProviderRequest::usableSecret("key\n"));
    EXPECT_FALSE(ProviderRequest::usableSecret("key\rX-Other: 1"));
    EXPECT_FALSE(ProviderRequest::usableSecret(std::string("ke\0y", 4)));

    // A present secret is a usable one that is not blank.
    EXPECT_TRUE(ProviderRequest::presentSecret(" sk-key "));
    EXPECT_FALSE(ProviderRequest::presentSecret(""));
    EXPECT_FALSE(ProviderRequest::presentSecret(" \t\n"));
    EXPECT_FALSE(ProviderRequest::presentSecret("sk\n"));
}

}  // namespace
}  // namespace kestrune
