#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace kestrune {

// One line of the activity log "activity.jsonl", written at the desktop application's request.
struct ActivityEvent {
    std::string executionID;
    std::string accountID;
    std::string name;
    std::string verification;

    bool operator==(const ActivityEvent&) const = default;

    // Appends one compact JSON line to "activity.jsonl" in `directory`, creating both when missing.
    // Best effort: a failure loses the line, and an existing file is never replaced or truncated.
    static void write(const ActivityEvent& event, const std::filesystem::path& directory);
};

// Every key is written and required when reading (KestruneError otherwise).
void to_json(nlohmann::json& out, const ActivityEvent& value);
void from_json(const nlohmann::json& in, ActivityEvent& value);

}  // namespace kestrune
