#include "service/providers/keyed_mind.h"

#include <gtest/gtest.h>

#include "fakes/fake_model_api.h"
#include "fakes/provider_fixture.h"
#include "fakes/service_failure.h"
#include "fakes/text_round.h"
#include "platform/http_client.h"
#include "service/service_error.h"

namespace kestrune {
namespace {

using nlohmann::json;

// One row of the keyed mind as a test sees it: what the API is, a key and an answer with nothing
// in it, where the key travels, and an error body of the API's own shape.
struct KeyedCase {
    std::string name;
    const KeyedApi* api;
    std::string key;
    std::string model;  // the provider's own
    json emptyAnswer;
    std::string path;
    HttpHeaders keyHeaders;  // lower-case names, as the fake reads them; the headers beside Content-Type
    std::string spacedKey;   // a key with blanks around it, which counts as present
    std::pair<std::string, std::string> spacedHeader;
    json refusal;  // an error body whose message is "Invalid request."
};

const KeyedCase keyedCases[] = {
    {"OpenAI",
     &KeyedApi::openAI,
     "sk-test-key",
     "gpt-4.1-mini",
     {{"choices", json::array({{{"message", {{"role", "assistant"}, {"content", nullptr}}}}})}},
     "/v1/chat/completions",
     {{"authorization", "Bearer sk-test-key"}},
     " sk-spaced",
     {"authorization", "Bearer  sk-spaced"},
     {{"error", {{"message", "Invalid request."}, {"type", "invalid_request_error"}}}}},
    {"Anthropic",
     &KeyedApi::anthropic,
     "sk-ant-test-key",
     "claude-sonnet-5",
     {{"type", "message"}, {"role", "assistant"}, {"content", json::array()}},
     "/v1/messages",
     {{"x-api-key", "sk-ant-test-key"}, {"anthropic-version", "2023-06-01"}},
     " sk-ant-spaced ",
     {"x-api-key", "sk-ant-spaced"},
     {{"type", "error"}, {"error", {{"type", "invalid_request_error"}, {"message", "Invalid request."}}}}},
};

class KeyedMindTest : public ProviderFixture<testing::TestWithParam<KeyedCase>> {
protected:
    const KeyedCase& row() const { return GetParam(); }
    std::string title() const { return std::string(row().api->title); }
    // Another provider of the same row, sending through the same client.
    KeyedMind mind(const std::string& key, const std::string& baseUrl) { return KeyedMind(http_, *row().api, baseUrl, key, row().model); }
    Round round(MindChoice choice = {}) const { return textRound("s", "[]", "[]", false, nullptr, std::move(choice)); }

    KeyedMind mind_{http_, *GetParam().api, api_.baseUrl(), GetParam().key, GetParam().model};
};

TEST_P(KeyedMindTest, ChoosesItsOwnVendorAndTheRoundsModel) {
    EXPECT_EQ(mind_.choose(" some-model\n", "gemini", "token"), (MindChoice{std::string(row().api->vendor), "some-model", "", std::nullopt}));
    EXPECT_EQ(mind_.choose(" ", "", ""), (MindChoice{std::string(row().api->vendor), row().model, "", std::nullopt}));
}

TEST_P(KeyedMindTest, PostsToItsPathWithTheKeyInItsHeaders) {
    for (const std::string& model : {std::string(), std::string("another-model")}) {
        SCOPED_TRACE(model);
        api_.reply(FakeModelApi::Reply::json(200, row().emptyAnswer));
        EXPECT_EQ(partsText(mind_.complete(round(choiceOf(model)))), "[]");
        const auto request = api_.requests().back();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, row().path);
        for (const auto& [name, value] : row().keyHeaders) EXPECT_EQ(request.header(name), value) << name;
        EXPECT_EQ(request.header("content-type"), "application/json");
        // A round that names no model runs with the provider's own.
        EXPECT_EQ(request.json["model"], model.empty() ? row().model : model);
    }
}

TEST_P(KeyedMindTest, WordsEveryRefusedStatus) {
    const std::string rejected = "The " + title() + " API key was rejected.";
    const std::string credits = "The " + title() + " account has no credits left, so Kestrune can't decide this edit.";
    const std::vector<Refusal> refusals = {
        {401, row().refusal, rejected},
        {403, json::object(), rejected},
        {402, row().refusal, credits},
        {429, json::object(), credits},
        {400, row().refusal, "Invalid request."},
        {529, {{"error", {{"message", "Overloaded"}}}}, "Overloaded"},
        {500, json::object(), "The model didn't answer."},
        {404, {{"error", "not found"}}, "The model didn't answer."},
        // Should the API ever quote the key back, the user never sees it.
        {400, {{"error", {{"message", "Key " + row().key + " is disabled."}}}}, "Key [SECRET] is disabled."},
    };
    expectRefusals(refusals, [&] { mind_.complete(round()); });
}

TEST_P(KeyedMindTest, AnUnusableKeyIsMissingAndSendsNothing) {
    for (const std::string& key : {std::string(), std::string("   "), std::string(" \t\n"), std::string("sk\n"),
                                   std::string("sk\r\nX-Other: 1"), std::string("sk\0x", 4)}) {
        auto keyless = mind(key, api_.baseUrl());
        EXPECT_EQ(serviceFailure([&] { keyless.complete(round()); }), ServiceError("The " + title() + " API key is missing.", 400));
    }
    EXPECT_EQ(api_.requestCount(), 0u);

    auto spaced = mind(row().spacedKey, api_.baseUrl());
    api_.reply(FakeModelApi::Reply::json(200, row().emptyAnswer));
    spaced.complete(round());
    EXPECT_EQ(api_.requests().at(0).header(row().spacedHeader.first), row().spacedHeader.second);
}

TEST_P(KeyedMindTest, RefusesABaseAddressThatIsNoWebAddress) {
    for (const std::string& base : {std::string("api.example.test"), std::string("ftp://api.example.test"), std::string()}) {
        auto misaddressed = mind(row().key, base);
        EXPECT_EQ(serviceFailure([&] { misaddressed.complete(round()); }), ServiceError("The model URL is invalid.", 400)) << base;
    }
}

TEST_P(KeyedMindTest, TransportFailuresPassUnchangedWithoutTheKey) {
    auto unreachable = mind("sk-secret-key", closedBaseUrl());
    expectTransportFailureWithout([&] { unreachable.complete(round()); }, "sk-secret-key");
}

TEST_P(KeyedMindTest, CancellingEndsTheRoundInFlight) {
    FakeModelApi::Reply held = FakeModelApi::Reply::json(200, row().emptyAnswer);
    held.hold = true;
    expectCancelledInFlight(held, [&](const CancelFlag& flag) { mind_.complete(textRound("s", "[]", "[]", false, flag)); });
}

INSTANTIATE_TEST_SUITE_P(EveryKeyedApi, KeyedMindTest, testing::ValuesIn(keyedCases),
                         [](const testing::TestParamInfo<KeyedCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kestrune
