#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/learning/learning_records.h"

namespace kestrune {
class LocalCalendar;
}

// The parts of the learning report, each computed from lists it is given.
namespace kestrune::LearningEngine {

// Which traces count as done: the report passes the accepted rule.
using Acceptance = bool (*)(const ExecutionTrace& trace);

// "No tasks in this class yet." for no traces, else "{accepted} of {count}".
std::string rate(const std::vector<ExecutionTrace>& traces, Acceptance accepted);
// "{accepted} of {count}, {time}, {calls}": the span of the median latency of the accepted traces
// ("none accepted" without one) and the median model calls of all of them (0 for no traces).
std::string cohort(const std::vector<ExecutionTrace>& traces, Acceptance accepted);
// "999 ms" below a second, "1.5 s" from a second on, written in the C locale whatever the process
// locale; a negative figure, which only a damaged file holds, is written as "-5 ms".
std::string span(std::int64_t milliseconds);
// "{time}, {calls}": the span of the median latency of all the traces ("none accepted" for none)
// and their median model calls.
std::string pace(const std::vector<ExecutionTrace>& traces);
// The "Last 30 days" section as of `now`: the user's own requests in the window, how many were
// accepted, on how many later days they came back, and how repeats of an accepted kind of task
// compare with its first run. `stamps` (seconds since 1970, 0 when unknown) and `invented` hold at
// least one entry per trace.
std::string recentUse(const std::vector<ExecutionTrace>& traces, const std::vector<double>& stamps, const std::vector<bool>& invented,
                      std::chrono::system_clock::time_point now, const LocalCalendar& calendar);

}  // namespace kestrune::LearningEngine
