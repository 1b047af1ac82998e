#include "core/release/version_intelligence.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/model/json_fields.h"
#include "core/release/release_files_internal.h"

namespace kestrune {

void VersionIntelligence::to_json(nlohmann::json& out, const Record& value) {
    out = {{"bundleID", value.bundleID}, {"version", value.version}, {"validation", value.validation}};
}

void VersionIntelligence::from_json(const nlohmann::json& in, Record& value) {
    value.bundleID = JsonFields::required<std::string>(in, "bundleID");
    value.version = JsonFields::required<std::string>(in, "version");
    value.validation = JsonFields::required<std::string>(in, "validation");
}

VersionIntelligence::Record VersionIntelligence::note(std::string_view bundleID, std::string_view version,
                                                      const std::filesystem::path& directory) {
    // What a file that cannot be read now leaves as the answer: the application as first seen.
    Record answer{std::string(bundleID), std::string(version), "ready"};
    // The file's lock file keeps every other thread and process out of the read-change-write.
    ReleaseFiles::updateArray<Record>(directory / "versions.json", [&](std::vector<Record>& records) {
        auto found = std::find_if(records.begin(), records.end(), [&](const Record& record) { return record.bundleID == bundleID; });
        if (found == records.end()) {
            records.push_back(answer);
            return true;
        }
        if (found->version != version) {
            found->version = version;
            found->validation = "NEEDS_VALIDATION";
        }
        answer = *found;
        return true;
    });
    return answer;
}

}  // namespace kestrune
