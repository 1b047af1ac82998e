#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kestrune {

class Clock;
struct ApplicationHosts;
struct HostContext;

// One remembered route: how often a kind of operation succeeded in an application through one
// way of acting, and how much that is trusted.
struct ExperienceRecord {
    std::string operation;  // the operation class, such as "STYLE"
    std::string bundleID;   // trimmed
    std::string appName;    // the application's name at the last success
    std::string rung;       // "compiled", "scripting", "accessibility", "file" or "discover"
    std::string outcome;    // always "success"
    std::int64_t seen = 0;  // successful tasks that took this route
    std::string trust;      // "experimental", "observed" or "validated"
    std::int64_t latencyMs = 0;  // duration of the latest such task
    bool operator==(const ExperienceRecord&) const = default;
};

// JSON form: the eight fields under their names, all required. KestruneError on a missing or
// mistyped field.
void to_json(nlohmann::json& out, const ExperienceRecord& value);
void from_json(const nlohmann::json& in, ExperienceRecord& value);

}  // namespace kestrune

// What the assistant remembers about the kinds of work it has done in each application, kept in
// experience.json in the work-memory folder (the folder given, else the assistant's folder). Every
// change is made under the file's lock file, which every thread and process of the assistant takes
// in turn, and replaces the file whole. Nothing here throws: a missing or undecodable file reads as no records,
// and a failed write leaves the old file as it was.
namespace kestrune::WorkMemory {

using Folder = std::optional<std::filesystem::path>;

// The operation class of a request: a capitalised word such as "STYLE" or "RENAME" naming the kind
// of change it asks for, "CHANGE" when no keyword fits. Pure; never throws.
std::string operation(std::string_view request);

// "experimental" below 3 successes, "observed" from 3 to 5, "validated" from 6.
std::string trust(std::int64_t seen);
// The route a task took, from the tools it used: "compiled", "scripting" (a script ran),
// "accessibility" (controls were pressed or typed in), "file", else "discover".
std::string rung(const std::vector<std::string>& tools);

// The records of experience.json in the folder, in the order they were first recorded.
std::vector<ExperienceRecord> load(const std::filesystem::path& directory);
// Counts one more success of the route the tools took for the operation in the context's
// application, with the time from `started` to now as its latency. A blank bundle identifier or
// an empty tool list records nothing; a file that does not decode is set aside before the save,
// and one that cannot be read at the moment is left as it is while this success goes unrecorded.
void record(std::string_view operation, const HostContext& context, const std::vector<std::string>& tools,
            std::chrono::system_clock::time_point started, const Folder& directory, Clock& clock);
// The briefing line for the oldest route recorded for the operation in the application ("Known
// pattern: …"), or none when there is none or the bundle identifier is blank.
std::optional<std::string> recall(std::string_view bundleID, std::string_view operation, const Folder& directory);

}  // namespace kestrune::WorkMemory

// The ways of acting that the front application offers, as a short text for the model.
namespace kestrune::CapabilityMap {

// Eight lines: the application's name ("this application" when blank), whether it has a scripting
// dictionary, whether Accessibility (and with it menus and keyboard) is trusted, whether the open
// document is on disk, and the clipboard and vision. Never throws.
std::string describe(const HostContext& context, const ApplicationHosts& hosts);

}  // namespace kestrune::CapabilityMap
