#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json_file.h"
#include "platform/kestrune_error.h"

// The one way every record reader in Kestrune takes fields out of a JSON object. Readers are
// strict about what they require and lenient about what they may do without: a missing or
// mistyped required field fails the whole record with a KestruneError, a missing or null
// optional field is absent, and unknown keys are ignored. nlohmann's own exceptions never
// escape, because their messages are not sentences a user should see.
//
//     void from_json(const nlohmann::json& in, CloudResult& value) {
//         value.name = JsonFields::required<std::string>(in, "name");
//         value.image = JsonFields::optional<std::string>(in, "image");
//     }
//
// Supported field types: std::string, bool, integers (range-checked), double, std::vector<T>,
// std::map<std::string, T>, enumerations and records that have their own from_json, and
// nlohmann::json itself (any value). Byte fields are Base64 strings and have their own readers.
namespace kestrune::JsonFields {

// The sentences of the failures, shared by the readers below and by the enumerations' readers.
KestruneError missing(std::string_view key);          // The "key" field is missing.
KestruneError mistyped(std::string_view key);         // The "key" field has the wrong type.
KestruneError unknownValue(std::string_view key);     // The "key" field holds an unknown value.
KestruneError unknownText(std::string_view text);     // The value "text" is not one Kestrune knows.
KestruneError notText();                              // The value is not a text.
KestruneError notAnObject();                          // The record is not a JSON object.
KestruneError notJson();                              // The data is not valid JSON.
KestruneError unreadable();                           // Kestrune couldn't read the record.

namespace detail {

template <class T> struct IsVector : std::false_type {};
template <class T, class A> struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T> struct IsTextMap : std::false_type {};
template <class T, class C, class A> struct IsTextMap<std::map<std::string, T, C, A>> : std::true_type {};

// Reads one value that stands under `key` (the key only names the field in a failure).
template <class T>
T read(const nlohmann::json& value, std::string_view key) {
    if constexpr (std::is_same_v<T, nlohmann::json>) {
        return value;
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!value.is_string()) throw mistyped(key);
        return value.get_ref<const std::string&>();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!value.is_boolean()) throw mistyped(key);
        return value.get<bool>();
    } else if constexpr (std::is_integral_v<T>) {
        // Only JSON integers count: a fraction or a boolean is a mistyped number, not a rounded one.
        if (value.is_number_unsigned()) {
            const auto number = value.get<std::uint64_t>();
            if (!std::in_range<T>(number)) throw mistyped(key);
            return static_cast<T>(number);
        }
        if (value.is_number_integer()) {
            const auto number = value.get<std::int64_t>();
            if (!std::in_range<T>(number)) throw mistyped(key);
            return static_cast<T>(number);
        }
        throw mistyped(key);
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!value.is_number()) throw mistyped(key);
        return value.get<T>();
    } else if constexpr (IsVector<T>::value) {
        if (!value.is_array()) throw mistyped(key);
        T list;
        list.reserve(value.size());
        for (const auto& element : value) list.push_back(read<typename T::value_type>(element, key));
        return list;
    } else if constexpr (IsTextMap<T>::value) {
        if (!value.is_object()) throw mistyped(key);
        T map;
        for (const auto& [name, element] : value.items()) map.emplace(name, read<typename T::mapped_type>(element, key));
        return map;
    } else if constexpr (std::is_enum_v<T>) {
        // An enumeration is its raw value text; say which field held the text Kestrune didn't know.
        if (!value.is_string()) throw mistyped(key);
        try {
            return value.get<T>();
        } catch (const KestruneError&) {
            throw unknownValue(key);
        } catch (const nlohmann::json::exception&) {
            throw unknownValue(key);
        }
    } else {
        // A nested record: its own reader names the field that failed inside it.
        if (!value.is_object()) throw mistyped(key);
        try {
            return value.get<T>();
        } catch (const nlohmann::json::exception&) {
            throw unreadable();
        }
    }
}

const nlohmann::json* find(const nlohmann::json& object, std::string_view key);

}  // namespace detail

// The field's value; KestruneError when `object` is not an object or the field is missing or mistyped.
template <class T>
T required(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json* value = detail::find(object, key);
    if (!value) throw missing(key);
    return detail::read<T>(*value, key);
}

// The field's value, or none when it is missing or null; KestruneError when it is mistyped or
// `object` is not an object.
template <class T>
std::optional<T> optional(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json* value = detail::find(object, key);
    if (!value || value->is_null()) return std::nullopt;
    return detail::read<T>(*value, key);
}

// A byte field written as standard Base64; KestruneError when missing, not a string or not valid Base64.
std::string requiredBytes(const nlohmann::json& object, std::string_view key);
// As requiredBytes, but a missing or null field is absent.
std::optional<std::string> optionalBytes(const nlohmann::json& object, std::string_view key);

// Writes `value` under `key` only when it is present: absent optional fields are left out.
template <class T>
void setOptional(nlohmann::json& out, std::string_view key, const std::optional<T>& value) {
    if (value) out[std::string(key)] = *value;
}

// An enumeration read from its raw value text through `fromRaw` (the enumeration's own exact
// match); KestruneError when the value is not a string or names no case. For enum from_json's:
//     void from_json(const nlohmann::json& in, Risk& risk) { risk = JsonFields::rawValue(in, riskFromRaw); }
template <class E>
E rawValue(const nlohmann::json& in, std::optional<E> (*fromRaw)(std::string_view)) {
    if (!in.is_string()) throw notText();
    const auto& text = in.get_ref<const std::string&>();
    const std::optional<E> found = fromRaw(text);
    if (!found) throw unknownText(text);
    return *found;
}

// The record read from a JSON object through its from_json, or a text, number or Boolean read by
// the rule of a field of its type (an element of a list of plain values); every failure, a value of
// another JSON type included, is a KestruneError.
template <class T>
T decode(const nlohmann::json& value) {
    if constexpr (std::is_same_v<T, std::string> || std::is_arithmetic_v<T>) {
        return detail::read<T>(value, "list");
    } else {
        if (!value.is_object()) throw notAnObject();
        try {
            return value.get<T>();
        } catch (const nlohmann::json::exception&) {
            throw unreadable();
        }
    }
}

// The records of a JSON array, each read as decode() reads one; KestruneError when the value is
// not an array or any one element does not decode (one bad record spoils the list).
template <class T>
std::vector<T> decodeList(const nlohmann::json& value) {
    if (!value.is_array()) throw mistyped("list");
    std::vector<T> list;
    list.reserve(value.size());
    for (const auto& element : value) list.push_back(decode<T>(element));
    return list;
}

// The records of a stored list as JsonFile found it: none for a missing file; a value that is not
// a list of T reads as none too and marks `found` unreadable, so that the next write keeps the
// file aside instead of replacing it.
template <class T>
std::vector<T> storedList(JsonFile::Contents& found) {
    if (!found.value) return {};
    try {
        return decodeList<T>(*found.value);
    } catch (const KestruneError&) {
        found.unreadable = true;
        return {};
    }
}

}  // namespace kestrune::JsonFields
