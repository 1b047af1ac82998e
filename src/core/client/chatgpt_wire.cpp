/*
 * Translates between a conversation, held as turns made of parts, and the JSON that ChatGPT takes
 * and answers. request flattens turns and tool declarations into one ordered input list; the two
 * parts functions lead from the answer's text to its response object and on to text and
 * functionCall parts. A tool call and its result are tied by "call_id": a model turn leaves its
 * ids in `pending`, and the user turn after it takes them by position. Error codes and HTTP
 * statuses become sentences through explain.
 */
#include "core/client/chatgpt_wire.h"

#include <optional>

#include "platform/json_text.h"
#include "platform/kestrune_error.h"
#include "platform/text.h"

namespace kestrune {
namespace {

using nlohmann::json;

// The text under `key`, when the value is an object that holds a text there.
std::optional<std::string> textAt(const json& object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// The object under `key`, or null.
const json* objectAt(const json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    // The pointer leads into `object`, so it is good only while that value lives unchanged.
    return found != object.end() && found->is_object() ? &*found : nullptr;
}

// The list under `key` when every element of it is an object, or null: a list that mixes in
// anything else is treated as no list at all.
const json* objectListAt(const json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_array()) return nullptr;
    for (const auto& element : *found)
        if (!element.is_object()) return nullptr;
    return &*found;
}

// Static, so that objectListOr can hand out a reference that is still valid while its caller loops
// over it.
const json& emptyList() {
    static const json empty = json::array();
    return empty;
}

// A missing or mixed list becomes the empty one, so callers can loop without a check of their own.
const json& objectListOr(const json& object, std::string_view key) {
    const json* list = objectListAt(object, key);
    return list ? *list : emptyList();
}

// The API wants lower-case JSON-schema type names where the declarations write them in upper
// case. Only objects are walked: objects inside lists are copied as they are.
json schema(const json& value) {
    json converted = json::object();
    for (const auto& [key, member] : value.items()) {
        // "STRING" becomes "string". A property that is itself named "type" holds an object rather
        // than a text, so it takes the next branch and is walked like any other property.
        if (key == "type" && member.is_string()) converted[key] = Text::lower(member.get<std::string>());
        else if (member.is_object()) converted[key] = schema(member);
        else converted[key] = member;
    }
    return converted;
}

// A declaration without an object of parameters gets the schema of an object with no properties,
// so the tool has a schema in either case.
json functionTool(const json& declaration) {
    const json* parameters = objectAt(declaration, "parameters");
    return {
        {"type", "function"},
        {"name", textAt(declaration, "name").value_or("")},
        {"description", textAt(declaration, "description").value_or("")},
        {"strict", false},
        {"parameters", parameters ? schema(*parameters) : json{{"type", "object"}, {"properties", json::object()}}},
    };
}

// The non-empty text under `key`.
std::optional<std::string> nonEmptyTextAt(const json& object, std::string_view key) {
    // Treating an empty text as missing lets callers fall through to their next choice: another
    // place for an error code, or a made-up call id.
    auto text = textAt(object, key);
    if (text && text->empty()) return std::nullopt;
    return text;
}

// The error code of an API object: its error's code, else its response's, else its own.
std::optional<std::string> code(const json& object) {
    if (const json* error = objectAt(object, "error"))
        if (auto found = nonEmptyTextAt(*error, "code")) return found;
    // The nested response is searched by the same steps, so {"response": {"error": {"code": "x"}}}
    // gives "x".
    if (const json* response = objectAt(object, "response"))
        if (auto found = code(*response)) return found;
    return nonEmptyTextAt(object, "code");
}

// The turn's text and calls of a model turn: one assistant message first, then the calls, whatever
// the order of the parts. Thought parts stay on this side.
void appendModelTurn(const json& parts, json& input, int& counter, std::vector<std::string>& pending) {
    // Cleared even when this turn turns out to make no calls, so that later results are not tied
    // to the ids of an older turn.
    pending.clear();
    std::string text;
    json calls = json::array();
    for (const auto& part : parts) {
        if (const auto thought = part.find("thought"); thought != part.end() && *thought == true) continue;
        if (const auto piece = textAt(part, "text")) text += *piece;
        const json* call = objectAt(part, "functionCall");
        if (!call) continue;
        const auto name = textAt(*call, "name");
        if (!name) continue;
        // The count runs across all turns and includes calls that bring their own id: if only the
        // third call lacks one, it becomes "call_3". Two made-up ids therefore never coincide
        // within a request.
        ++counter;
        const std::string id = nonEmptyTextAt(*call, "call_id").value_or("call_" + std::to_string(counter));
        pending.push_back(id);
        const json* args = objectAt(*call, "args");
        // The arguments travel as JSON text inside a string, not as a nested object, and a call
        // without "args" sends an empty object.
        calls.push_back({{"type", "function_call"},
                         {"call_id", id},
                         {"name", *name},
                         {"arguments", JsonText::dump(args ? *args : json::object())}});
    }
    if (!text.empty())
        input.push_back({{"type", "message"},
                         {"role", "assistant"},
                         {"content", json::array({{{"type", "output_text"}, {"text", text}}})}});
    for (auto& call : calls) input.push_back(std::move(call));
}

// A user turn: the results of the calls before it, then one message of its texts and images.
void appendUserTurn(const json& parts, json& input, const std::vector<std::string>& pending) {
    std::vector<std::string> texts, outputs;
    json images = json::array();
    for (const auto& part : parts) {
        if (const auto piece = textAt(part, "text")) texts.push_back(*piece);
        if (const json* answer = objectAt(part, "functionResponse")) {
            const json* response = objectAt(*answer, "response");
            // A response without a text "result" still adds an empty output. Leaving it out would
            // shift the results after it onto the wrong calls.
            outputs.push_back(response ? textAt(*response, "result").value_or("") : "");
        }
        if (const json* image = objectAt(part, "inlineData")) {
            const auto data = nonEmptyTextAt(*image, "data");
            if (!data) continue;
            const std::string mimeType = textAt(*image, "mimeType").value_or("image/jpeg");
            images.push_back({{"type", "input_image"}, {"image_url", "data:" + mimeType + ";base64," + *data}});
        }
    }
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        // The first result answers the first pending call, and so on. With two pending ids and
        // three results, the third goes out under "call_missing_2", since the index starts at 0.
        const std::string id = i < pending.size() ? pending[i] : "call_missing_" + std::to_string(i);
        input.push_back({{"type", "function_call_output"}, {"call_id", id}, {"output", outputs[i]}});
    }
    // A turn that only carries results ends here, without a user message.
    if (texts.empty() && images.empty()) return;
    json content = json::array();
    if (const std::string joined = Text::join(texts, "\n"); !joined.empty())
        content.push_back({{"type", "input_text"}, {"text", joined}});
    for (auto& image : images) content.push_back(std::move(image));
    input.push_back({{"type", "message"}, {"role", "user"}, {"content", std::move(content)}});
}

}  // namespace

json ChatGPTWire::request(std::string_view system, const json& contents, const json& tools, std::string_view model) {
    json input = json::array();
    if (tools.is_array() && !tools.empty()) {
        json functions = json::array();
        for (const auto& declaration : tools) functions.push_back(functionTool(declaration));
        // The tools go in as the first input item, ahead of every turn.
        input.push_back({{"type", "additional_tools"}, {"role", "developer"}, {"tools", std::move(functions)}});
    }
    // Both outlive the single turn: `counter` keeps made-up ids apart, and `pending` carries the
    // ids from a model turn to the results that follow.
    int counter = 0;
    std::vector<std::string> pending;
    if (contents.is_array()) {
        for (const auto& turn : contents) {
            if (!turn.is_object()) continue;
            const json& parts = objectListOr(turn, "parts");
            // Any role but "model", a missing one included, is handled as the user's.
            if (textAt(turn, "role") == "model") appendModelTurn(parts, input, counter, pending);
            else appendUserTurn(parts, input, pending);
        }
    }
    return {
        {"model", std::string(model)},
        {"instructions", std::string(system)},
        {"input", std::move(input)},
        {"store", false},
        {"stream", true},
    };
}

// Reads the whole stream before judging it, so a failure reported anywhere wins over a completed
// response. The parts come from the response object alone; events of other types are passed over.
json ChatGPTWire::parts(std::string_view stream) {
    std::optional<json> response;
    std::optional<std::string> failure;
    bool incomplete = false;
    for (const std::string_view line : Text::lines(stream)) {
        const std::string field = Text::trimSpacesAndTabs(line);
        if (!field.starts_with("data:")) continue;
        // Skips the five characters of "data:"; the trim makes the space after the colon optional.
        const std::string payload = Text::trimSpacesAndTabs(std::string_view(field).substr(5));
        if (payload == "[DONE]") continue;
        const auto event = JsonText::parse(payload);
        if (!event || !event->is_object()) continue;
        const auto type = textAt(*event, "type");
        if (!type) continue;
        if (*type == "response.failed" || *type == "error") {
            // A later code replaces an earlier one, but the general "unknown_error" only fills an
            // empty place, so a failure without a code does not hide one already found.
            if (auto found = code(*event)) failure = std::move(found);
            else if (!failure) failure = "unknown_error";
        } else if (*type == "response.completed") {
            // The response normally sits inside the event; an event without one is itself taken as
            // the response.
            const json* inner = objectAt(*event, "response");
            response = inner ? *inner : *event;
        } else if (*type == "response.incomplete") {
            if (const json* inner = objectAt(*event, "response")) response = *inner;
            // Kept apart from the response, so that the answer is refused even when its own
            // "status" does not say "incomplete".
            incomplete = true;
        }
    }
    // An answer that is no stream at all: one response object, or one error object.
    if (!response) {
        if (const auto whole = JsonText::parse(stream); whole && whole->is_object()) {
            // Only an object with "output" counts as a response; an error object such as {"error":
            // {"code": "x"}} sets just the failure.
            if (whole->contains("output")) response = *whole;
            if (!failure) failure = code(*whole);
        }
    }
    // Checked before the missing response, since a failed stream often has none and the code gives
    // the more exact sentence.
    if (failure) throw KestruneError(explain(*failure));
    if (!response) throw KestruneError("ChatGPT didn't finish answering.");
    const auto status = textAt(*response, "status");
    if (const auto responseCode = code(*response); responseCode && status == "failed")
        throw KestruneError(explain(*responseCode));
    if (incomplete || status == "incomplete") throw KestruneError("ChatGPT stopped before the answer finished.");
    return parts(*response);
}

// Parts keep the order of the output items, and items of other types are left out.
json ChatGPTWire::parts(const json& response) {
    json found = json::array();
    for (const auto& item : objectListOr(response, "output")) {
        const auto type = textAt(item, "type");
        if (type == "message") {
            for (const auto& entry : objectListOr(item, "content")) {
                const std::string text = textAt(entry, "text").value_or("");
                // The trim only decides whether there is anything to keep; the part itself holds
                // the text with its spaces and line breaks.
                if (!Text::trim(text).empty()) found.push_back({{"text", text}});
            }
        } else if (type == "function_call") {
            // The arguments arrive as JSON text. When that does not read as an object, the call is
            // kept with empty "args" rather than dropped.
            const auto parsed = JsonText::parse(textAt(item, "arguments").value_or("{}"));
            json call = {{"name", textAt(item, "name").value_or("")},
                         {"args", parsed && parsed->is_object() ? *parsed : json::object()}};
            // Carried along so that appendModelTurn can reuse the id when this turn is sent back;
            // without it, the call is given a numbered one there.
            if (auto id = nonEmptyTextAt(item, "call_id")) call["call_id"] = std::move(*id);
            found.push_back({{"functionCall", std::move(call)}});
        }
    }
    return found;
}

std::string ChatGPTWire::explain(std::string_view code) {
    if (code == "subscription_sharing_usage_limit_exceeded")
        return "ChatGPT's included usage is used up. In ChatGPT, open Settings → Usage and allow apps to use credits. "
               "Those credits pay for the rest.";
    if (code == "subscription_sharing_user_not_eligible") return "This ChatGPT account can't share its plan with Kestrune.";
    if (code == "subscription_sharing_usage_unavailable") return "ChatGPT couldn't check usage. Try again in a moment.";
    if (code == "subscription_sharing_unsupported_capability") return "ChatGPT refused part of this request.";
    if (code == "subscription_sharing_route_not_supported") return "ChatGPT refused the request path.";
    // Codes without a sentence of their own, "unknown_error" among them, end here.
    return "ChatGPT didn't answer.";
}

std::string ChatGPTWire::explain(int status, std::string_view body) {
    const auto reply = JsonText::parse(body);
    // A code in the body goes before the status: a 429 that names
    // "subscription_sharing_usage_unavailable" asks the user to try again and says nothing of
    // used-up usage.
    if (reply && reply->is_object())
        if (const auto found = code(*reply)) return explain(*found);
    if (status == 429) return explain("subscription_sharing_usage_limit_exceeded");
    if (status == 401) return "ChatGPT signed this Mac out. Connect again in Settings.";
    return "ChatGPT didn't answer.";
}

std::vector<ChatGPTModelChoice> ChatGPTWire::modelChoices(const json& reply) {
    const json* list = objectListAt(reply, "models");
    // "data" is read only when "models" is missing or not a list of objects; an empty "models"
    // list is still a list and gives no choices.
    if (!list) list = objectListAt(reply, "data");
    std::vector<ChatGPTModelChoice> choices;
    if (!list) return choices;
    for (const auto& entry : *list) {
        // An entry without a text "visibility" is kept; a text other than "list" hides it.
        if (const auto visibility = textAt(entry, "visibility"); visibility && *visibility != "list") continue;
        // "id" stands in only when "slug" is not a text. An empty "slug" is not replaced, and the
        // entry is dropped.
        std::string slug = textAt(entry, "slug").value_or(textAt(entry, "id").value_or(""));
        if (slug.empty()) continue;
        // The fallback copies `slug`, so this has to come before the move below empties it.
        std::string name = textAt(entry, "display_name").value_or(slug);
        choices.push_back({std::move(slug), std::move(name)});
    }
    return choices;
}

}  // namespace kestrune
