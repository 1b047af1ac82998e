#pragma once

#include <functional>
#include <string_view>

#include "core/planning/tool_loop/learning.h"

namespace kestrune {
class Clock;
}

// The one door through which a finished task enters the learning memory: every file the engine,
// work memory and the relation ledger learn from grows here, under the engine's lock.
namespace kestrune::LearningEngine {

// What a study looks at outside the learning files. None of them may call the learning engine:
// the interface test runs under its lock.
struct Surroundings {
    std::function<bool(std::string_view bundleID)> dictionary;  // whether the application has a scripting dictionary
    std::function<bool()> trusted;                              // whether this process is trusted for Accessibility; never asks
    Learning::InterfaceTest interfaceAvailable;                 // whether a way of working is open in an application now
    Clock& clock;                                               // when the task ended
};

// Stores the finished task: its trace, with its difficulty class, time and invented flag in the
// lists kept parallel to the traces; its timings when it has them, under the study's pace word and
// model calls; the application's genome the first time it is studied; for a passed task the
// success rule, work memory's record and the cheapest intent kept for the objective, for a failed
// one the failure rule, and for any other verification neither; and for every task the
// operation's remembered procedure and the task's relation. A bundle identifier blank once
// trimmed, or no learning folder, reads and writes nothing; traces that cannot be written stop the
// study before anything else is. Never throws.
void study(const FinishedTask& task, const Learning::Folder& directory, const Surroundings& surroundings);

}  // namespace kestrune::LearningEngine
