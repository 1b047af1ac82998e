/*
 * Drives GeminiMind against a fake model API, or against addresses that can't answer, and checks
 * the request it builds and what it makes of the reply. A test queues a reply on api_, completes a
 * round with gemini_ and then compares the returned parts, the error or the recorded request. Two
 * themes run through the file: the key must stay in its header and out of the errors, and the
 * model's name must stay one segment of the request path. The name is guarded twice, by select()
 * when it is chosen and again by complete() when it is sent.
 */
#include "service/providers/gemini_mind.h"

#include <gtest/gtest.h>

#include "fakes/fake_model_api.h"
#include "fakes/text_round.h"
#include "fakes/provider_fixture.h"
#include "fakes/service_failure.h"
#include "platform/http_client.h"
#include "platform/json_text.h"
#include "service/service_error.h"

namespace kestrune {
namespace {

using nlohmann::json;

// The model turn holds a thought and a call with empty arguments, so a conversation that is
// rebuilt with something left out would show in the comparison of the request.
const std::string contents = R"([{"role":"user","parts":[{"text":"Rename the files"}]},)"
                             R"({"role":"model","parts":[{"text":"plan","thought":true},{"functionCall":{"name":"inspect_app","args":{}}}]}])";
const std::string tools =
    R"([{"name":"done","description":"Finish.","parameters":{"type":"OBJECT","properties":{"summary":{"type":"STRING"}}}}])";

// The body of a successful reply: one finished candidate with the given parts.
json answer(const json& parts) {
    return {{"candidates", json::array({{{"content", {{"role", "model"}, {"parts", parts}}}, {"finishReason", "STOP"}}})}};
}

class GeminiMindTest : public ProviderFixture<> {
protected:
    GeminiMind gemini_{http_, api_.baseUrl(), "AIza-test-key", "gemini-3.5-flash"};
};

// Runs a slow and a fast round with the same conversation. The fast one differs in two places: it
// asks for minimal thinking, and it sets the calling mode to ANY, which makes the model answer
// with a function call.
TEST_F(GeminiMindTest, SendsTheConversationUnchangedWithTheKeyInAHeader) {
    // The name shown to people is derived from the model id gemini-3.5-flash.
    EXPECT_EQ(gemini_.engine(), "Gemini 3.5 Flash");
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast);
        api_.reply(FakeModelApi::Reply::json(200, answer(json::array({{{"text", "ok"}}}))));
        EXPECT_EQ(partsText(gemini_.complete(textRound("You are Kestrune.", contents, tools, fast, nullptr))), R"([{"text":"ok"}])");

        const auto request = api_.requests().back();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/v1beta/models/gemini-3.5-flash:generateContent");
        EXPECT_EQ(request.header("x-goog-api-key"), "AIza-test-key");
        EXPECT_EQ(request.header("content-type"), "application/json");
        json generation = {{"maxOutputTokens", 8192}, {"temperature", 0.4}};
        // The slow round must not have this member at all, since an extra one would fail the
        // comparison below.
        if (fast) generation["thinkingConfig"] = {{"thinkingLevel", "minimal"}};
        const json expected = {
            {"system_instruction", {{"parts", json::array({{{"text", "You are Kestrune."}}})}}},
            {"contents", json::parse(contents)},
            {"generationConfig", generation},
            {"toolConfig", {{"functionCallingConfig", {{"mode", fast ? "ANY" : "AUTO"}}}}},
            {"tools", json::array({{{"function_declarations", json::parse(tools)}}})},
        };
        EXPECT_EQ(request.json, expected);
        EXPECT_EQ(request.body, JsonText::dump(expected));  // compact, the keys in order
        // nlohmann::json holds 8192 and 8192.0 to be equal, so the kinds of the two numbers are
        // checked apart from the comparison of values.
        EXPECT_TRUE(request.json.at("generationConfig").at("maxOutputTokens").is_number_integer());
        EXPECT_TRUE(request.json.at("generationConfig").at("temperature").is_number_float());
        // The key never travels in the address, where logs along the way would keep it.
        EXPECT_EQ(request.path.find("key"), std::string::npos);
    }
}

// A successful status with an unusable body gives an empty list of parts, not an error. The caller
// therefore has to cope with a round that brings nothing.
TEST_F(GeminiMindTest, PassesTheFirstCandidatesPartsThrough) {
    // The member "extra" has no meaning to the mind and must come through all the same.
    const json parts = json::array({
        {{"text", "Looking at the window"}, {"thought", true}},
        {{"functionCall", {{"name", "press"}, {"args", {{"label", "Save"}, {"count", 2}}}}}},
        {{"text", "Done."}, {"extra", {{"kept", true}}}},
    });
    struct Case {
        std::string name;
        FakeModelApi::Reply reply;
        json parts;
    };
    // One entry that is no object empties the whole list: [{"text": "a"}, 5] gives no parts, not
    // one. With two candidates, the second is ignored.
    const Case cases[] = {
        {"thoughts, calls and texts", FakeModelApi::Reply::json(200, answer(parts)), parts},
        {"two candidates: the first", FakeModelApi::Reply::json(200, {{"candidates", json::array({{{"content", {{"parts", json::array({{{"text", "a"}}})}}}}, {{"content", {{"parts", json::array({{{"text", "b"}}})}}}}})}}),
         json::array({{{"text", "a"}}})},
        {"no candidates", FakeModelApi::Reply::json(200, {{"promptFeedback", {{"blockReason", "SAFETY"}}}}), json::array()},
        {"empty candidates", FakeModelApi::Reply::json(200, {{"candidates", json::array()}}), json::array()},
        {"candidate without content", FakeModelApi::Reply::json(200, {{"candidates", json::array({{{"finishReason", "MAX_TOKENS"}}})}}), json::array()},
        {"parts not an array", FakeModelApi::Reply::json(200, {{"candidates", json::array({{{"content", {{"parts", "x"}}}}})}}), json::array()},
        {"a part that is no object", FakeModelApi::Reply::json(200, answer(json::array({{{"text", "a"}}, 5}))), json::array()},
        {"body that is no JSON", FakeModelApi::Reply::text(200, "<html>"), json::array()},
        {"201 counts as success", FakeModelApi::Reply::json(201, answer(json::array({{{"text", "c"}}}))), json::array({{{"text", "c"}}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        api_.reply(c.reply);
        // Both sides are compared as JSON values, so the order of the keys doesn't matter here.
        EXPECT_EQ(json::parse(partsText(gemini_.complete(textRound("s", "[]", "[]", false, nullptr)))), c.parts);
    }
}

// The status decides first: 401 and 403 are about the key, 402 and 429 about credits. For the 400
// replies the API's own message is shown, and the 5xx replies, which bring no text message, get
// the general sentence.
TEST_F(GeminiMindTest, WordsEveryRefusedStatus) {
    // The same message goes out with 401, 403, 429 and 400, and only the 400 may show it.
    const json message = {{"error", {{"code", 400}, {"message", "Invalid argument."}}}};
    const std::vector<Refusal> refusals = {
        {401, message, "The Gemini API key was rejected."},
        {403, message, "The Gemini API key was rejected."},
        {402, json::object(), "The model account has no credits left, so Kestrune can't decide this edit."},
        {429, message, "The model account has no credits left, so Kestrune can't decide this edit."},
        {400, message, "Invalid argument."},
        {500, json::object(), "The model didn't answer."},
        {503, {{"error", {{"message", json::array()}}}}, "The model didn't answer."},
        // Should the API ever quote the key back, the user never sees it.
        {400, {{"error", {{"message", "API key AIza-test-key not valid."}}}}, "API key [SECRET] not valid."},
    };
    expectRefusals(refusals, [&] { gemini_.complete(textRound("s", "[]", "[]", false, nullptr)); });
}

// A key with a line break or a NUL counts as missing, because it can't stand in a header line: the
// part after the break would become a header of its own. The last key gives its length of 5, or
// the string would end at "AI".
TEST_F(GeminiMindTest, AMissingKeySendsNothing) {
    for (const std::string& key : {std::string(), std::string("AIza\n"), std::string("AIza\rX-Other: 1"), std::string("AI\0za", 5)}) {
        GeminiMind keyless(http_, api_.baseUrl(), key, "gemini-3.5-flash");
        EXPECT_EQ(serviceFailure([&] { keyless.complete(textRound("s", contents, tools, false, nullptr)); }),
                  ServiceError("The Gemini API key is missing.", 400));
    }
    // The check comes before the request is sent, so the API hears nothing.
    EXPECT_EQ(api_.requestCount(), 0u);
}

// A key of one blank is not treated as missing, unlike a ChatGPT token of blanks. It also tests
// the hiding of the key in messages: replacing each " " would turn "API key not valid." into
// "API[SECRET]key[SECRET]not[SECRET]valid.", so a blank key must not be searched for.
TEST_F(GeminiMindTest, AKeyOfBlanksIsSentAndTheApisWordsComeBackWhole) {
    GeminiMind blank(http_, api_.baseUrl(), " ", "gemini-3.5-flash");
    const std::string sentence = "API key not valid. Please pass a valid API key.";
    api_.reply(FakeModelApi::Reply::json(400, {{"error", {{"message", sentence}}}}));
    EXPECT_EQ(serviceFailure([&] { blank.complete(textRound("s", "[]", "[]", false, nullptr)); }), ServiceError(sentence, 400));
    EXPECT_EQ(api_.requestCount(), 1u);
}

// select() trims the name and takes it if it starts with "gemini" in lower case and holds no path
// separator. Otherwise it falls back to the provider's own model without an error.
TEST_F(GeminiMindTest, SelectsOnlyGeminiModelsThatStayOnePathSegment) {
    struct Case {
        std::string named, chosen;
    };
    // Separators are refused both plain and percent-encoded, with hex digits in either case, since
    // a server may decode %2F back to a slash. Blanks, "?" and "#" are let through here because
    // complete() encodes them.
    const Case cases[] = {
        {"  gemini-3.5-flash \n", "gemini-3.5-flash"},
        {"gemini-2.5-pro", "gemini-2.5-pro"},
        {"gemini x?y#z", "gemini x?y#z"},
        {"gpt-4o", "gemini-3.5-flash"},
        {"Gemini-3.5-flash", "gemini-3.5-flash"},
        {"", "gemini-3.5-flash"},
        {"gemini/../../v1/files", "gemini-3.5-flash"},
        {"gemini%2F..%2Ffiles", "gemini-3.5-flash"},
        {"gemini%5cfiles", "gemini-3.5-flash"},
        {"gemini\\files", "gemini-3.5-flash"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        EXPECT_EQ(gemini_.select(c.named), c.chosen);
    }
}

// The round's model may not have come through select(), so complete() checks it again and falls
// back in the same way.
TEST_F(GeminiMindTest, EncodesTheRoundsModelAsOnePathSegment) {
    struct Case {
        std::string model, path;
    };
    // Left as they are, "?" would start the query and "#" the fragment, and the path would lose
    // ":generateContent". They become %3F and %23, and the blank %20.
    const Case cases[] = {
        {"gemini x?y#z", "/v1beta/models/gemini%20x%3Fy%23z:generateContent"},
        {"gemini-2.5-pro", "/v1beta/models/gemini-2.5-pro:generateContent"},
        {"gemini-a%2Fb", "/v1beta/models/gemini-3.5-flash:generateContent"},
        {"..", "/v1beta/models/gemini-3.5-flash:generateContent"},
        {".", "/v1beta/models/gemini-3.5-flash:generateContent"},
        {"a/b", "/v1beta/models/gemini-3.5-flash:generateContent"},
    };
    // One standing reply serves all the rounds of the loop, as just the paths matter here.
    api_.replyAlways(FakeModelApi::Reply::json(200, answer(json::array())));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        gemini_.complete(textRound("s", "[]", "[]", false, nullptr, choiceOf(c.model)));
        EXPECT_EQ(api_.requests().back().path, c.path);
    }
}

TEST(GeminiMindAddressTest, RefusesABaseAddressThatIsNoWebAddress) {
    CurlHttpClient http;
    GeminiMind gemini(http, "not an address", "key", "gemini-3.5-flash");
    EXPECT_EQ(serviceFailure([&] { gemini.complete(textRound("s", "[]", "[]", false, nullptr)); }), ServiceError("The model URL is invalid.", 400));
}

// Unlike ChatGPTMind, which words a refused connection itself, this mind lets the transport's
// failure through as it is. The key must not appear in it.
TEST(GeminiMindAddressTest, TransportFailuresPassUnchanged) {
    CurlHttpClient http;
    GeminiMind gemini(http, closedBaseUrl(), "AIza-secret-key", "gemini-3.5-flash");
    expectTransportFailureWithout([&] { gemini.complete(textRound("s", "[]", "[]", false, nullptr)); }, "AIza-secret-key");
}

// The reply is held back, so the round is still waiting when the flag is set and can end only by
// noticing it.
TEST_F(GeminiMindTest, CancellingEndsTheRoundInFlight) {
    FakeModelApi::Reply held = FakeModelApi::Reply::json(200, answer(json::array()));
    held.hold = true;
    expectCancelledInFlight(held, [&](const CancelFlag& flag) { gemini_.complete(textRound("s", "[]", "[]", false, flag)); });
}

}  // namespace
}  // namespace kestrune
