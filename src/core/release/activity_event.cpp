/*
 * Converts an activity event to and from a JSON object of four text fields and appends events to a
 * log file.
 */
#include "core/release/activity_event.h"

#include <nlohmann/json.hpp>

#include "core/model/json_fields.h"
#include "core/release/release_files_internal.h"

namespace kestrune {

void ActivityEvent::write(const ActivityEvent& event, const std::filesystem::path& directory) {
    ReleaseFiles::appendQuietly(directory / "activity.jsonl", event);
}

void to_json(nlohmann::json& out, const ActivityEvent& value) {
    out = {
        {"executionID", value.executionID},
        {"accountID", value.accountID},
        {"name", value.name},
        {"verification", value.verification},
    };
}

// Fields are filled one by one, so a throw leaves the earlier ones overwritten: without "name",
// executionID and accountID already hold the new values.
void from_json(const nlohmann::json& in, ActivityEvent& value) {
    value.executionID = JsonFields::required<std::string>(in, "executionID");
    value.accountID = JsonFields::required<std::string>(in, "accountID");
    value.name = JsonFields::required<std::string>(in, "name");
    value.verification = JsonFields::required<std::string>(in, "verification");
}

}  // namespace kestrune
