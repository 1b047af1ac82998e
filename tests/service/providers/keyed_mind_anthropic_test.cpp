#include "service/providers/keyed_mind.h"

#include <gtest/gtest.h>

#include "fakes/fake_model_api.h"
#include "fakes/text_round.h"
#include "fakes/provider_fixture.h"

namespace kestrune {
namespace {

using nlohmann::json;

json answer(const json& content) {
    return {{"id", "msg_1"}, {"type", "message"}, {"role", "assistant"}, {"content", content}, {"stop_reason", "end_turn"}};
}

json call(const std::string& name, const json& args) {
    return {{"functionCall", {{"name", name}, {"args", args}}}};
}

json response(const std::string& name, const std::string& result) {
    return {{"functionResponse", {{"name", name}, {"response", {{"result", result}}}}}};
}

// Taking the parts (and the blocks) as a list keeps a single one from being read as the list itself.
json list(std::initializer_list<json> items) {
    json out = json::array();
    for (const auto& item : items) out.push_back(item);
    return out;
}

json turn(const std::string& role, std::initializer_list<json> parts) {
    return {{"role", role}, {"parts", list(parts)}};
}

json message(const std::string& role, std::initializer_list<json> blocks) {
    return {{"role", role}, {"content", list(blocks)}};
}

json text(const std::string& value) {
    return {{"type", "text"}, {"text", value}};
}

json toolUse(const std::string& id, const std::string& name, const json& input) {
    return {{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", input}};
}

json toolResult(const std::string& id, const std::string& content) {
    return {{"type", "tool_result"}, {"tool_use_id", id}, {"content", content}};
}

json image(const std::string& mediaType, const std::string& data) {
    return {{"type", "image"}, {"source", {{"type", "base64"}, {"media_type", mediaType}, {"data", data}}}};
}

class KeyedMindAnthropicTest : public ProviderFixture<> {
protected:
    // The body that reaches the API for one round, answered with no content.
    json sent(const json& contents, const json& tools = json::array(), bool fast = false) {
        api_.reply(FakeModelApi::Reply::json(200, answer(json::array())));
        EXPECT_EQ(partsText(anthropic_.complete(textRound("You are Kestrune.", contents.dump(), tools.dump(), fast, nullptr))), "[]");
        return api_.requests().back().json;
    }

    KeyedMind anthropic_{http_, KeyedApi::anthropic, api_.baseUrl(), "sk-ant-test-key", "claude-sonnet-5"};
};

TEST_F(KeyedMindAnthropicTest, PostsTheConvertedRoundWithItsThreeHeaders) {
    const json tools = json::array({
        {{"name", "type_text"},
         {"description", "Type into a field."},
         {"parameters",
          {{"type", "OBJECT"},
           {"properties", {{"label", {{"type", "STRING"}}}, {"at", {{"type", "OBJECT"}, {"properties", {{"x", {{"type", "NUMBER"}}}}}}}}},
           {"required", json::array({"label", {{"type", "OBJECT"}}})}}}},
        {{"description", 5}, {"parameters", "none"}},
    });
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast);
        api_.reply(FakeModelApi::Reply::json(200, answer(list({text("Typing.")}))));
        const auto output = anthropic_.complete(textRound("", json::array({turn("user", {{{"text", "Type hello"}}})}).dump(), tools.dump(), fast, nullptr, choiceOf("claude-opus-5")));
        EXPECT_EQ(partsText(output), R"([{"text":"Typing."}])");

        const auto request = api_.requests().back();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/v1/messages");
        EXPECT_EQ(request.header("x-api-key"), "sk-ant-test-key");
        EXPECT_EQ(request.header("anthropic-version"), "2023-06-01");
        EXPECT_EQ(request.header("content-type"), "application/json");
        EXPECT_FALSE(request.header("authorization"));
        const json expected = {
            {"model", "claude-opus-5"},
            {"max_tokens", 8192},
            {"temperature", 0.4},
            {"system", ""},
            {"messages", list({message("user", {text("Type hello")})})},
            {"tools",
             list({
                 {{"name", "type_text"},
                  {"description", "Type into a field."},
                  // Types are lower-cased at every depth of nested objects; arrays are sent as they are.
                  {"input_schema",
                   {{"type", "object"},
                    {"properties", {{"label", {{"type", "string"}}}, {"at", {{"type", "object"}, {"properties", {{"x", {{"type", "number"}}}}}}}}},
                    {"required", json::array({"label", {{"type", "OBJECT"}}})}}}},
                 {{"name", ""}, {"description", ""}, {"input_schema", {{"type", "object"}, {"properties", json::object()}}}},
             })},
            {"tool_choice", {{"type", fast ? "any" : "auto"}}},
        };
        EXPECT_EQ(request.json, expected);
        EXPECT_TRUE(request.json["max_tokens"].is_number_integer());
        EXPECT_TRUE(request.json["temperature"].is_number_float());
    }

    // Without declarations the tools and the tool choice are still sent.
    const json body = sent(json::array());
    EXPECT_EQ(body["tools"], json::array());
    EXPECT_EQ(body["tool_choice"], (json{{"type", "auto"}}));
    EXPECT_EQ(body["model"], "claude-sonnet-5");
    EXPECT_EQ(body["system"], "You are Kestrune.");
}

TEST_F(KeyedMindAnthropicTest, ConvertsTheConversation) {
    struct Case {
        std::string name;
        json contents;
        json messages;
    };
    const Case cases[] = {
        {"calls are numbered across the conversation and answered in order",
         list({
             turn("user", {{{"text", "Go"}}}),
             turn("model", {call("inspect_app", json::object()), call("press", {{"label", "Save"}, {"count", 2}})}),
             turn("user", {response("inspect_app", "Pages"), response("press", "pressed")}),
             turn("model", {call("done", {{"summary", "ok"}})}),
             turn("user", {response("done", "finished")}),
         }),
         list({
             message("user", {text("Go")}),
             message("assistant", {toolUse("call_1", "inspect_app", json::object()), toolUse("call_2", "press", {{"label", "Save"}, {"count", 2}})}),
             message("user", {toolResult("call_1", "Pages"), toolResult("call_2", "pressed")}),
             message("assistant", {toolUse("call_3", "done", {{"summary", "ok"}})}),
             message("user", {toolResult("call_3", "finished")}),
         })},
        {"more responses than calls",
         list({turn("model", {call("a", json::object()), call("b", json::object())}),
               turn("user", {response("a", "1"), response("b", "2"), response("c", "3")})}),
         list({message("assistant", {toolUse("call_1", "a", json::object()), toolUse("call_2", "b", json::object())}),
               message("user", {toolResult("call_1", "1"), toolResult("call_2", "2"), toolResult("call_missing_2", "3")})})},
        {"user turns in a row share one message, also across a turn of thoughts only",
         list({turn("user", {{{"text", "one"}}}), turn("user", {{{"text", "two"}}}), turn("model", {{{"text", "hmm"}, {"thought", true}}}),
               turn("user", {{{"text", "three"}}})}),
         list({message("user", {text("one"), text("two"), text("three")})})},
        {"a model turn of thoughts only still ends the pending calls",
         list({turn("model", {call("a", json::object())}), turn("model", {{{"text", "hmm"}, {"thought", true}}}),
               turn("user", {response("a", "1")})}),
         list({message("assistant", {toolUse("call_1", "a", json::object())}), message("user", {toolResult("call_missing_0", "1")})})},
        {"a part gives its text and then its call; thoughts and empty texts give nothing",
         list({turn("model", {{{"text", "Saving."}, {"functionCall", {{"name", "press"}, {"args", "x"}}}},
                              {{"text", "secret plan"}, {"thought", true}, {"functionCall", {{"name", "hidden"}}}},
                              {{"text", ""}},
                              {{"functionCall", {{"args", json::object()}}}},
                              {{"inlineData", {{"data", "abc"}}}},
                              call("done", json::object())})}),
         list({message("assistant", {text("Saving."), toolUse("call_1", "press", json::object()), toolUse("call_2", "done", json::object())})})},
        {"texts, results and images of a user turn in part order",
         list({turn("model", {call("observe", json::object())}),
               turn("user", {{{"text", "Look"}},
                             response("observe", "seen"),
                             {{"inlineData", {{"mimeType", "image/png"}, {"data", "iVBO"}}}},
                             {{"inlineData", {{"data", "/9j/"}}}},
                             {{"inlineData", {{"mimeType", "image/jpeg"}, {"data", ""}}}},
                             {{"functionResponse", {{"name", "x"}}}},
                             {{"functionResponse", {{"response", {{"result", 3}}}}}}})}),
         list({message("assistant", {toolUse("call_1", "observe", json::object())}),
               message("user", {text("Look"), toolResult("call_1", "seen"), image("image/png", "iVBO"), image("image/jpeg", "/9j/"),
                                toolResult("call_missing_1", ""), toolResult("call_missing_2", "")})})},
        {"any role but model is the user's", list({{{"parts", list({{{"text", "a"}}})}}, {{"role", "system"}, {"parts", list({{{"text", "b"}}})}}}),
         list({message("user", {text("a"), text("b")})})},
        {"parts that are no list of objects give nothing",
         list({turn("user", {{{"text", "kept"}}}), {{"role", "model"}, {"parts", list({{{"text", "lost"}}, 5})}}, {{"role", "model"}, {"parts", "x"}},
               {{"role", "user"}}}),
         list({message("user", {text("kept")})})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sent(c.contents)["messages"], c.messages);
    }
}

TEST_F(KeyedMindAnthropicTest, ReadsTheRepliesContent) {
    struct Case {
        std::string name;
        FakeModelApi::Reply reply;
        json parts;
    };
    const Case cases[] = {
        {"thinking, empty text and a call without input",
         FakeModelApi::Reply::json(200, answer(list({{{"type", "thinking"}, {"thinking", "Let me see."}, {"signature", "sig"}},
                                                      text(""),
                                                      {{"type", "tool_use"}, {"id", "toolu_1"}, {"name", "inspect_app"}}}))),
         list({call("inspect_app", json::object())})},
        {"texts and calls in order",
         FakeModelApi::Reply::json(200, answer(list({text(" On it.\n"), toolUse("toolu_1", "press", {{"label", "Save"}, {"n", 1}}),
                                                      {{"type", "tool_use"}, {"input", list({1})}}, {{"text", "untyped"}},
                                                      {{"type", "redacted_thinking"}, {"data", "x"}}}))),
         list({{{"text", " On it.\n"}}, call("press", {{"label", "Save"}, {"n", 1}}), call("", json::object())})},
        {"a block that is no object drops them all", FakeModelApi::Reply::json(200, answer(list({text("a"), "b"}))), json::array()},
        {"no content", FakeModelApi::Reply::json(200, {{"type", "message"}}), json::array()},
        {"content that is no list", FakeModelApi::Reply::json(200, answer("text")), json::array()},
        {"a body that is no JSON", FakeModelApi::Reply::text(200, "<html>"), json::array()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        api_.reply(c.reply);
        EXPECT_EQ(json::parse(partsText(anthropic_.complete(textRound("s", "[]", "[]", false, nullptr)))), c.parts);
    }
}

}  // namespace
}  // namespace kestrune
