#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

// The records the learning engine keeps in its folder, one JSON array file per kind (the remembered
// procedure is planning's `Procedure`, which the procedures store also reads). Each JSON form has
// exactly the field names as keys, written in field order. Reading requires every key with its
// JSON type: a missing key, a null, or a value of another type (a fraction or a Boolean where an
// integer belongs) throws KestruneError; keys a record does not know are ignored.
namespace kestrune {

// One finished task ("traces.json").
struct ExecutionTrace {
    std::string operation;                          // the operation class ("STYLE", "RENAME", "CHANGE")
    std::string application;                        // the front application's name
    std::string bundleID;                           // trimmed of white space and line breaks
    std::string rung;                               // the method that carried it out; "discover" when no tool ran
    std::vector<std::string> actions;               // the tools that ran, in order
    std::vector<std::string> errors;                // ["failed"] when the verification is "failed"
    std::int64_t replans = 0;
    std::string verification;                       // "passed", "failed" or "unknown"; "undone" after the user's undo
    std::int64_t latencyMs = 0;                     // from the task's start to its study, never negative
    std::int64_t modelCalls = 0;
    std::int64_t uiActions = 0;                     // how many actions pressed, typed, clicked or took a screenshot
    bool userUndo = false;                          // set once the user undid the task
    bool operator==(const ExecutionTrace&) const = default;
};

// What is known of one application ("applications.json"), one record per bundle identifier.
struct AppMemory {
    std::string bundleID;
    std::string appName;
    std::vector<std::string> interfaces;            // the rungs that carried a task out, each once, newest first
    std::vector<std::string> knownIssues;           // each once, in the order first met
    bool operator==(const AppMemory&) const = default;
};

// An operation that succeeded in an application through one rung ("tasks.json").
struct TaskMemory {
    std::string operation;
    std::string bundleID;
    std::string approach;                           // the operation's plain description
    std::string rung;
    std::int64_t seen = 0;                          // successes, at least 1
    std::int64_t fastestMs = 0;                     // the smallest latency among them
    bool operator==(const TaskMemory&) const = default;
};

// One failed attempt ("failures.json").
struct FailureMemory {
    std::string operation;
    std::string bundleID;
    std::string method;                             // the rung that failed
    std::string because;                            // "failed"
    std::string better;                             // the method to try instead, or empty
    bool operator==(const FailureMemory&) const = default;
};

// One way of doing one operation in one application ("candidates.json").
struct SkillCandidate {
    std::string operation;
    std::string bundleID;
    std::string appName;
    std::string rung;
    std::string status;                             // "experimental", "promoted" or "discarded"
    std::int64_t seen = 0;                          // the task memory's count when last updated
    bool operator==(const SkillCandidate&) const = default;
};

// The cheapest passed way of reaching one objective in one application ("intents.json").
struct KeptIntent {
    std::string objective;                          // trimmed; with the bundle identifier it names the record
    std::string bundleID;
    std::string text;                               // the intent text that reached it
    std::int64_t steps = 0;
    std::int64_t modelCalls = 0;
    std::int64_t latencyMs = 0;
    std::int64_t replans = 0;
    std::string verification;                       // "passed", or "undone" once the user took the task back
    bool operator==(const KeptIntent&) const = default;
};

// An application's make-up as the study first saw it: how it renders, and how the assistant can
// observe and control it.
struct ApplicationGenome {
    std::string rendering;                          // "native", "Electron", "web", "Qt" or "unclassified"
    std::vector<std::string> observability;         // of "document model", "accessibility tree", "filesystem", or "not observed" alone
    std::vector<std::string> control;               // of "scripting", "accessibility", or "not observed" alone
    std::string undo;                               // "not observed": nothing shows the application's undo yet
    std::string documents;                          // "file on disk" or "not observed"
    bool operator==(const ApplicationGenome&) const = default;
};

// One application's genome ("genomes.json"), kept once per bundle identifier and never replaced.
struct GenomeRecord {
    std::string bundleID;                           // trimmed of white space and line breaks
    ApplicationGenome genome;                       // a nested object
    bool operator==(const GenomeRecord&) const = default;
};

// A free-text note of the user's ("workspace.json" holds only the latest).
struct StudioNote {
    std::string text;                               // trimmed, never empty
    bool operator==(const StudioNote&) const = default;
};

void to_json(nlohmann::ordered_json& out, const ExecutionTrace& value);
void from_json(const nlohmann::json& in, ExecutionTrace& value);
void to_json(nlohmann::ordered_json& out, const AppMemory& value);
void from_json(const nlohmann::json& in, AppMemory& value);
void to_json(nlohmann::ordered_json& out, const TaskMemory& value);
void from_json(const nlohmann::json& in, TaskMemory& value);
void to_json(nlohmann::ordered_json& out, const FailureMemory& value);
void from_json(const nlohmann::json& in, FailureMemory& value);
void to_json(nlohmann::ordered_json& out, const SkillCandidate& value);
void from_json(const nlohmann::json& in, SkillCandidate& value);
void to_json(nlohmann::ordered_json& out, const KeptIntent& value);
void from_json(const nlohmann::json& in, KeptIntent& value);
void to_json(nlohmann::ordered_json& out, const ApplicationGenome& value);
void from_json(const nlohmann::json& in, ApplicationGenome& value);
void to_json(nlohmann::ordered_json& out, const GenomeRecord& value);
void from_json(const nlohmann::json& in, GenomeRecord& value);
void to_json(nlohmann::ordered_json& out, const StudioNote& value);
void from_json(const nlohmann::json& in, StudioNote& value);

// How familiar an operation is in an application; worked out from its stage and never stored.
enum class ProcedureRoute { known, similar, novel };

std::string_view rawValue(ProcedureRoute route);
// Exact, case-sensitive match of a raw value ("known", "similar", "novel"); any other text gives none.
std::optional<ProcedureRoute> procedureRouteFromRaw(std::string_view raw);

}  // namespace kestrune
