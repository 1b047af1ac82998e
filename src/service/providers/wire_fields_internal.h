#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// Lenient reading of the conversation and of the APIs' replies, shared by the OpenAI and Anthropic
// wires: a value that is missing or of another kind reads as the empty value, never as a failure,
// because one odd part of a long conversation must not end the round.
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
    if (!value || !value->is_array()) return nlohmann::json::array();
    for (const auto& element : *value)
        if (!element.is_object()) return nlohmann::json::array();
    return *value;
}

// Whether the member is the boolean true (a thought part's mark).
inline bool isTrue(const nlohmann::json& from, std::string_view key) {
    const auto* value = member(from, key);
    return value && value->is_boolean() && value->get<bool>();
}

}  // namespace kestrune::WireFields
