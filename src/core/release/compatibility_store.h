#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/release/host_snapshot.h"
#include "core/release/procedure_compatibility.h"

namespace kestrune {
class InstalledApplications;
class OperatingSystem;
}

// The last seen identity of every application ("hosts.json") and how well every stored procedure
// is known to work ("compatibility.json"), both in the folder each call is given. Each file is
// read, changed and replaced atomically under its lock file, which every thread and process takes
// in turn, so concurrent writers in this process or another lose no change. A missing file reads as empty; one
// that does not decode reads as empty and is moved aside before the next save; one that cannot be
// read at the moment is left as it is and the change is dropped. Nothing here throws: a failed
// save is ignored and the answer stands.
namespace kestrune::CompatibilityStore {

inline constexpr std::string_view verified = "VERIFIED";
inline constexpr std::string_view likely = "LIKELY_COMPATIBLE";
inline constexpr std::string_view needsValidation = "NEEDS_VALIDATION";
inline constexpr std::string_view incompatible = "INCOMPATIBLE";  // callers do not run such a procedure

// How a snapshot compares with the stored one of its application.
struct Observation {
    enum class Kind { changed, first, same };
    Kind kind = Kind::same;
    std::string previous, current;  // only for `changed`: the versions, or "adapter N" when only the adapter moved
    bool operator==(const Observation&) const = default;
};

// The installed application's identity now; version and build are empty when it cannot be found.
// Touches no file.
HostSnapshot snapshot(InstalledApplications& applications, OperatingSystem& system, std::string_view bundleID, std::string_view name,
                      std::string_view kestruneVersion);
// Compares the snapshot with "hosts.json" and stores it in its application's place (appended when
// first seen). A change of version, build or adapter version first sends the application's
// procedures back to validation.
Observation observe(const HostSnapshot& snapshot, const std::filesystem::path& directory);
// Every procedure of the application that is not "INCOMPATIBLE" becomes "NEEDS_VALIDATION"; the
// file is written even when nothing changed.
void markNeedsValidation(std::string_view bundleID, const std::filesystem::path& directory);
// The state of the first record of the procedure; none when it has no record.
std::optional<std::string> state(std::string_view procedureID, const std::filesystem::path& directory);
// Records one run: a pass makes the procedure "VERIFIED" and counts it; a failure makes any
// procedure that is not "VERIFIED" "INCOMPATIBLE".
void record(std::string_view procedureID, std::string_view bundleID, std::string_view appVersion, std::int64_t adapterVersion, bool passed,
            const std::filesystem::path& directory);
// Creates a "VERIFIED" record for a procedure that has none; a procedure with a record is left
// alone and nothing is written.
void note(std::string_view procedureID, std::string_view bundleID, std::string_view appVersion, std::int64_t adapterVersion,
          const std::filesystem::path& directory);
// The records of "compatibility.json" in creation order; empty when it is missing or unreadable.
std::vector<ProcedureCompatibility> load(const std::filesystem::path& directory);

}  // namespace kestrune::CompatibilityStore
