/*
 * Converts a conversation into one Messages request and a reply back into parts. body() walks the
 * turns in order with a single CallIds: modelBlocks() draws an id for each call, and the
 * userBlocks() that follows hands those ids to its responses, so the turns can't be converted out
 * of order or separately. append() then joins neighbours of the same role. parts() is independent
 * of all this and keeps no state.
 */
#include "service/providers/anthropic_wire.h"

#include <string>
#include <vector>

#include "service/providers/openai_wire.h"
#include "service/providers/wire_fields_internal.h"

namespace kestrune {
namespace {

using nlohmann::json;

json textBlock(const std::string& text) {
    return {{"type", "text"}, {"text", text}};
}

// The API refuses an empty text block, so empty text counts the same as no text.
bool hasText(const MindPart& part) {
    return part.text && !part.text->empty();
}

// The API refuses a list of content with anything but blocks in it, so a turn whose parts came
// with something that is no object gives nothing at all.
const std::vector<MindPart>& partsOf(const MindTurn& turn) {
    // Static because a reference to it is returned and has to outlive the call.
    static const std::vector<MindPart> none;
    // The check needs the turn's original JSON: turn.parts is already typed and can't show that an
    // element was no object. A turn whose original has no "parts" array passes unchecked.
    const auto* parts = WireFields::member(turn.original, "parts");
    if (parts && parts->is_array())
        for (const auto& part : *parts)
            if (!part.is_object()) return none;
    return turn.parts;
}

json modelBlocks(const MindTurn& turn, WireFields::CallIds& ids) {
    // Responses may answer only the nearest model turn, so earlier ids are dropped here. The
    // numbering itself runs on: after call_1 and call_2, the next model turn's first call is
    // call_3.
    ids.pending.clear();
    json blocks = json::array();
    for (const auto& part : partsOf(turn)) {
        // A thought is skipped whole, before its text or call is looked at, so it draws no id.
        if (part.thought) continue;
        if (hasText(part)) blocks.push_back(textBlock(*part.text));
        if (!part.call) continue;
        json block = json::object();
        block["type"] = "tool_use";
        block["id"] = ids.next();
        block["name"] = part.call->name;
        block["input"] = part.call->args;
        blocks.push_back(std::move(block));
    }
    return blocks;
}

json userBlocks(const MindTurn& turn, const WireFields::CallIds& ids) {
    // Counts responses, not parts: in a turn of text, response, image, response, the two responses
    // take positions 0 and 1 and so answer the first and second pending call.
    std::size_t position = 0;
    json blocks = json::array();
    for (const auto& part : partsOf(turn)) {
        if (hasText(part)) blocks.push_back(textBlock(*part.text));
        if (part.response) {
            json block = json::object();
            block["type"] = "tool_result";
            block["tool_use_id"] = ids.answering(position++);
            block["content"] = part.response->result;
            blocks.push_back(std::move(block));
        }
        if (part.image) {
            if (part.image->data.empty()) continue;  // the API refuses an empty image; the part gives nothing
            json source = json::object();
            source["type"] = "base64";
            source["media_type"] = part.image->mimeType;
            source["data"] = part.image->data;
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
        // Merging matters even when turns alternate: a user turn, a model turn holding only a
        // thought and another user turn leave two user turns in a row, which become one message
        // with the blocks in their original order.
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

nlohmann::json AnthropicWire::body(std::string_view system, const Conversation& conversation, const nlohmann::json& tools,
                                   std::string_view model, bool fast) {
    json messages = json::array();
    WireFields::CallIds ids;
    for (const auto& turn : conversation) {
        // Any role but "model" is sent as the user's, since the API's messages know only these two
        // sides.
        if (turn.role == "model") {
            append(messages, "assistant", modelBlocks(turn, ids));
        } else {
            append(messages, "user", userBlocks(turn, ids));
        }
    }
    json converted = json::array();
    for (const auto& declaration : tools) converted.push_back(tool(declaration));

    json body = json::object();
    body["model"] = model;
    // The API requires this limit in every request; an answer that reaches it is cut off there.
    body["max_tokens"] = 8192;
    body["temperature"] = 0.4;
    body["system"] = system;
    body["messages"] = std::move(messages);
    body["tools"] = std::move(converted);
    // With "any" the model has to call one of the tools; with "auto" it may also answer in text
    // alone.
    body["tool_choice"] = {{"type", fast ? "any" : "auto"}};
    return body;
}

std::vector<MindPart> AnthropicWire::parts(const nlohmann::json& reply) {
    std::vector<MindPart> parts;
    for (const auto& block : WireFields::objects(reply, "content")) {
        const std::string type = WireFields::text(block, "type");
        if (type == "text") {
            if (std::string text = WireFields::text(block, "text"); !text.empty()) parts.push_back(MindPart::ofText(std::move(text)));
        } else if (type == "tool_use") {
            // The block's own id is dropped: the conversation has no place for it, and body()
            // numbers the calls anew for the next request.
            parts.push_back(MindPart::ofCall(WireFields::text(block, "name"), WireFields::object(block, "input")));
        }
    }
    return parts;
}

}  // namespace kestrune
