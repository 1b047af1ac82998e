#pragma once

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
// None for anything that is not one well-formed JSON value.
std::optional<nlohmann::json> parse(std::string_view text);

}  // namespace kestrune::JsonText
