#pragma once

#include <map>
#include <optional>
#include <string>

// The process environment, read at each call.
namespace kestrune::Environment {

// The variable's value exactly as set (the empty text included), or none when it is not set.
std::optional<std::string> get(const std::string& name);
// The variable's value, or the empty text when it is not set.
std::string value(const std::string& name);
std::map<std::string, std::string> snapshot();

}  // namespace kestrune::Environment
