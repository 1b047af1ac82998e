#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kestrune::JsonText {

// Compact JSON; objects come out with sorted keys. Never throws: bytes that are not UTF-8 inside
// strings are replaced by U+FFFD.
std::string dump(const nlohmann::json& value);
// The same for a value whose objects keep their keys in the order they were inserted.
std::string dumpOrdered(const nlohmann::ordered_json& value);
// Appends dump(value) to `out`, written there directly.
void append(std::string& out, const nlohmann::json& value);
// Appends dump() of a JSON string holding these bytes, quotes included, without copying them into
// a JSON value first (unless they are not UTF-8, which dump replaces).
void appendQuoted(std::string& out, std::string_view text);
// The size of dump(value), counted without writing it, so a large text is only scanned.
std::size_t dumpedSize(const nlohmann::json& value);
// The size of dump() of a JSON string holding these bytes, quotes included.
std::size_t quotedSize(std::string_view text);
// None for anything that is not one well-formed JSON value.
std::optional<nlohmann::json> parse(std::string_view text);

// What a lenient read asks of a value.
enum class Shape {
    object,
    arrayOfObjects,  // an array whose every element is an object; the empty array too
};
bool hasShape(const nlohmann::json& value, Shape shape);
// `text` as one well-formed JSON value of `shape`, or the empty value of that shape ({} or []) for
// anything else: for input where one odd value must read as nothing rather than end the work.
// Never throws.
nlohmann::json lenient(std::string_view text, Shape shape);

}  // namespace kestrune::JsonText
