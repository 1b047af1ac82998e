#include "service/providers/anthropic_wire.h"

#include <string>
#include <vector>

#include "service/providers/openai_wire.h"
#include "service/providers/wire_fields_internal.h"

namespace kestrune {
namespace {

using nlohmann::json;

json textBlock(const json& part) {
    return {{"type", "text"}, {"text", part["text"]}};
}

bool hasText(const json& part) {
    const auto* text = WireFields::member(part, "text");
    return WireFields::isText(text) && !text->get_ref<const std::string&>().empty();
}

json modelBlocks(const json& turn, WireFields::CallIds& ids) {
    ids.pending.clear();
    json blocks = json::array();
    for (const auto& part : WireFields::objects(turn, "parts")) {
        if (WireFields::isTrue(part, "thought")) continue;
        if (hasText(part)) blocks.push_back(textBlock(part));
        const auto* call = WireFields::member(part, "functionCall");
        if (!WireFields::isObject(call) || !WireFields::isText(WireFields::member(*call, "name"))) continue;
        json block = json::object();
        block["type"] = "tool_use";
        block["id"] = ids.next();
        block["name"] = (*call)["name"];
        block["input"] = WireFields::object(*call, "args");
        blocks.push_back(std::move(block));
    }
    return blocks;
}

json userBlocks(const json& turn, const WireFields::CallIds& ids) {
    std::size_t position = 0;
    json blocks = json::array();
    for (const auto& part : WireFields::objects(turn, "parts")) {
        if (hasText(part)) blocks.push_back(textBlock(part));
        if (const auto* response = WireFields::member(part, "functionResponse"); WireFields::isObject(response)) {
            json block = json::object();
            block["type"] = "tool_result";
            block["tool_use_id"] = ids.answering(position++);
            block["content"] = WireFields::text(WireFields::object(*response, "response"), "result");
            blocks.push_back(std::move(block));
        }
        if (const auto* image = WireFields::member(part, "inlineData"); WireFields::isObject(image)) {
            const std::string data = WireFields::text(*image, "data");
            if (data.empty()) continue;  // the API refuses an empty image; the part gives nothing
            json source = json::object();
            source["type"] = "base64";
            source["media_type"] = WireFields::text(*image, "mimeType", "image/jpeg");
            source["data"] = data;
            blocks.push_back({{"type", "image"}, {"source", std::move(source)}});
        }
    }
    return blocks;
}

// A turn without blocks adds nothing, so the turns around it may still meet in one message.
void append(json& messages, std::string_view role, json blocks) {
    if (blocks.empty()) return;
    if (!messages.empty()) {
        auto& last = messages.back();
        if (WireFields::text(last, "role") == role && last["content"].is_array()) {
            for (auto& block : blocks) last["content"].push_back(std::move(block));
            return;
        }
    }
    messages.push_back({{"role", role}, {"content", std::move(blocks)}});
}

json tool(const json& declaration) {
    json converted = json::object();
    converted["name"] = WireFields::text(declaration, "name");
    converted["description"] = WireFields::text(declaration, "description");
    converted["input_schema"] = OpenAIWire::schema(WireFields::parameters(declaration));
    return converted;
}

}  // namespace

nlohmann::json AnthropicWire::body(std::string_view system, const nlohmann::json& contents, const nlohmann::json& tools,
                                   std::string_view model, bool fast) {
    json messages = json::array();
    WireFields::CallIds ids;
    for (const auto& turn : contents) {
        if (WireFields::text(turn, "role") == "model") {
            append(messages, "assistant", modelBlocks(turn, ids));
        } else {
            append(messages, "user", userBlocks(turn, ids));
        }
    }
    json converted = json::array();
    for (const auto& declaration : tools) converted.push_back(tool(declaration));

    json body = json::object();
    body["model"] = model;
    body["max_tokens"] = 8192;
    body["temperature"] = 0.4;
    body["system"] = system;
    body["messages"] = std::move(messages);
    body["tools"] = std::move(converted);
    body["tool_choice"] = {{"type", fast ? "any" : "auto"}};
    return body;
}

nlohmann::json AnthropicWire::parts(const nlohmann::json& reply) {
    json parts = json::array();
    for (const auto& block : WireFields::objects(reply, "content")) {
        const std::string type = WireFields::text(block, "type");
        if (type == "text" && hasText(block)) {
            parts.push_back({{"text", block["text"]}});
        } else if (type == "tool_use") {
            json call = json::object();
            call["name"] = WireFields::text(block, "name");
            call["args"] = WireFields::object(block, "input");
            parts.push_back({{"functionCall", std::move(call)}});
        }
    }
    return parts;
}

}  // namespace kestrune
