#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime/task_pace.h"

namespace kestrune {
class Clock;
}

// The timing rules every road shares: how a phase is measured, when a task may skip work, and how
// the paces kept in "paces.json" are reported.
namespace kestrune::FastPath {

// Whole milliseconds from `start` to the clock's now, truncated; 0 for a start in the future.
std::int64_t milliseconds(std::chrono::system_clock::time_point start, Clock& clock);
// Whether to read a layout sketch before the model's first call: never for a learned task or one
// with page controls, always without a script, else when the request names a layout word.
bool wantsLayout(bool learned, bool hasScript, bool hasControls, std::string_view prompt);
// Whether a learned task may finish right after a change that worked.
bool finishAfterChange(bool learned, bool mutated, bool failed);
// "not run" for a negative value, "999 ms" below a second, "1.5 s" from a second on.
std::string span(std::int64_t milliseconds);
// The pace's kind, its four phases and its three counts, one per line.
std::string waterfall(const TaskPace& pace);
// The span of the median total of the paces of exactly this kind (the upper middle for an even
// count), or "No <kind> task yet.".
std::string pace(const std::vector<TaskPace>& paces, std::string_view kind);
// The fourteen-line pace report of the folder's "paces.json". Never throws.
std::string report(const std::filesystem::path& directory);

}  // namespace kestrune::FastPath
