#pragma once

#include "platform/json_text.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// What the OpenAI and Anthropic wires share: lenient reading of the declarations and of the APIs'
// replies, where a value that is missing or of another kind reads as the empty value, never as a
// failure, because one odd part of an answer must not end the round; and the numbering
// of the calls, which both APIs pair with their results by id while the conversation keeps none.
namespace kestrune::WireFields {

// The member `key` of an object, or null when the value is no object or lacks it.
inline const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

inline bool isText(const nlohmann::json* value) { return value && value->is_string(); }
inline bool isObject(const nlohmann::json* value) { return value && value->is_object(); }

// The text at `key`, or `fallback` when it is missing or no text.
inline std::string text(const nlohmann::json& from, std::string_view key, std::string_view fallback = {}) {
    const auto* value = member(from, key);
    return isText(value) ? value->get<std::string>() : std::string(fallback);
}

// The object at `key`, or an empty object.
inline nlohmann::json object(const nlohmann::json& from, std::string_view key) {
    const auto* value = member(from, key);
    return isObject(value) ? *value : nlohmann::json::object();
}

// The array at `key` when every element of it is an object, else an empty array.
inline nlohmann::json objects(const nlohmann::json& from, std::string_view key) {
    const auto* value = member(from, key);
    return value && JsonText::hasShape(*value, JsonText::Shape::arrayOfObjects) ? *value : nlohmann::json::array();
}

// The declaration's parameters schema, or an empty object schema when it has none.
inline nlohmann::json parameters(const nlohmann::json& declaration) {
    const auto* value = member(declaration, "parameters");
    return isObject(value) ? *value : nlohmann::json{{"type", "object"}, {"properties", nlohmann::json::object()}};
}

// The numbering of calls runs through the whole conversation; the pending ids are those of the
// latest model turn, which the next user turn's responses answer in order.
struct CallIds {
    int counter = 0;
    std::vector<std::string> pending;

    std::string next() {
        pending.push_back("call_" + std::to_string(++counter));
        return pending.back();
    }
    std::string answering(std::size_t position) const {
        return position < pending.size() ? pending[position] : "call_missing_" + std::to_string(position);
    }
};

}  // namespace kestrune::WireFields
