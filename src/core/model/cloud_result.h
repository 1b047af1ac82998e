#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace kestrune {

// The result of one tool call that the client ran, sent back with the next round.
struct CloudResult {
    std::string name;
    std::string result;                             // the tool-result text block
    std::optional<std::string> image;               // Base64 JPEG; the key is left out when absent
    bool operator==(const CloudResult&) const = default;
};

void to_json(nlohmann::json& out, const CloudResult& value);
void from_json(const nlohmann::json& in, CloudResult& value);  // KestruneError on a missing or mistyped field

}  // namespace kestrune
