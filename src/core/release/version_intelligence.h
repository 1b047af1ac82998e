#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

// The last version seen of every application, in "versions.json", and whether a change of version
// calls for validation.
namespace kestrune::VersionIntelligence {

struct Record {
    std::string bundleID;    // the key of the record
    std::string version;     // the last version seen
    std::string validation;  // "ready" when first seen at this version, "NEEDS_VALIDATION" once it changed

    bool operator==(const Record&) const = default;
};

// Every key is written and required when reading (KestruneError otherwise).
void to_json(nlohmann::json& out, const Record& value);
void from_json(const nlohmann::json& in, Record& value);

// Records the version seen now (the empty text is a version like any other) and answers the
// application's record as it now stands. The file is read, changed and replaced under the file's
// lock file, which every thread and process takes in turn, so concurrent calls lose no change; a
// failed save is not reported, and the answer is then the record as it would have been stored. A
// file that cannot be read at the moment is left as it is, and the answer is the record of a first
// sighting. Never throws.
Record note(std::string_view bundleID, std::string_view version, const std::filesystem::path& directory);

}  // namespace kestrune::VersionIntelligence
