#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/host_context.h"
#include "core/runtime/task_pace.h"

namespace kestrune {

// One finished task as the learning engine studies it: what ran, how it went and what it cost.
struct FinishedTask {
    std::string operation;                          // the operation class ("STYLE", "CHANGE")
    HostContext context;                            // the front application when the request came
    std::vector<std::string> tools;                 // what ran, in order, repeats kept ("compiled" for a local run)
    std::chrono::system_clock::time_point started;
    std::string verification;                       // "passed", "failed" or "unknown"
    std::int64_t modelCalls = 0;
    std::int64_t replans = 0;
    std::string difficulty;                         // "P0" to "P6"
    bool invented = true;                           // not one of the bench's own requests
    std::chrono::system_clock::time_point at;       // the task's time stamp
    std::string intent;                             // the compiled intent's text
    std::string objective;                          // the compiled intent's objective
    std::int64_t steps = 0;                         // the compiled intent's size
    std::string pace;                               // the road for the timing record: "compiled", "novel" or "adapted"
    std::optional<TaskPace> timed;                  // none when no timings were taken
    bool operator==(const FinishedTask&) const = default;
};

// What planning and the session ask of learning and memory: the learning engine (what finished
// tasks taught, per application and operation class), the difficulty bench and the compatibility
// lab. Learning sits above planning, so planning declares the questions here and the learning
// area answers them; the session wires the real one in and tests a recording fake.
//
// Nothing here throws or reports an error: missing or unreadable learning files read as knowing
// nothing, and a write that fails leaves the old files as they were. An empty or blank bundle
// identifier knows nothing and records nothing.
class Learning {
public:
    // The folder of the learning files; none means the learning engine's own folder (the
    // assistant's folder).
    using Folder = std::optional<std::filesystem::path>;
    // Whether a way of working (a rung such as "scripting") is open in an application now.
    using InterfaceTest = std::function<bool(std::string_view bundleID, std::string_view rung)>;

    virtual ~Learning() = default;

    // Whether the request reads as a correction of the last action.
    virtual bool looksLikeCorrection(std::string_view request) = 0;
    // Adds a user correction to the application's known issues.
    virtual void noteCorrection(std::string_view bundleID, const Folder& directory) = 0;
    // How well the operation is known in the application: "none", "candidate", "tested",
    // "verified" or "trusted".
    virtual std::string stage(std::string_view bundleID, std::string_view operation, const Folder& directory) = 0;
    // Records that the user undid the application's last task.
    virtual void noteUndo(std::string_view bundleID, const Folder& directory) = 0;
    // The rung through which the operation already succeeded in the application and that no
    // discarded candidate uses; none when there is none.
    virtual std::optional<std::string> familiar(std::string_view bundleID, std::string_view operation, const Folder& directory) = 0;
    // A hint from learned memory, lines beginning "Fast path: ", "Known pattern: " or "A previous ";
    // none when nothing is known.
    virtual std::optional<std::string> brief(std::string_view bundleID, std::string_view operation, const Folder& directory) = 0;
    // Whether the application and operation have a promoted candidate.
    virtual bool promoted(std::string_view bundleID, std::string_view operation, const Folder& directory) = 0;
    // Whether any task of the application was ever studied.
    virtual bool encountered(std::string_view bundleID, const Folder& directory) = 0;
    // The intent text of the cheapest kept intent that passed for the application and objective;
    // none when there is none.
    virtual std::optional<std::string> winning(std::string_view bundleID, std::string_view objective, const Folder& directory) = 0;
    // Records one finished task. An empty test means the engine's own test of the application.
    virtual void study(const FinishedTask& task, const Folder& directory, const InterfaceTest& interfaceAvailable) = 0;

    // The difficulty bench, all pure.
    // Whether the lower-cased request holds one of the vague requests the bench knows.
    virtual bool ambiguous(std::string_view request) = 0;
    // Whether the request names more than one application the bench knows, or a folder, a
    // presentation and an export together.
    virtual bool crosses(std::string_view request) = 0;
    // Whether the request is one of the bench's or the compatibility lab's own task requests.
    virtual bool authored(std::string_view request) = 0;
    // Whether the request holds a compound-work word ("prepare", "reconcile", …).
    virtual bool compound(std::string_view request) = 0;
    // The difficulty class of a request, "P0" to "P6", from its words, the application and what
    // the engine knows of the task.
    virtual std::string classify(std::string_view prompt, std::string_view appName, std::string_view bundleID, bool familiar,
                                 bool promoted, bool encountered) = 0;

    // The compatibility lab: whether the application is one of its surveyed applications (letter
    // case ignored).
    virtual bool knows(std::string_view bundleID) = 0;
};

}  // namespace kestrune
