#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/model/json_fields.h"
#include "platform/kestrune_error.h"

// The JSON through which payload records (plan and undo payloads, workflow payloads, the script
// trail, the plugin bridge file) are written and read. The output is fixed so that equal records
// give equal bytes: compact, keys sorted, byte fields as standard Base64 (each record's own
// to_json writes them so).
namespace kestrune::JSONBox {

// The encoded JSON text of a JSON value; KestruneError when it holds a number that is not
// finite, which has no JSON form.
std::string encodeJson(const nlohmann::json& value);
// The JSON value of the bytes; KestruneError when they are not one well-formed JSON value.
nlohmann::json decodeJson(std::string_view bytes);

// Any record with a to_json; KestruneError when a value has no JSON form.
template <class T>
std::string encode(const T& record) {
    return encodeJson(nlohmann::json(record));
}

// As encode, but the empty text for a record with no JSON form: for the payload of a change that
// stands whether or not its record can be written (its undo then only answers that it can't).
template <class T>
std::string encodeOrEmpty(const T& record) {
    try {
        return encode(record);
    } catch (const KestruneError&) {
        return {};
    }
}

// A record with a from_json; KestruneError on bytes that are not JSON, a missing or mistyped
// field, an unknown enumeration value or bad Base64. Never returns a partly read record.
template <class T>
T decode(std::string_view bytes) {
    return JsonFields::decode<T>(decodeJson(bytes));
}

// As decode, but none for bytes that are not the record: for a payload whose caller words the
// refusal itself ("The plan is unreadable.").
template <class T>
std::optional<T> decodeOrNone(std::string_view bytes) {
    try {
        return decode<T>(bytes);
    } catch (const KestruneError&) {
        return std::nullopt;
    }
}

}  // namespace kestrune::JSONBox
