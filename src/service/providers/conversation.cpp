/*
 * Reads conversation turns and their parts from JSON into structs, writes them back, and can
 * append or measure their compact JSON straight from the structs. Reading fills the fields and,
 * when the input strays from the service's form, keeps the whole input in `original`. Writing and
 * measuring look at `original` first and ignore the fields when it is set, so editing a field of
 * such a value changes nothing that goes out. Measuring, appending and to_json each spell out the
 * same members, so a change to one has to be made in the others.
 */
#include "service/providers/conversation.h"

#include "core/model/json_fields.h"
#include "platform/json_text.h"

namespace kestrune {
namespace {

using nlohmann::json;

// Null when the key is missing and also when `object` is no object, since find then gives end();
// callers rely on this to look into values they haven't checked. The pointer leads into `object`
// and lasts no longer than it.
const json* member(const json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::string textAt(const json& object, const char* key, const char* fallback = "") {
    const json* value = member(object, key);
    return value && value->is_string() ? value->get<std::string>() : std::string(fallback);
}

// Whether the object holds exactly these keys, each a text.
bool onlyTexts(const json& object, std::initializer_list<const char*> keys) {
    // With equal counts, finding each key leaves no room for an extra one, provided the keys
    // passed differ.
    if (!object.is_object() || object.size() != keys.size()) return false;
    for (const char* key : keys) {
        const json* value = member(object, key);
        if (!value || !value->is_string()) return false;
    }
    return true;
}

// Whether the part is in the one form the service writes for its kind.
bool inServiceForm(const json& part) {
    // A second member, such as "thought" beside "text", rules the form out, so the part is kept
    // whole in `original`.
    if (part.size() != 1) return false;
    const auto only = part.begin();
    const std::string& key = only.key();
    const json& value = only.value();
    if (key == "text") return value.is_string();
    if (key == "inlineData") return onlyTexts(value, {"mimeType", "data"});
    if (key == "functionCall") {
        const json* name = member(value, "name");
        const json* args = member(value, "args");
        // An array of two passes the size test but yields no members, so it fails here too.
        return value.size() == 2 && name && name->is_string() && args && args->is_object();
    }
    if (key == "functionResponse") {
        const json* response = member(value, "response");
        return value.size() == 2 && member(value, "name") && member(value, "name")->is_string() && response &&
               onlyTexts(*response, {"result"});
    }
    return false;
}

// The size of a compact JSON object whose members (each a key's size and its value's) are these.
std::size_t objectSize(std::initializer_list<std::size_t> members) {
    std::size_t size = 0;
    for (const std::size_t member : members) size += member;
    // Two braces, a colon per member and the commas between them make 1 + 2n. For {"a":1} the
    // member is 3 + 1 bytes, so the size is 1 + 2 + 4 = 7.
    return members.size() == 0 ? 2 : 1 + 2 * members.size() + size;
}

std::size_t keySize(std::string_view key) {
    return key.size() + 2;  // the service's keys need no escapes
}

std::size_t dumpedSize(const MindPart& part) {
    if (!part.original.is_null()) return JsonText::dumpedSize(part.original);
    std::vector<std::size_t> members;
    // The members in the order of their keys, as a dump writes them.
    if (part.call)
        members.push_back(keySize("functionCall") + objectSize({keySize("args") + JsonText::dumpedSize(part.call->args),
                                                                 keySize("name") + JsonText::quotedSize(part.call->name)}));
    if (part.response)
        members.push_back(keySize("functionResponse") +
                          objectSize({keySize("name") + JsonText::quotedSize(part.response->name),
                                      keySize("response") + objectSize({keySize("result") + JsonText::quotedSize(part.response->result)})}));
    if (part.image)
        members.push_back(keySize("inlineData") + objectSize({keySize("data") + JsonText::quotedSize(part.image->data),
                                                               keySize("mimeType") + JsonText::quotedSize(part.image->mimeType)}));
    if (part.text) members.push_back(keySize("text") + JsonText::quotedSize(*part.text));
    // The 4 is the length of true; a false flag is left out of the JSON and counts nothing.
    if (part.thought) members.push_back(keySize("thought") + 4);
    // The same sum as objectSize, written out because the members are gathered at run time and an
    // initializer_list can't grow.
    std::size_t size = members.empty() ? 2 : 1 + 2 * members.size();
    for (const std::size_t member : members) size += member;
    return size;
}

}  // namespace

std::size_t dumpedSize(const MindTurn& turn) {
    if (!turn.original.is_null()) return JsonText::dumpedSize(turn.original);
    // The brackets and commas of n parts take 2 + (n - 1) bytes, an empty array 2.
    std::size_t parts = turn.parts.empty() ? 2 : 1 + turn.parts.size();
    for (const auto& part : turn.parts) parts += dumpedSize(part);
    // A "user" turn with the one part {"text":"hi"} (13 bytes) has a parts array of 15, so the
    // turn takes 1 + 4 + (7 + 15) + (6 + 6) = 39 bytes.
    return objectSize({keySize("parts") + parts, keySize("role") + JsonText::quotedSize(turn.role)});
}

// Three turns of 100 bytes together give 1 + 3 + 100 = 104; no turns give the 2 of an empty array.
std::size_t conversationSize(std::size_t turns, std::size_t turnsSize) {
    // The brackets and a comma between each two turns.
    return (turns == 0 ? 2 : 1 + turns) + turnsSize;
}

namespace {

// A part in the service's form, its members in the order of their keys, as a dump writes them.
void appendJson(std::string& out, const MindPart& part) {
    if (!part.original.is_null()) {
        JsonText::append(out, part.original);
        return;
    }
    // Opens the object before the first key and turns into a comma for later ones. If it is still
    // a brace at the end, no member was written.
    char separator = '{';
    const auto key = [&](std::string_view name) {
        out += separator;
        separator = ',';
        out += '"';
        out += name;  // the service's keys need no escapes
        out += "\":";
    };
    // nlohmann::json sorts its keys, so the blocks run from functionCall to thought, and "args"
    // comes before "name". Another order would give different bytes from a dump.
    if (part.call) {
        key("functionCall");
        out += "{\"args\":";
        JsonText::append(out, part.call->args);
        out += ",\"name\":";
        JsonText::appendQuoted(out, part.call->name);
        out += '}';
    }
    if (part.response) {
        key("functionResponse");
        out += "{\"name\":";
        JsonText::appendQuoted(out, part.response->name);
        out += ",\"response\":{\"result\":";
        JsonText::appendQuoted(out, part.response->result);
        out += "}}";
    }
    if (part.image) {
        key("inlineData");
        out += "{\"data\":";
        JsonText::appendQuoted(out, part.image->data);
        out += ",\"mimeType\":";
        JsonText::appendQuoted(out, part.image->mimeType);
        out += '}';
    }
    if (part.text) {
        key("text");
        JsonText::appendQuoted(out, *part.text);
    }
    if (part.thought) {
        key("thought");
        out += "true";
    }
    out += separator == '{' ? "{}" : "}";
}

}  // namespace

void appendJson(std::string& out, const MindTurn& turn) {
    if (!turn.original.is_null()) {
        JsonText::append(out, turn.original);
        return;
    }
    // "parts" goes before "role" for the same sorted order.
    out += "{\"parts\":[";
    for (std::size_t part = 0; part < turn.parts.size(); ++part) {
        if (part > 0) out += ',';
        appendJson(out, turn.parts[part]);
    }
    out += "],\"role\":";
    JsonText::appendQuoted(out, turn.role);
    out += '}';
}

MindPart MindPart::ofText(std::string text) {
    MindPart part;
    part.text = std::move(text);
    return part;
}

MindPart MindPart::ofCall(std::string name, nlohmann::json args) {
    MindPart part;
    // Arguments that are no object are replaced by an empty one, which keeps the rule that
    // FunctionCall::args is an object.
    part.call = FunctionCall{std::move(name), args.is_object() ? std::move(args) : json::object()};
    return part;
}

MindPart MindPart::ofResponse(std::string name, std::string result) {
    MindPart part;
    part.response = FunctionResponse{std::move(name), std::move(result)};
    return part;
}

MindPart MindPart::ofImage(std::string data) {
    MindPart part;
    // The data is stored as given, so the caller passes it already in Base64.
    part.image = InlineImage{"image/jpeg", std::move(data)};
    return part;
}

void to_json(nlohmann::json& out, const MindPart& value) {
    if (!value.original.is_null()) {
        out = value.original;
        return;
    }
    out = json::object();
    if (value.text) out["text"] = *value.text;
    if (value.thought) out["thought"] = true;
    if (value.call) out["functionCall"] = {{"name", value.call->name}, {"args", value.call->args}};
    // The doubled braces around "result" make an object with one pair; a single pair of braces
    // would make an array.
    if (value.response)
        out["functionResponse"] = {{"name", value.response->name}, {"response", {{"result", value.response->result}}}};
    if (value.image) out["inlineData"] = {{"mimeType", value.image->mimeType}, {"data", value.image->data}};
}

void to_json(nlohmann::json& out, const MindTurn& value) {
    if (!value.original.is_null()) {
        out = value.original;
        return;
    }
    out = json::object();
    out["role"] = value.role;
    json& parts = out["parts"] = json::array();
    for (const auto& part : value.parts) parts.push_back(part);
}

void from_json(const nlohmann::json& in, MindPart& value) {
    if (!in.is_object()) throw JsonFields::notAnObject();
    // Clears what a reused target held, so that no field or `original` of an earlier part
    // survives.
    value = MindPart();
    if (const json* text = member(in, "text"); text && text->is_string()) value.text = text->get<std::string>();
    if (const json* thought = member(in, "thought"); thought && thought->is_boolean()) value.thought = thought->get<bool>();
    if (const json* call = member(in, "functionCall"); call && call->is_object()) {
        // Without a text name the call reads as absent, whereas a response below without one is
        // kept with an empty name.
        if (const json* name = member(*call, "name"); name && name->is_string()) {
            const json* args = member(*call, "args");
            value.call = FunctionCall{name->get<std::string>(), args && args->is_object() ? *args : json::object()};
        }
    }
    if (const json* response = member(in, "functionResponse"); response && response->is_object()) {
        const json* inner = member(*response, "response");
        value.response = FunctionResponse{textAt(*response, "name"), inner && inner->is_object() ? textAt(*inner, "result") : ""};
    }
    if (const json* image = member(in, "inlineData"); image && image->is_object())
        value.image = InlineImage{textAt(*image, "mimeType", "image/jpeg"), textAt(*image, "data")};
    // For {"text":"hi","thought":true} both fields are filled and the input is copied here as
    // well; for {"text":"hi"} `original` stays null.
    if (!inServiceForm(in)) value.original = in;
}

void from_json(const nlohmann::json& in, MindTurn& value) {
    if (!in.is_object()) throw JsonFields::notAnObject();
    value = MindTurn();
    value.role = textAt(in, "role");
    // Two members, one of them a text "role", leave room for just "parts", which is checked below.
    bool whole = in.size() == 2 && member(in, "role") && member(in, "role")->is_string();
    const json* parts = member(in, "parts");
    if (parts && parts->is_array()) {
        value.parts.reserve(parts->size());
        for (const auto& part : *parts) {
            // Reading a part throws for anything but an object, so others are skipped here and the
            // turn is marked to be kept as it came.
            if (part.is_object()) value.parts.push_back(part.get<MindPart>());
            else whole = false;
        }
    } else {
        whole = false;
    }
    // A part with its own `original` doesn't make the turn keep one, since it writes itself back.
    // With parts [{"text":"a"}, 5], `parts` holds one entry and `original` both.
    if (!whole) value.original = in;
}

}  // namespace kestrune
