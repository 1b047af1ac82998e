#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kestrune {

// One released build in the history "releases.jsonl", which holds at most one record per id.
struct ReleaseRecord {
    std::string id;
    std::string version;
    std::int64_t buildNumber = 0;
    std::string channel;
    std::string releasedAt;
    std::string gitCommit;
    std::vector<std::string> changes;
    std::vector<std::string> fixes;
    std::vector<std::string> knownIssues;
    std::string minimumMacOSVersion;
    std::int64_t procedureSchemaVersion = 0;
    std::int64_t skillSchemaVersion = 0;

    bool operator==(const ReleaseRecord&) const = default;

    // Adds the record as one compact JSON line to "releases.jsonl" in `directory` (both created
    // when missing) unless a whole line that decodes already holds the same id; callers in every
    // process take turns on the history's lock file for the test and the append. The file is only
    // ever appended to. Throws KestruneError when the folder cannot be created, the history is
    // there but cannot be read, or the line cannot be written (no part of it is left then).
    static void append(const ReleaseRecord& record, const std::filesystem::path& directory);
};

// All twelve keys are written and required when reading (KestruneError otherwise).
void to_json(nlohmann::json& out, const ReleaseRecord& value);
void from_json(const nlohmann::json& in, ReleaseRecord& value);

}  // namespace kestrune
