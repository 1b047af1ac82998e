#include "service/providers/keyed_mind.h"

#include <gtest/gtest.h>

#include "fakes/fake_model_api.h"
#include "fakes/text_round.h"
#include "fakes/provider_fixture.h"

namespace kestrune {
namespace {

using nlohmann::json;

json answer(const json& message) {
    return {{"id", "chatcmpl-1"}, {"choices", json::array({{{"index", 0}, {"message", message}, {"finish_reason", "stop"}}})}};
}

json call(const std::string& name, const json& args) {
    return {{"functionCall", {{"name", name}, {"args", args}}}};
}

json response(const std::string& name, const std::string& result) {
    return {{"functionResponse", {{"name", name}, {"response", {{"result", result}}}}}};
}

// Taking the parts as a list keeps a single part from being read as the list itself.
json turn(const std::string& role, std::initializer_list<json> parts) {
    json list = json::array();
    for (const auto& part : parts) list.push_back(part);
    return {{"role", role}, {"parts", list}};
}

json toolMessage(const std::string& id, const std::string& content) {
    return {{"role", "tool"}, {"tool_call_id", id}, {"content", content}};
}

json toolCall(const std::string& id, const std::string& name, const std::string& arguments) {
    return {{"id", id}, {"type", "function"}, {"function", {{"name", name}, {"arguments", arguments}}}};
}

class KeyedMindOpenAITest : public ProviderFixture<> {
protected:
    // The body that reaches the API for one round, answered with an empty message.
    json sent(const json& contents, const json& tools = json::array(), const std::string& model = "gpt-4.1-mini",
              bool fast = false) {
        api_.reply(FakeModelApi::Reply::json(200, answer({{"role", "assistant"}, {"content", nullptr}})));
        EXPECT_EQ(partsText(openAI_.complete(textRound("You are Kestrune.", contents.dump(), tools.dump(), fast, nullptr, choiceOf(model)))), "[]");
        return api_.requests().back().json;
    }

    KeyedMind openAI_{http_, KeyedApi::openAI, api_.baseUrl(), "sk-test-key", "gpt-4.1-mini"};
};

TEST_F(KeyedMindOpenAITest, PostsTheConvertedRoundWithTheKeyInTheAuthorizationHeader) {
    const json tools = json::array({
        {{"name", "done"},
         {"description", "Finish."},
         {"parameters",
          {{"type", "OBJECT"},
           {"properties",
            {{"summary", {{"type", "STRING"}}},
             {"where", {{"type", "OBJECT"}, {"properties", {{"path", {{"type", "STRING"}}}}}}},
             {"kinds", {{"type", "STRING"}, {"enum", json::array({{{"type", "OBJECT"}}})}}}}},
           {"required", json::array({"summary"})}}}},
        {{"name", "observe"}},
    });
    api_.reply(FakeModelApi::Reply::json(200, answer({{"role", "assistant"}, {"content", "Looking."}})));
    const auto output = openAI_.complete(textRound("You are Kestrune.", json::array({turn("user", {{{"text", "Rename the files"}}})}).dump(), tools.dump(), false, nullptr));
    EXPECT_EQ(partsText(output), R"([{"text":"Looking."}])");

    const auto request = api_.requests().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/chat/completions");
    EXPECT_EQ(request.header("authorization"), "Bearer sk-test-key");
    EXPECT_EQ(request.header("content-type"), "application/json");
    const json expected = {
        {"model", "gpt-4.1-mini"},
        {"messages", json::array({{{"role", "system"}, {"content", "You are Kestrune."}}, {{"role", "user"}, {"content", "Rename the files"}}})},
        {"tools",
         json::array({
             {{"type", "function"},
              {"function",
               {{"name", "done"},
                {"description", "Finish."},
                // Types are lower-cased at every depth of nested objects; arrays are sent as they are.
                {"parameters",
                 {{"type", "object"},
                  {"properties",
                   {{"summary", {{"type", "string"}}},
                    {"where", {{"type", "object"}, {"properties", {{"path", {{"type", "string"}}}}}}},
                    {"kinds", {{"type", "string"}, {"enum", json::array({{{"type", "OBJECT"}}})}}}}},
                  {"required", json::array({"summary"})}}}}}},
             {{"type", "function"},
              {"function", {{"name", "observe"}, {"description", ""}, {"parameters", {{"type", "object"}, {"properties", json::object()}}}}}},
         })},
        {"max_completion_tokens", 8192},
        {"temperature", 0.4},
        {"tool_choice", "auto"},
    };
    EXPECT_EQ(request.json, expected);
    EXPECT_TRUE(request.json["temperature"].is_number_float());
    EXPECT_TRUE(request.json["max_completion_tokens"].is_number_integer());
}

TEST_F(KeyedMindOpenAITest, ChoosesLimitTemperatureAndToolChoiceByModelPrefix) {
    struct Case {
        std::string model;
        bool fast;
        json settings;  // everything but the model, the messages and the tools
    };
    const Case cases[] = {
        {"o3-mini", false, {{"max_completion_tokens", 8192}}},
        {"o1", true, {{"max_completion_tokens", 8192}}},
        {"o4-mini", true, {{"max_completion_tokens", 8192}}},
        {"gpt-4o", false, {{"max_tokens", 8192}, {"temperature", 0.4}, {"tool_choice", "auto"}}},
        {"gpt-4o-mini", true, {{"max_tokens", 8192}, {"temperature", 0.4}, {"tool_choice", "required"}}},
        {"gpt-4.1-mini", true, {{"max_completion_tokens", 8192}, {"temperature", 0.4}, {"tool_choice", "required"}}},
        {"gpt-5", false, {{"max_completion_tokens", 8192}, {"temperature", 0.4}, {"tool_choice", "auto"}}},
        // The prefixes are case-sensitive.
        {"O3-mini", false, {{"max_completion_tokens", 8192}, {"temperature", 0.4}, {"tool_choice", "auto"}}},
        {"GPT-4o", false, {{"max_completion_tokens", 8192}, {"temperature", 0.4}, {"tool_choice", "auto"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model + (c.fast ? " fast" : ""));
        json body = sent(json::array(), json::array(), c.model, c.fast);
        EXPECT_EQ(body["model"], c.model);
        body.erase("model");
        body.erase("messages");
        body.erase("tools");
        EXPECT_EQ(body, c.settings);
    }
}

TEST_F(KeyedMindOpenAITest, ConvertsTheConversation) {
    const json system = {{"role", "system"}, {"content", "You are Kestrune."}};
    struct Case {
        std::string name;
        json contents;
        json messages;  // after the system message
    };
    const Case cases[] = {
        {"calls are numbered across the conversation and answered in order",
         json::array({
             turn("user", {{{"text", "Go"}}}),
             turn("model", {call("inspect_app", json::object()), call("press", {{"label", "Save"}, {"count", 2}})}),
             turn("user", {response("inspect_app", "TextEdit"), response("press", "pressed")}),
             turn("model", {call("done", {{"summary", "ok"}})}),
             turn("user", {response("done", "finished")}),
         }),
         json::array({
             {{"role", "user"}, {"content", "Go"}},
             {{"role", "assistant"},
              {"tool_calls", json::array({toolCall("call_1", "inspect_app", "{}"), toolCall("call_2", "press", R"({"count":2,"label":"Save"})")})}},
             toolMessage("call_1", "TextEdit"),
             toolMessage("call_2", "pressed"),
             {{"role", "assistant"}, {"tool_calls", json::array({toolCall("call_3", "done", R"({"summary":"ok"})")})}},
             toolMessage("call_3", "finished"),
         })},
        {"more responses than calls",
         json::array({turn("model", {call("observe", json::object())}), turn("user", {response("observe", "a"), response("observe", "b")})}),
         json::array({{{"role", "assistant"}, {"tool_calls", json::array({toolCall("call_1", "observe", "{}")})}},
                      toolMessage("call_1", "a"), toolMessage("call_missing_1", "b")})},
        {"responses before any call", json::array({turn("user", {response("observe", "a")})}),
         json::array({toolMessage("call_missing_0", "a")})},
        {"thoughts are skipped and texts joined as they are",
         json::array({
             turn("model", {{{"text", "thinking"}, {"thought", true}}}),
             turn("model", {{{"text", "First, "}}, {{"text", "hidden"}, {"thought", true}}, {{"text", "then."}}, call("observe", nullptr)}),
         }),
         json::array({{{"role", "assistant"}, {"content", "First, then."}, {"tool_calls", json::array({toolCall("call_1", "observe", "{}")})}}})},
        {"a call without a name uses no number",
         json::array({turn("model", {{{"functionCall", {{"args", json::object()}}}}, {{"functionCall", {{"name", 7}}}}, call("done", json::array())}),
                      turn("user", {response("done", "ok")})}),
         json::array({{{"role", "assistant"}, {"tool_calls", json::array({toolCall("call_1", "done", "{}")})}}, toolMessage("call_1", "ok")})},
        {"a response without a result text answers with nothing",
         json::array({turn("model", {call("a", json::object()), call("b", json::object()), call("c", json::object())}),
                      turn("user", {{{"functionResponse", {{"name", "a"}}}}, {{"functionResponse", {{"response", {{"result", 5}}}}}},
                                    {{"functionResponse", {{"response", "x"}}}}})}),
         json::array({{{"role", "assistant"}, {"tool_calls", json::array({toolCall("call_1", "a", "{}"), toolCall("call_2", "b", "{}"), toolCall("call_3", "c", "{}")})}},
                      toolMessage("call_1", ""), toolMessage("call_2", ""), toolMessage("call_3", "")})},
        {"texts and images of a user turn",
         json::array({turn("user", {{{"text", "Look at this"}},
                                    {{"inlineData", {{"mimeType", "image/jpeg"}, {"data", "/9j/AAA="}}}},
                                    {{"text", "and this"}},
                                    {{"inlineData", {{"data", "iVBO"}}}},
                                    {{"inlineData", {{"mimeType", "image/png"}, {"data", ""}}}}})}),
         json::array({{{"role", "user"},
                       {"content", json::array({{{"type", "text"}, {"text", "Look at this\nand this"}},
                                                {{"type", "image_url"}, {"image_url", {{"url", "data:image/jpeg;base64,/9j/AAA="}}}},
                                                {{"type", "image_url"}, {"image_url", {{"url", "data:image/jpeg;base64,iVBO"}}}}})}}})},
        {"an image alone", json::array({turn("user", {{{"inlineData", {{"mimeType", "image/png"}, {"data", "iVBO"}}}}})}),
         json::array({{{"role", "user"}, {"content", json::array({{{"type", "image_url"}, {"image_url", {{"url", "data:image/png;base64,iVBO"}}}}})}}})},
        {"tool messages come before the turn's text",
         json::array({turn("model", {call("observe", json::object())}), turn("user", {{{"text", "Keep going."}}, response("observe", "seen")})}),
         json::array({{{"role", "assistant"}, {"tool_calls", json::array({toolCall("call_1", "observe", "{}")})}},
                      toolMessage("call_1", "seen"), {{"role", "user"}, {"content", "Keep going."}}})},
        {"any role but model is the user's; odd parts are skipped",
         json::array({{{"parts", json::array({{{"text", "a"}}})}}, {{"role", "system"}, {"parts", json::array({5, {{"text", "b"}}})}},
                      {{"role", "model"}, {"parts", "none"}}, {{"role", "user"}}}),
         json::array({{{"role", "user"}, {"content", "a"}}, {{"role", "user"}, {"content", "b"}}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json expected = json::array({system});
        for (const auto& message : c.messages) expected.push_back(message);
        EXPECT_EQ(sent(c.contents)["messages"], expected);
    }
}

TEST_F(KeyedMindOpenAITest, ReadsTheRepliesFirstMessage) {
    struct Case {
        std::string name;
        FakeModelApi::Reply reply;
        json parts;
    };
    const json calls = json::array({
        {{"id", "call_abc"}, {"type", "function"}, {"function", {{"name", "press"}, {"arguments", R"({"label":"Save","count":2})"}}}},
        {{"id", "call_def"}, {"type", "function"}, {"function", {{"name", "done"}, {"arguments", "{not json"}}}},
        {{"id", "call_ghi"}, {"type", "function"}, {"function", {{"name", "ask"}, {"arguments", "[1,2]"}}}},
        {{"id", "call_jkl"}, {"type", "function"}, {"function", json::object()}},
        {{"id", "call_mno"}},
    });
    const Case cases[] = {
        {"text, then every call with arguments that are an object or nothing",
         FakeModelApi::Reply::json(200, answer({{"role", "assistant"}, {"content", "  On it.\n"}, {"tool_calls", calls}})),
         json::array({{{"text", "  On it.\n"}},
                      call("press", {{"label", "Save"}, {"count", 2}}),
                      call("done", json::object()),
                      call("ask", json::object()),
                      call("", json::object()),
                      call("", json::object())})},
        {"blank content and no calls", FakeModelApi::Reply::json(200, answer({{"content", " \n\t"}})), json::array()},
        {"content that is no text", FakeModelApi::Reply::json(200, answer({{"content", json::array({"a"})}})), json::array()},
        {"a tool call that is no object drops them all",
         FakeModelApi::Reply::json(200, answer({{"content", "x"}, {"tool_calls", json::array({calls[0], "y"})}})), json::array({{{"text", "x"}}})},
        {"no choices", FakeModelApi::Reply::json(200, {{"error", nullptr}}), json::array()},
        {"empty choices", FakeModelApi::Reply::json(200, {{"choices", json::array()}}), json::array()},
        {"a choice without a message", FakeModelApi::Reply::json(200, {{"choices", json::array({{{"finish_reason", "length"}}})}}), json::array()},
        {"choices that are no objects", FakeModelApi::Reply::json(200, {{"choices", json::array({1})}}), json::array()},
        {"a body that is no JSON", FakeModelApi::Reply::text(200, "<html>"), json::array()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        api_.reply(c.reply);
        EXPECT_EQ(json::parse(partsText(openAI_.complete(textRound("s", "[]", "[]", false, nullptr)))), c.parts);
    }
}

}  // namespace
}  // namespace kestrune
