/*
 * Pins how a conversation becomes a request body, how a reply stream becomes parts or a failure
 * sentence, and how refusals and model lists are read. Request tests write the conversation as
 * JSON and build the expected items with the small helpers on top. Stream tests feed raw text to
 * parts() and get either the parts or, through failureOf(), the sentence of the thrown error. Much
 * of the input is malformed on purpose: the tests fix which pieces are skipped, which get a
 * default and which void the whole.
 */
#include "core/client/chatgpt_wire.h"

#include <gtest/gtest.h>

#include "platform/kestrune_error.h"

namespace kestrune {
namespace {

using nlohmann::json;

// The sentence of the KestruneError that reading `stream` throws, or a note that it threw none.
std::string failureOf(std::string_view stream) {
    try {
        (void)ChatGPTWire::parts(stream);
    } catch (const KestruneError& error) {
        return std::string(error.sentence());
    }
    return "(no error)";
}

// Keeps only the input list, so the instructions and model name given here don't matter. Without
// tools the list starts with the conversation itself.
json input(const json& contents, const json& tools = json::array()) {
    return ChatGPTWire::request("sys", contents, tools, "gpt-x")["input"];
}

json userMessage(const json& content) {
    return {{"type", "message"}, {"role", "user"}, {"content", content}};
}

json userText(const std::string& text) {
    return userMessage(json::array({{{"type", "input_text"}, {"text", text}}}));
}

json assistantText(const std::string& text) {
    return {{"type", "message"}, {"role", "assistant"}, {"content", json::array({{{"type", "output_text"}, {"text", text}}})}};
}

// `arguments` is JSON written as text, not an object, so its exact spelling counts: {"x":1} has no
// spaces.
json call(const std::string& id, const std::string& name, const std::string& arguments) {
    return {{"type", "function_call"}, {"call_id", id}, {"name", name}, {"arguments", arguments}};
}

json output(const std::string& id, const std::string& text) {
    return {{"type", "function_call_output"}, {"call_id", id}, {"output", text}};
}

const json kDeclaration = json::parse(R"({"name": "done", "description": "Finish.",
    "parameters": {"type": "OBJECT", "properties": {"summary": {"type": "STRING"}}, "required": ["summary"]}})");

TEST(ChatGPTWireTest, RequestCarriesTheRoundInFiveKeys) {
    const json contents = json::parse(R"([
        {"role": "user", "parts": [{"text": "a"}]},
        {"role": "model", "parts": [{"text": "b"}, {"functionCall": {"name": "f", "args": {"x": 1}}}]},
        {"role": "user", "parts": [{"functionResponse": {"name": "f", "response": {"result": "ok"}}}, {"text": "c"}]}
    ])");
    // Neither the call nor its result has an id here, yet both must come out as "call_1": the call
    // is counted, and the result takes the id of the call at its place.
    const json body = ChatGPTWire::request("Be brief.", contents, json::array({kDeclaration}), "gpt-6.1-sol");

    const json tools = {{"type", "additional_tools"},
                        {"role", "developer"},
                        {"tools", json::array({{{"type", "function"},
                                                {"name", "done"},
                                                {"description", "Finish."},
                                                {"strict", false},
                                                {"parameters", json::parse(R"({"type": "object",
                                                    "properties": {"summary": {"type": "string"}},
                                                    "required": ["summary"]})")}}})}};
    const json expected = {
        {"model", "gpt-6.1-sol"},
        {"instructions", "Be brief."},
        {"store", false},
        {"stream", true},
        {"input", json::array({tools, userText("a"), assistantText("b"), call("call_1", "f", R"({"x":1})"),
                               output("call_1", "ok"), userText("c")})},
    };
    // Whole bodies are compared, so a sixth key would fail as surely as a missing one.
    EXPECT_EQ(body, expected);

    // Without declarations the same conversation goes without the tools item, and never with a
    // top-level "tools" key.
    const json bare = ChatGPTWire::request("Be brief.", contents, json::array(), "gpt-6.1-sol");
    EXPECT_FALSE(bare.contains("tools"));
    // Index 0 is the tools item. What follows must be the same with and without it, call ids
    // included.
    json rest = expected["input"];
    rest.erase(0);
    EXPECT_EQ(bare["input"], rest);
}

TEST(ChatGPTWireTest, CallIdsAreReusedCountedAndPairedByPosition) {
    // Names play no part in the pairing: results take the ids of the last model turn one by one.
    // The counter moves on a reused id too, which is why the call after "abc" is "call_2" and not
    // "call_1". The number of a surplus result fits its zero-based place in the turn: the third
    // gives "call_missing_2", the second of the later turn "call_missing_1".
    const json contents = json::parse(R"([
        {"role": "model", "parts": [
            {"functionCall": {"name": "f", "args": {}, "call_id": "abc"}},
            {"functionCall": {"args": {}}},
            {"functionCall": {"name": "g"}}]},
        {"role": "user", "parts": [
            {"functionResponse": {"name": "f", "response": {"result": "one"}}},
            {"functionResponse": {"name": "g", "response": {"result": "two"}}},
            {"functionResponse": {"name": "h", "response": {"result": "three"}}}]},
        {"role": "model", "parts": [{"functionCall": {"name": "k", "args": {"s": "v"}, "call_id": ""}}]},
        {"role": "user", "parts": [
            {"functionResponse": {"name": "k", "response": {"result": 5}}},
            {"functionResponse": {"name": "k"}}]}
    ])");
    const json expected = json::array({
        call("abc", "f", "{}"),
        call("call_2", "g", "{}"),                // the id-less call without a name moved nothing
        output("abc", "one"),
        output("call_2", "two"),
        output("call_missing_2", "three"),        // more results than calls
        call("call_3", "k", R"({"s":"v"})"),      // an empty id is no id; the counter runs on
        output("call_3", ""),                     // a result that is no text
        output("call_missing_1", ""),             // the pending ids were those of the last model turn
    });
    EXPECT_EQ(input(contents), expected);
}

TEST(ChatGPTWireTest, TurnsJoinTheirTextsAndCarryImages) {
    // Model texts are joined with nothing between, "Hel" and "lo" to "Hello"; user texts with a
    // line break. Images follow the joined text whatever their place, take image/jpeg when no type
    // is given and are left out when their data is empty.
    const json contents = json::parse(R"([
        {"role": "model", "parts": [
            {"functionCall": {"name": "f", "args": "not an object"}},
            {"text": "Hel"}, {"text": "secret plan", "thought": true}, {"text": "lo"}]},
        {"role": "user", "parts": [
            {"text": "a"}, {"inlineData": {"data": "QUJD"}}, {"text": "b"},
            {"inlineData": {"mimeType": "image/png", "data": "WFla"}}, {"inlineData": {"mimeType": "image/png", "data": ""}}]},
        {"parts": [{"text": ""}]},
        {"role": "system", "parts": [{"inlineData": {"data": "QQ=="}}]},
        {"role": "user", "parts": [{"thought": 1, "text": "x"}]},
        {"role": "user"},
        {"role": "user", "parts": [{"text": "dropped"}, 7]},
        {"role": "model", "parts": [{"text": ""}]}
    ])");
    // Three turns leave no item: the one without parts, the one whose list holds a 7, which costs
    // it its readable text as well, and the model turn with an empty text. The user turn with an
    // empty text does leave one, with empty content.
    const json expected = json::array({
        assistantText("Hello"),                   // before the call, whatever the order of the parts
        call("call_1", "f", "{}"),
        userMessage(json::array({{{"type", "input_text"}, {"text", "a\nb"}},
                                 {{"type", "input_image"}, {"image_url", "data:image/jpeg;base64,QUJD"}},
                                 {{"type", "input_image"}, {"image_url", "data:image/png;base64,WFla"}}})),
        userMessage(json::array()),               // a missing role is the user's; an empty text still counts
        userMessage(json::array({{{"type", "input_image"}, {"image_url", "data:image/jpeg;base64,QQ=="}}})),
        userText("x"),                            // only the boolean true marks a thought
    });
    EXPECT_EQ(input(contents), expected);
}

TEST(ChatGPTWireTest, FunctionToolsTakeDefaultsAndLowerCaseOnlyObjectTypes) {
    const json tools = json::parse(R"([
        {"name": 5},
        {"name": "t", "description": "d", "parameters": {"type": "OBJECT", "properties": {
            "a": {"type": "STRING", "items": [{"type": "STRING"}]}, "b": {"type": ["STRING"]}}}}
    ])");
    // With no turns the tools item is the only input, hence index 0.
    const json functions = input(json::array(), tools)[0]["tools"];
    ASSERT_EQ(functions.size(), 2u);
    EXPECT_EQ(functions[0], json::parse(R"({"type": "function", "name": "", "description": "", "strict": false,
                                            "parameters": {"type": "object", "properties": {}}})"));
    // Lowering walks through nested objects but not into lists: "a" itself becomes "string", while
    // the schema inside its `items` list and the type given as a list keep their capitals.
    EXPECT_EQ(functions[1]["parameters"], json::parse(R"({"type": "object", "properties": {
        "a": {"type": "string", "items": [{"type": "STRING"}]}, "b": {"type": ["STRING"]}}})"));
}

TEST(ChatGPTWireTest, ReadsTheCompletedResponseOfAStream) {
    // Some of these items must give no part: the reasoning, the blank text and the item without a
    // type.
    const std::string completed =
        R"({"type": "response.completed", "response": {"status": "completed", "output": [)"
        R"({"type": "reasoning", "summary": []},)"
        R"({"type": "message", "content": [{"type": "output_text", "text": "Done "}, {"text": " \n "}, {"type": "x"}]},)"
        R"({"type": "function_call", "name": "rename", "arguments": "{\"to\":\"b\"}", "call_id": "call_Z9"},)"
        R"({"type": "function_call", "name": "look", "arguments": "not json"},)"
        R"({"type": "function_call", "arguments": "[1]", "call_id": ""},)"
        R"({"name": "untyped"}]}})";
    // Arguments that don't parse, or parse to something other than an object, become {}. A missing
    // or empty call_id leaves the key out, so a later request counts an id of its own for that
    // call.
    const json expected = json::parse(R"([
        {"text": "Done "},
        {"functionCall": {"name": "rename", "args": {"to": "b"}, "call_id": "call_Z9"}},
        {"functionCall": {"name": "look", "args": {}}},
        {"functionCall": {"name": "", "args": {}}}
    ])");
    struct Case { std::string name, stream; };
    // Each `data:` line is read on its own: no blank line is needed between events, and form feed,
    // vertical tab and U+2028 break lines as well as CR and LF. Lines that hold no typed JSON
    // object are skipped, and [DONE] doesn't end the reading, as a completed event after it still
    // counts. The last case has no `data:` line at all and is read as one JSON body.
    const Case cases[] = {
        {"LF", "event: response.created\ndata: {\"type\": \"response.created\"}\n\ndata: " + completed + "\n\ndata: [DONE]\n\n"},
        {"CR LF", "event: response.completed\r\ndata: " + completed + "\r\n\r\ndata: [DONE]\r\n\r\n"},
        {"no space, tabs", "\t data:\t" + completed + " \t\n"},
        {"several events, other breaks", "data: {\"type\": \"response.output_text.delta\", \"delta\": \"Do\"}\u2028"
                                         "data: {not json\rdata: 17\fdata: {\"no\": \"type\"}\vdata: " + completed},
        {"done first", "data: [DONE]\n\ndata: " + completed},
        {"plain response", R"({"status": "completed", "output": )" + json::parse(completed)["response"]["output"].dump() + "}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json parts;
        // parts() also takes parsed JSON, and a std::string converts to that too; the explicit
        // string_view picks the stream reader.
        ASSERT_NO_THROW(parts = ChatGPTWire::parts(std::string_view(c.stream)));
        EXPECT_EQ(parts, expected);
    }
    // A completed event without a response object is the response itself.
    EXPECT_EQ(ChatGPTWire::parts(std::string_view(R"(data: {"type": "response.completed", "output": [)"
                                                  R"({"type": "message", "content": [{"text": "hi"}]}]})")),
              json::parse(R"([{"text": "hi"}])"));
    // A response whose output is no list of objects has no parts.
    EXPECT_EQ(ChatGPTWire::parts(json::parse(R"({"output": [{"type": "message", "content": [{"text": "hi"}]}, 3]})")),
              json::array());
}

TEST(ChatGPTWireTest, StreamFailuresHaveTheirSentences) {
    // A full success by itself, so the cases that join it to a failure show the failure winning,
    // whether it comes after or before.
    const std::string completed = R"(data: {"type": "response.completed", "response": {"status": "completed", "output": []}})";
    struct Case { std::string name, stream, sentence; };
    // The whole text has to be read before the outcome is known, since a failure after completion
    // still counts. A code chooses the sentence and isn't forgotten when a later failure brings
    // none. An incomplete answer fails even when it has output, so "half" is never returned. The
    // event that is cut off doesn't parse, so its line is skipped and the stream counts as one
    // that never completed.
    const Case cases[] = {
        {"failed beats completed",
         completed + "\n" + R"(data: {"type": "response.failed", "response": {"status": "failed", "error": {"code": "subscription_sharing_user_not_eligible"}}})",
         "This ChatGPT account can't share its plan with Kestrune."},
        {"error without a code", R"(data: {"type": "error", "message": "boom"})" "\n" + completed, "ChatGPT didn't answer."},
        {"own code of an error event", R"(data: {"type": "error", "code": "subscription_sharing_usage_unavailable"})",
         "ChatGPT couldn't check usage. Try again in a moment."},
        {"a later code-less failure keeps the code",
         R"(data: {"type": "error", "error": {"code": "subscription_sharing_route_not_supported"}})" "\n"
         R"(data: {"type": "response.failed"})",
         "ChatGPT refused the request path."},
        {"incomplete, whatever its output",
         R"(data: {"type": "response.incomplete", "response": {"status": "incomplete", "output": [{"type": "message", "content": [{"text": "half"}]}]}})",
         "ChatGPT stopped before the answer finished."},
        {"incomplete without a response, then completed", R"(data: {"type": "response.incomplete"})" "\n" + completed,
         "ChatGPT stopped before the answer finished."},
        {"completed with the status incomplete",
         R"(data: {"type": "response.completed", "response": {"status": "incomplete", "output": []}})",
         "ChatGPT stopped before the answer finished."},
        {"completed with the status failed and a code",
         R"(data: {"type": "response.completed", "response": {"status": "failed", "error": {"code": "subscription_sharing_unsupported_capability"}}})",
         "ChatGPT refused part of this request."},
        {"empty", "", "ChatGPT didn't finish answering."},
        {"only done", "data: [DONE]\n\n", "ChatGPT didn't finish answering."},
        {"only deltas", R"(data: {"type": "response.output_text.delta", "delta": "hi"})", "ChatGPT didn't finish answering."},
        {"cut off inside an event", R"(data: {"type": "response.completed", "response": {"status": "compl)",
         "ChatGPT didn't finish answering."},
        {"plain error object", R"({"error": {"code": "subscription_sharing_usage_unavailable"}})",
         "ChatGPT couldn't check usage. Try again in a moment."},
        {"plain object with output and a code", R"({"output": [], "code": "subscription_sharing_usage_limit_exceeded"})",
         "ChatGPT's included usage is used up. In ChatGPT, open Settings → Usage and allow apps to use credits. "
         "Those credits pay for the rest."},
    };
    for (const auto& c : cases) EXPECT_EQ(failureOf(c.stream), c.sentence) << c.name;

    // The status "failed" without any code is no failure.
    EXPECT_EQ(failureOf(R"(data: {"type": "response.completed", "response": {"status": "failed", "output": []}})"),
              "(no error)");
}

TEST(ChatGPTWireTest, ExplainsCodesAndRefusedStatuses) {
    const std::string usedUp =
        "ChatGPT's included usage is used up. In ChatGPT, open Settings → Usage and allow apps to use credits. "
        "Those credits pay for the rest.";
    EXPECT_EQ(ChatGPTWire::explain("subscription_sharing_usage_limit_exceeded"), usedUp);
    EXPECT_EQ(ChatGPTWire::explain("unknown_error"), "ChatGPT didn't answer.");
    EXPECT_EQ(ChatGPTWire::explain(""), "ChatGPT didn't answer.");

    struct Case { int status; std::string body, sentence; };
    // A known code in the body comes before the status: 401 with a code names the account, 401
    // without one means signed out. Without a code, 401 and 429 have sentences of their own and
    // the other statuses here get the general one. A body that isn't JSON, or is a list, counts as
    // having no code and must not throw.
    const Case cases[] = {
        {401, "", "ChatGPT signed this Mac out. Connect again in Settings."},
        {401, R"({"error": {"code": "subscription_sharing_user_not_eligible"}})",
         "This ChatGPT account can't share its plan with Kestrune."},
        {429, R"({"error": {"message": "slow down"}})", usedUp},
        {403, R"({"detail": {"code": "x"}, "response": {"error": {"code": "subscription_sharing_route_not_supported"}}})",
         "ChatGPT refused the request path."},
        {500, "", "ChatGPT didn't answer."},
        {0, "\xFF not json", "ChatGPT didn't answer."},
        {401, "[1, 2]", "ChatGPT signed this Mac out. Connect again in Settings."},
    };
    for (const auto& c : cases) EXPECT_EQ(ChatGPTWire::explain(c.status, c.body), c.sentence) << c.status << " " << c.body;
}

TEST(ChatGPTWireTest, ListsTheModelsTheAccountOffers) {
    using Choices = std::vector<ChatGPTModelChoice>;
    // Only "a" and "c" survive: "b" is hidden, and the last has an empty slug, which is still text
    // and so isn't replaced by its id. "c" has no display name and shows its id instead.
    const json four = json::parse(R"([{"slug": "a", "display_name": "A"}, {"slug": "b", "visibility": "hidden"},
                                      {"id": "c"}, {"slug": "", "id": "d"}])");
    EXPECT_EQ(ChatGPTWire::modelChoices({{"models", four}}), (Choices{{"a", "A"}, {"c", "c"}}));
    EXPECT_EQ(ChatGPTWire::modelChoices({{"data", four}}), (Choices{{"a", "A"}, {"c", "c"}}));
    // `models` is no list, so `data` is read. A visibility that isn't text hides nothing.
    EXPECT_EQ(ChatGPTWire::modelChoices({{"models", "none"}, {"data", json::parse(R"([{"id": "z", "visibility": 3}])")}}),
              (Choices{{"z", "z"}}));
    // One entry that is no object voids the whole list, "a" included.
    EXPECT_EQ(ChatGPTWire::modelChoices({{"models", json::parse(R"([{"slug": "a"}, "b"])")}}), Choices{});
    EXPECT_EQ(ChatGPTWire::modelChoices(json::parse(R"({"other": [{"slug": "a"}]})")), Choices{});
    EXPECT_EQ(ChatGPTWire::modelChoices(json::parse(R"([{"slug": "a"}])")), Choices{});
    // A slug that is a number is no slug, so the id steps in, and a display name that isn't text
    // falls back to "e".
    EXPECT_EQ(ChatGPTWire::modelChoices({{"models", json::parse(R"([{"slug": 5, "id": "e", "visibility": "list"},
                                                                    {"slug": "e", "display_name": 1}])")}}),
              (Choices{{"e", "e"}, {"e", "e"}}));  // neither sorted nor de-duplicated
}

}  // namespace
}  // namespace kestrune
