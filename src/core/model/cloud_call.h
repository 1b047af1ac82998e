#pragma once

#include <map>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace kestrune {

// One tool call that the model asked for in a task round.
struct CloudCall {
    std::string name;
    std::map<std::string, std::string> arguments;   // every value as text
    bool operator==(const CloudCall&) const = default;
};

void to_json(nlohmann::json& out, const CloudCall& value);
// KestruneError on a missing or mistyped field, an argument value that is not a string included.
void from_json(const nlohmann::json& in, CloudCall& value);

}  // namespace kestrune
