#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

// The process environment, read at each call.
namespace kestrune::Environment {

// The variable's value exactly as set (the empty text included), or none when it is not set.
std::optional<std::string> get(const std::string& name);
std::map<std::string, std::string> snapshot();
// The variable's value in a snapshot of the environment, or the empty text when it is not set.
std::string value(const std::map<std::string, std::string>& environment, const std::string& name);
// A peer's base address from a snapshot of the environment: the variable when it is set and not
// empty (so a test or a relay can stand in for the peer), else the build's setting; without a
// trailing "/".
std::string address(const std::map<std::string, std::string>& environment, const std::string& name, std::string_view builtIn);

}  // namespace kestrune::Environment
