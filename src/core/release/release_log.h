#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/release/release_event.h"

namespace kestrune {
class LocalCalendar;
}

// The assistant's event log "events.jsonl" in the folder it is given, and the texts the desktop
// application shows of it. Nothing here throws or reports a failure.
namespace kestrune::ReleaseLog {

// Adds one compact JSON line, creating the folder and the file when missing. The log is best
// effort: a failure loses this event, leaves no part of its line and never replaces the file.
void append(const ReleaseEvent& event, const std::filesystem::path& directory);
// Every line that decodes, in file order; a missing or unreadable file gives none, and a line
// that is malformed or lacks a key is skipped, as is a last line without its line feed.
std::vector<ReleaseEvent> load(const std::filesystem::path& directory);
// Deletes "events.jsonl" and then "activity.jsonl"; missing files and failures are ignored.
void clearActivity(const std::filesystem::path& directory);
// The events under "TODAY", "YESTERDAY" and "EARLIER" as `calendar` places them relative to `now`,
// each entry its "HH:mm" time in the calendar's zone, label and detail; the empty text for no
// events. A timestamp that does not read goes under "EARLIER" without a time.
std::string activity(const std::vector<ReleaseEvent>& events, std::chrono::system_clock::time_point now,
                     const LocalCalendar& calendar);
// The developer rows of one event for a support report: up to ten lines with labels padded to 15
// characters; the "Error" row only when the event has an error class.
std::string developerText(const ReleaseEvent& event);

}  // namespace kestrune::ReleaseLog
