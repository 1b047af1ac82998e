#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace kestrune {

// One line of the assistant's event log "events.jsonl": what happened, to which application and
// procedure, in which versions, and how it ended.
struct ReleaseEvent {
    std::string event;             // "procedure_execution", "application_detected", "application_changed", ...
    std::string timestamp;         // ISO-8601 UTC text
    std::string procedureID;       // the stored procedure that ran, or empty
    std::string intentID;          // the planner's intent, or empty
    std::string appID;             // bundle identifier of the application
    std::string appVersion;        // the application's version at the time
    std::int64_t adapterVersion = 0;
    std::string kestruneVersion;   // the assistant's own version
    std::string result;            // outcome or subject of the event
    std::int64_t durationMs = 0;   // 0 when not timed
    bool modelCalled = false;
    std::string errorClass;        // class of failure, or empty

    bool operator==(const ReleaseEvent&) const = default;
};

// Every key is written and every key is required when reading (KestruneError otherwise).
void to_json(nlohmann::json& out, const ReleaseEvent& value);
void from_json(const nlohmann::json& in, ReleaseEvent& value);

}  // namespace kestrune
