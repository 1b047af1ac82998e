/*
 * Translates between the service's conversation and the JSON of the Chat Completions API. Going
 * out, body walks the turns in order and shares one CallIds among them: a model turn issues ids
 * for its calls, and the user turn after it uses them up, so the turns can't be converted out of
 * order or separately. Coming back, parts reads a reply leniently into text and calls.
 */
#include "service/providers/openai_wire.h"

#include <string>
#include <vector>

#include "platform/json_text.h"
#include "platform/text.h"
#include "service/providers/wire_fields_internal.h"

namespace kestrune {
namespace {

using nlohmann::json;

// The reasoning families take no temperature and no tool choice, and count their limit as
// completion tokens.
bool isReasoningModel(std::string_view model) {
    // Only the start of the name counts: "o3-mini" matches, "gpt-4o" does not.
    return model.starts_with("o1") || model.starts_with("o3") || model.starts_with("o4");
}

// Folds the whole turn into one assistant message, with its texts run together without a separator
// and its calls in part order.
void appendModelTurn(const MindTurn& turn, WireFields::CallIds& ids, json& messages) {
    // Cleared even when this turn makes no call, so that a later response is never paired with an
    // older turn's call. The counter runs on: after "call_1" and "call_2", the next turn starts at
    // "call_3".
    ids.pending.clear();
    std::string text;
    json calls = json::array();
    for (const auto& part : turn.parts) {
        if (part.thought) continue;
        if (part.text) text += *part.text;
        if (!part.call) continue;
        json function = json::object();
        function["name"] = part.call->name;
        // The API takes the arguments as a string holding JSON, not as a nested object.
        function["arguments"] = JsonText::dump(part.call->args);
        json toolCall = json::object();
        toolCall["id"] = ids.next();
        toolCall["type"] = "function";
        toolCall["function"] = std::move(function);
        calls.push_back(std::move(toolCall));
    }
    // A turn of nothing but thoughts leaves no message behind.
    if (text.empty() && calls.empty()) return;
    json message = {{"role", "assistant"}};
    if (!text.empty()) message["content"] = text;
    if (!calls.empty()) message["tool_calls"] = std::move(calls);
    messages.push_back(std::move(message));
}

// Tool messages are appended while the parts are read, text and images only afterwards, because
// the API wants the results directly behind the assistant message that made the calls.
void appendUserTurn(const MindTurn& turn, const WireFields::CallIds& ids, json& messages) {
    std::size_t responses = 0;
    std::vector<std::string> texts;
    json images = json::array();
    for (const auto& part : turn.parts) {
        if (part.response) {
            json message = json::object();
            message["role"] = "tool";
            // Pairs by position: with "call_3" and "call_4" pending, the second response gets
            // "call_4" and a third would get "call_missing_2".
            message["tool_call_id"] = ids.answering(responses++);
            message["content"] = part.response->result;
            messages.push_back(std::move(message));
        }
        if (part.text) texts.push_back(*part.text);
        if (part.image && !part.image->data.empty()) {
            json url = json::object();
            url["url"] = "data:" + part.image->mimeType + ";base64," + part.image->data;
            json image = json::object();
            image["type"] = "image_url";
            image["image_url"] = std::move(url);
            images.push_back(std::move(image));
        }
    }
    const std::string text = Text::join(texts, "\n");
    if (images.empty()) {
        // Without images the content is a plain string, and a turn whose only text is empty still
        // yields a message; beside images an empty text is dropped.
        if (!texts.empty()) messages.push_back({{"role", "user"}, {"content", text}});
        return;
    }
    json content = json::array();
    if (!text.empty()) content.push_back({{"type", "text"}, {"text", text}});
    for (auto& image : images) content.push_back(std::move(image));
    messages.push_back({{"role", "user"}, {"content", std::move(content)}});
}

json tool(const json& declaration) {
    json function = json::object();
    function["name"] = WireFields::text(declaration, "name");
    function["description"] = WireFields::text(declaration, "description");
    function["parameters"] = OpenAIWire::schema(WireFields::parameters(declaration));
    return {{"type", "function"}, {"function", std::move(function)}};
}

}  // namespace

nlohmann::json OpenAIWire::body(std::string_view system, const Conversation& conversation, const nlohmann::json& tools,
                                std::string_view model, bool fast) {
    json messages = json::array();
    messages.push_back({{"role", "system"}, {"content", system}});
    WireFields::CallIds ids;
    for (const auto& turn : conversation) {
        if (turn.role == "model") {
            appendModelTurn(turn, ids, messages);
        } else {
            appendUserTurn(turn, ids, messages);
        }
    }
    json converted = json::array();
    for (const auto& declaration : tools) converted.push_back(tool(declaration));

    json body = json::object();
    body["model"] = model;
    body["messages"] = std::move(messages);
    body["tools"] = std::move(converted);
    // Also matches longer names such as "gpt-4o-mini"; every other model gets the limit under the
    // newer field name.
    if (model.starts_with("gpt-4o")) {
        body["max_tokens"] = 8192;
    } else {
        body["max_completion_tokens"] = 8192;
    }
    if (!isReasoningModel(model)) {
        body["temperature"] = 0.4;
        // A fast round must answer with a tool call; otherwise the model may choose plain text.
        body["tool_choice"] = fast ? "required" : "auto";
    }
    return body;
}

nlohmann::json OpenAIWire::schema(const nlohmann::json& value) {
    if (!value.is_object()) return value;
    json converted = json::object();
    for (const auto& [key, member] : value.items()) {
        // Only a text is lowered, "STRING" to "string". A property that is itself called "type"
        // holds an object and is converted like any other member.
        if (key == "type" && member.is_string()) {
            converted[key] = Text::lower(member.get<std::string>());
        } else {
            converted[key] = schema(member);  // arrays and plain values come back unchanged
        }
    }
    return converted;
}

std::vector<MindPart> OpenAIWire::parts(const nlohmann::json& reply) {
    // A single element that is no object makes the whole list read as empty, here and for the tool
    // calls below.
    const json choices = WireFields::objects(reply, "choices");
    const json message = choices.empty() ? json::object() : WireFields::object(choices.front(), "message");
    std::vector<MindPart> parts;
    // Trimming only decides whether the text is blank; the part keeps its outer spaces.
    if (const auto* content = WireFields::member(message, "content"); WireFields::isText(content) && !Text::trim(content->get<std::string>()).empty())
        parts.push_back(MindPart::ofText(content->get<std::string>()));
    for (const auto& toolCall : WireFields::objects(message, "tool_calls")) {
        const json function = WireFields::object(toolCall, "function");
        // The arguments arrive as text and are parsed here; a missing text reads as "{}".
        json args = JsonText::lenient(WireFields::text(function, "arguments", "{}"), JsonText::Shape::object);
        parts.push_back(MindPart::ofCall(WireFields::text(function, "name"), std::move(args)));
    }
    return parts;
}

}  // namespace kestrune
