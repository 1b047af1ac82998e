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
    return model.starts_with("o1") || model.starts_with("o3") || model.starts_with("o4");
}

json partsOf(const json& turn) {
    const auto* parts = WireFields::member(turn, "parts");
    return parts && parts->is_array() ? *parts : json::array();
}

void appendModelTurn(const json& turn, WireFields::CallIds& ids, json& messages) {
    ids.pending.clear();
    std::string text;
    json calls = json::array();
    for (const auto& part : partsOf(turn)) {
        if (WireFields::isTrue(part, "thought")) continue;
        if (const auto* value = WireFields::member(part, "text"); WireFields::isText(value)) text += value->get<std::string>();
        const auto* call = WireFields::member(part, "functionCall");
        if (!WireFields::isObject(call) || !WireFields::isText(WireFields::member(*call, "name"))) continue;
        json function = json::object();
        function["name"] = (*call)["name"];
        function["arguments"] = JsonText::dump(WireFields::object(*call, "args"));
        json toolCall = json::object();
        toolCall["id"] = ids.next();
        toolCall["type"] = "function";
        toolCall["function"] = std::move(function);
        calls.push_back(std::move(toolCall));
    }
    if (text.empty() && calls.empty()) return;
    json message = {{"role", "assistant"}};
    if (!text.empty()) message["content"] = text;
    if (!calls.empty()) message["tool_calls"] = std::move(calls);
    messages.push_back(std::move(message));
}

void appendUserTurn(const json& turn, const WireFields::CallIds& ids, json& messages) {
    std::size_t responses = 0;
    std::vector<std::string> texts;
    json images = json::array();
    for (const auto& part : partsOf(turn)) {
        if (const auto* response = WireFields::member(part, "functionResponse"); WireFields::isObject(response)) {
            json message = json::object();
            message["role"] = "tool";
            message["tool_call_id"] = ids.answering(responses++);
            message["content"] = WireFields::text(WireFields::object(*response, "response"), "result");
            messages.push_back(std::move(message));
        }
        if (const auto* value = WireFields::member(part, "text"); WireFields::isText(value)) texts.push_back(value->get<std::string>());
        if (const auto* image = WireFields::member(part, "inlineData"); WireFields::isObject(image)) {
            const std::string data = WireFields::text(*image, "data");
            const std::string url = "data:" + WireFields::text(*image, "mimeType", "image/jpeg") + ";base64," + data;
            if (!data.empty()) images.push_back({{"type", "image_url"}, {"image_url", {{"url", url}}}});
        }
    }
    const std::string text = Text::join(texts, "\n");
    if (images.empty()) {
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

nlohmann::json OpenAIWire::body(std::string_view system, const nlohmann::json& contents, const nlohmann::json& tools,
                                std::string_view model, bool fast) {
    json messages = json::array();
    messages.push_back({{"role", "system"}, {"content", system}});
    WireFields::CallIds ids;
    for (const auto& turn : contents) {
        if (WireFields::text(turn, "role") == "model") {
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
    if (model.starts_with("gpt-4o")) {
        body["max_tokens"] = 8192;
    } else {
        body["max_completion_tokens"] = 8192;
    }
    if (!isReasoningModel(model)) {
        body["temperature"] = 0.4;
        body["tool_choice"] = fast ? "required" : "auto";
    }
    return body;
}

nlohmann::json OpenAIWire::schema(const nlohmann::json& value) {
    if (!value.is_object()) return value;
    json converted = json::object();
    for (const auto& [key, member] : value.items()) {
        if (key == "type" && member.is_string()) {
            converted[key] = Text::lower(member.get<std::string>());
        } else {
            converted[key] = schema(member);  // arrays and plain values come back unchanged
        }
    }
    return converted;
}

nlohmann::json OpenAIWire::parts(const nlohmann::json& reply) {
    const json choices = WireFields::objects(reply, "choices");
    const json message = choices.empty() ? json::object() : WireFields::object(choices.front(), "message");
    json parts = json::array();
    if (const auto* content = WireFields::member(message, "content"); WireFields::isText(content) && !Text::trim(content->get<std::string>()).empty())
        parts.push_back({{"text", *content}});
    for (const auto& toolCall : WireFields::objects(message, "tool_calls")) {
        const json function = WireFields::object(toolCall, "function");
        json args = JsonText::lenient(WireFields::text(function, "arguments", "{}"), JsonText::Shape::object);
        parts.push_back({{"functionCall", {{"name", WireFields::text(function, "name")}, {"args", std::move(args)}}}});
    }
    return parts;
}

}  // namespace kestrune
