#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/host_context.h"
#include "core/model/turn.h"
#include "core/planning/tool_loop/intent_compiler.h"
#include "core/release/release_trace.h"
#include "core/runtime/task_pace.h"
#include "core/runtime/trail.h"

namespace kestrune {

class Learning;

// How a run of the model tool loop ends: the closing turn when the model says it is done, and the
// settling of every finished run (its verdict, difficulty and route handed to learning, and one
// line in the event log).
namespace ModelPlanner {

// What the loop kept of one run for its settling; the loop fills it as it goes.
struct RunRecord {
    std::string prompt;
    std::string operation;                   // the request's operation class
    IntentIR intent;                         // the compiled intent
    HostContext context;                     // the live context at the end of the run
    std::vector<std::string> tools;          // names of the tool calls that passed the gate
    std::chrono::system_clock::time_point started;
    bool verified = false;                   // the loop saw the change land
    std::optional<std::string> familiar;     // learning's familiar route when the run began
    std::int64_t modelCalls = 0;
    std::int64_t replans = 0;
    TaskPace pace;                           // its kind is set when the run is settled
};

// One line for a summary: `empty` for a blank one ("Done." for a run), else its first line ending
// in "." when it has at most 80 characters, or its first 79 characters and "…".
std::string headline(std::string_view summary, std::string_view empty = "Done.");

// The turn that closes a run the model called done: an answer when no script changed anything,
// else a success showing the scripts (cut after 8,000 characters) with an undo record carrying
// the whole trail for the runtime's restore (an empty payload when it cannot be encoded).
Turn finish(std::string_view summary, const Runtime::Trail& trail);

// Hands a finished run to learning and the event log in the data folder, and answers the turn unchanged. Only
// failures and successes are settled: "failed", else "passed" when verified, else "unknown";
// answers and proposals (a "Cancelled." among them) pass untouched. Never throws.
Turn settle(const Turn& turn, const RunRecord& run, Learning& learning, const ReleaseTrace::Sources& sources,
           const std::filesystem::path& dataFolder);

}  // namespace ModelPlanner
}  // namespace kestrune
