#include "service/providers/routed_mind.h"

#include <gtest/gtest.h>

#include "fakes/fake_model_api.h"
#include "fakes/text_round.h"
#include "fakes/provider_fixture.h"
#include "fakes/service_failure.h"
#include "fakes/service_minds.h"
#include "service/service_error.h"

namespace kestrune {
namespace {

// The four providers as the service builds them, with the Gemini API played by the fake and no
// OpenAI or Anthropic key, so every round that reaches those two says so without a request.
class RoutedMindTest : public ProviderFixture<> {
protected:
    RoutedMindTest() {
        api_.replyAlways(FakeModelApi::Reply::json(200, {{"candidates", nlohmann::json::array()}}));
    }

    ServiceMinds minds_{http_, {.gemini = {"AIza-key", api_.baseUrl()}, .anthropic = {" \t", ""}}};
    RoutedMind& routed_ = minds_.routed;
};

TEST_F(RoutedMindTest, ChoosesByVendorAndModel) {
    struct Case {
        std::string model, vendor, token;
        MindChoice choice;
    };
    const Case cases[] = {
        {"", "", "", {"gemini", "gemini-3.5-flash", "", std::nullopt}},
        {"gpt-4o", "  OpenAI \n", "", {"openai", "gpt-4o", "", std::nullopt}},
        {"", "openai", "", {"openai", "gpt-4.1-mini", "", std::nullopt}},
        {"gpt-4o", "gemini", "", {"gemini", "gemini-3.5-flash", "", std::nullopt}},
        {" gemini-2.5-pro ", "onDevice", "", {"gemini", "gemini-2.5-pro", "", std::nullopt}},
        {"gemini/../x", "", "", {"gemini", "gemini-3.5-flash", "", std::nullopt}},
        {"claude-opus-5", "Anthropic", "", {"anthropic", "claude-opus-5", "", std::nullopt}},
        {" ", "anthropic", "", {"anthropic", "claude-sonnet-5", "", std::nullopt}},
        {"gpt-6.1-sol", "ChatGPT", " tok ", {"chatgpt", "gpt-6.1-sol", " tok ", std::nullopt}},
        {"o3", "chatgpt", "tok", {"chatgpt", "o3", "tok", std::nullopt}},
        {"", "chatgpt", " \n", {"chatgpt", "gpt-6.1-sol", " \n", "Connect ChatGPT in Settings."}},
        {"grok-4.7", "Grok", "", {"grok", "gemini-3.5-flash", "", "Grok 4.7 isn't connected."}},
        {"x", " Mistral ", "tok", {"mistral", "gemini-3.5-flash", "", "That model isn't connected."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vendor + " / " + c.model);
        EXPECT_EQ(routed_.choose(c.model, c.vendor, c.token), c.choice);
    }
}

TEST_F(RoutedMindTest, RefusesWithoutAnyRequest) {
    struct Case {
        std::string vendor, token, sentence;
    };
    const Case cases[] = {
        {"chatgpt", "   ", "Connect ChatGPT in Settings."},
        {"grok", "", "Grok 4.7 isn't connected."},
        {"llama", "", "That model isn't connected."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vendor);
        const MindChoice choice = routed_.choose("gpt-4o", c.vendor, c.token);
        EXPECT_EQ(serviceFailure([&] { routed_.complete(textRound("s", "[]", "[]", false, nullptr, choice)); }), ServiceError(c.sentence, 400));
    }
    EXPECT_EQ(api_.requestCount(), 0u);
}

TEST_F(RoutedMindTest, SendsEachRoundToItsProviderWithItsModel) {
    routed_.complete(textRound("s", "[]", "[]", false, nullptr, routed_.choose("gemini-2.5-pro", "gemini", "")));
    routed_.complete(textRound("s", "[]", "[]", false, nullptr));  // no choice at all: Gemini's own model
    ASSERT_EQ(api_.requestCount(), 2u);
    EXPECT_EQ(api_.requests()[0].path, "/v1beta/models/gemini-2.5-pro:generateContent");
    EXPECT_EQ(api_.requests()[1].path, "/v1beta/models/gemini-3.5-flash:generateContent");

    // The other providers answer for themselves; here they find their keys and token unusable.
    EXPECT_EQ(serviceFailure([&] { routed_.complete(textRound("s", "[]", "[]", false, nullptr, routed_.choose("gpt-4o", "openai", ""))); }),
              ServiceError("The OpenAI API key is missing.", 400));
    EXPECT_EQ(serviceFailure([&] { routed_.complete(textRound("s", "[]", "[]", true, nullptr, routed_.choose("", "anthropic", ""))); }),
              ServiceError("The Anthropic API key is missing.", 400));
    // The round's own token reaches the ChatGPT provider, which refuses one holding a line feed.
    EXPECT_EQ(serviceFailure([&] { routed_.complete(textRound("s", "[]", "[]", false, nullptr, routed_.choose("", "chatgpt", "tok\n"))); }),
              ServiceError("Connect ChatGPT in Settings.", 400));
    EXPECT_EQ(api_.requestCount(), 2u);
}

TEST_F(RoutedMindTest, ProvidersFailUnchangedThroughTheRoute) {
    api_.reply(FakeModelApi::Reply::json(403, nlohmann::json::object()));
    EXPECT_EQ(serviceFailure([&] { routed_.complete(textRound("s", "[]", "[]", false, nullptr, routed_.choose("", "gemini", ""))); }),
              ServiceError("The Gemini API key was rejected.", 400));
    EXPECT_THROW(routed_.complete(textRound("s", "not json", "[]", false, nullptr, routed_.choose("", "gemini", ""))), KestruneError);
}

}  // namespace
}  // namespace kestrune
