#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace kestrune {
class Clock;
class InstalledApplications;
class OperatingSystem;
struct HostContext;
}

// Ties the host and compatibility records to the event log: a first sighting or a change of an
// application, and every procedure execution, leave one line in "events.jsonl". Nothing here
// throws or reports a failure.
namespace kestrune::ReleaseTrace {

// What a trace reads besides its files: the installed applications, the system's version and the time.
struct Sources {
    InstalledApplications& applications;
    OperatingSystem& system;
    Clock& clock;
};

// Snapshots the context's application and stores it; logs "application_detected" when it is new
// and "application_changed" when its version, build or adapter changed. An application whose
// version cannot be read leaves no trace at all.
void host(const HostContext& context, const std::filesystem::path& directory, const Sources& sources);
// Records a run of a stored procedure (only for a procedure id and a result of exactly "passed" or
// "failed") and logs a "procedure_execution" event, whose result reads "verified" for a pass.
void execution(const std::filesystem::path& directory, std::string_view procedureID, std::string_view intentID, std::string_view bundleID,
               std::string_view appName, std::string_view result, std::int64_t durationMs, bool modelCalled, const Sources& sources);

}  // namespace kestrune::ReleaseTrace
