#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/cloud_reply.h"
#include "core/model/cloud_result.h"
#include "core/model/host_context.h"
#include "core/model/permission_mode.h"
#include "core/model/turn.h"
#include "core/planning/tool_loop/collaboration.h"
#include "core/planning/tool_loop/run_callbacks.h"
#include "core/planning/tool_loop/task_settling.h"
#include "core/planning/tool_loop/tool_gate.h"
#include "core/planning/tool_loop/tool_run.h"
#include "core/release/release_trace.h"
#include "platform/cancellation.h"

namespace kestrune {

class CloudClient;
class Learning;
class Notifier;

// The model tool loop: a request no procedure or compiled plan could carry out goes to the model
// through the service's task rounds, one reply after another, each tool call of a reply passing the
// same fixed sequence (short answers, gate, checkpoint, permission, tools, result filters), until
// the model stops, a call ends the run, the user declines, the rounds run out or the service fails.
namespace ModelPlanner {

// Everything a run reaches besides the cloud client, owned by the caller; it must outlive the run.
struct LoopServices {
    const ToolServices& tools;              // scripts, the browser page and the bridge
    Learning& learning;                     // the note's readings and the settling of a finished run
    const ReleaseTrace::Sources& sources;   // the settlement's records; its clock times the run
    Notifier& notifier;                     // asks the desktop application to help load the extension
    std::filesystem::path dataFolder;       // the assistant's own files: the event log a settled run joins
};

// What stays fixed for one run: the user's choices, the callbacks and the services.
struct LoopControls {
    CloudClient& cloud;
    PermissionMode mode = PermissionMode::autoSafe;
    bool checkpoints = true;       // take a checkpoint before the first change script
    bool localOnly = false;        // file contents and screen images stay on this Mac
    HostContext entry;             // the front application at request time
    Observe observe;               // a fresh look at the front application; empty: always `entry`
    Permit permit;
    Handoff handoff;
    Progress progress;
    CancelFlag cancel;
    const LoopServices& services;
};

// One run as it stands between two calls. `record` holds what the settlement reads: its context is
// the current one, its `verified` the verification mark, its `familiar` the learned route, its
// `tools` the names handed to the tools, its pace the timings and counts.
struct LoopRun {
    RunRecord record;
    RunState state;                 // trail, verified, changed and excuses, shared with the tools
    Grants grants;                  // what the user allowed during this run
    bool pathKnown = false;         // the note already carries the scripting path
    bool lookedUp = false;          // the model looked the command up in this application
    bool noDictionary = false;      // fixed when the run is prepared
    bool readOnly = false;          // fixed when the run is prepared
    std::string taskID;             // the latest reply's
    bool frontChanged = false;      // this round: a script brought another application to the front
};

// One tool call of a round: its result to send back, or the turn that ends the run (its ending
// already carried out: task finished, checkpoint restored, run settled as the ending says).
// Fails only with Cancelled, checked before the call.
struct CallOutcome {
    std::optional<CloudResult> result;
    std::optional<Turn> ending;
};
CallOutcome handle(const CloudCall& call, LoopRun& run, const LoopControls& controls);

// The loop from the task's first reply on: handles reply after reply, sending each round's results,
// until an ending answers its turn. A round carries out the first 32 calls of a reply and answers
// each further one as a failed step without running it. The reply to the 40th round of results is
// not read. Fails with
// Cancelled (after a reply or before a call) or with the cloud client's KestruneError from resume;
// either way nothing is restored, finished or settled.
Turn proceed(CloudReply reply, LoopRun& run, const LoopControls& controls);

// One whole run of the request in its front application: reads the first page when a browser is
// in front, prepares the note and opens the task, then goes round after round until an ending
// answers its turn. A page that could not be started (the extension declined) answers its turn
// before any request reaches the service. The request's model, vendor and ChatGPT token go to the
// service unchanged, empty or not. Fails with Cancelled or with the cloud client's KestruneError
// from opening the task or a later round; then nothing is restored, finished or settled.
Turn collaborate(const Collaboration& request, CloudClient& cloud, const Observe& observe, const Permit& permit, const Handoff& handoff,
                 const Progress& progress, const CancelFlag& cancel, const LoopServices& services);

}  // namespace ModelPlanner
}  // namespace kestrune
