#pragma once

#include "core/model/cloud_result.h"
#include "core/model/host_context.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// How the routes read the keys of a request body. A key that is missing or holds another type
// gives the reader's default, so a route never fails on the shape of its body; a body that is not
// an object reads as an empty one.
namespace kestrune::BodyReaders {

// A JSON string; else the empty text.
std::string text(const nlohmann::json& body, std::string_view key);
// A JSON string that is not empty; else `fallback`.
std::string text(const nlohmann::json& body, std::string_view key, std::string_view fallback);
// A number's integer part (toward zero; true is 1, false 0) or a string holding a decimal integer
// with an optional sign; else, and for a value beyond the 64-bit range, 0.
std::int64_t integer(const nlohmann::json& body, std::string_view key);
// A JSON boolean; else false.
bool boolean(const nlohmann::json& body, std::string_view key);
// An array whose elements are all strings; else the empty list.
std::vector<std::string> textList(const nlohmann::json& body, std::string_view key);
// A JSON object; else the empty object.
nlohmann::json object(const nlohmann::json& body, std::string_view key);

// The host context of a task from its "context" object: "this application" for a missing or
// empty application name, the kind derived from the application when "kind" names none, optional
// fields absent when missing or mistyped, and a glyph count only from a number within range.
HostContext host(const nlohmann::json& context);
// The tool results under "results": one per object of the array, none at all when the value is
// not an array of objects; "image" is absent unless it is a string.
std::vector<CloudResult> results(const nlohmann::json& body);

}  // namespace kestrune::BodyReaders
