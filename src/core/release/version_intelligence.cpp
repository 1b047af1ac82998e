#include "core/release/version_intelligence.h"

#include <algorithm>
#include <mutex>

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
    // Guards every read-change-write of versions.json in this process.
    static std::mutex lock;
    const auto file = directory / "versions.json";
    std::lock_guard guard(lock);
    auto stored = ReleaseFiles::readArray<Record>(file);
    auto& records = stored.records;
    auto found = std::find_if(records.begin(), records.end(), [&](const Record& record) { return record.bundleID == bundleID; });
    if (found == records.end()) {
        records.push_back({std::string(bundleID), std::string(version), "ready"});
        found = records.end() - 1;
    } else if (found->version != version) {
        found->version = version;
        found->validation = "NEEDS_VALIDATION";
    }
    const Record answer = *found;
    ReleaseFiles::writeArray(file, records, stored.unreadable);
    return answer;
}

}  // namespace kestrune
