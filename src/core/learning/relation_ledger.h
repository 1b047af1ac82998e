#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/planning/tool_loop/learning.h"

namespace kestrune {

namespace LearningEngine {
class LockedFolder;
}

struct HostContext;

// One finished task as the ledger keeps it ("relations.json"): what could be observed of the
// application, which memory the task drew on, what it did and how it ended.
struct WorkRelation {
    std::string appName;
    std::string bundleID;                           // trimmed of white space and line breaks
    std::string intent;                             // the objective; the operation lower-cased when there was none
    std::string retrieved;                          // "none", or the operation lower-cased, ".", the bundle identifier
    std::string accessibility;                      // "available" or "off"
    std::string document;                           // "file on disk" or "not observed"
    std::string visual;                             // "not observed"
    std::string ocr;                                // "not connected"
    std::vector<std::string> actions;               // the tools in order; the operation lower-cased when none ran
    std::string verification;                       // as studied; "undone" once the user took the task back
    bool frontier = false;                          // the task needed the model
    bool correction = false;                        // the user took the task back
    std::string outcome;                            // "success" or "failure"
    bool operator==(const WorkRelation&) const = default;
};

// What passed tasks have shown to exist in one application ("maps.json"), one per bundle identifier.
struct AppMap {
    std::string bundleID;                           // trimmed
    std::string appName;                            // of the latest passed task
    std::vector<std::string> concepts;              // each once, in order of first appearance
    std::vector<std::string> observations;          // each once, in order of first appearance
    std::vector<std::string> actions;               // operations lower-cased, each once, in order of first appearance
    bool operator==(const AppMap&) const = default;
};

// The field names as keys, written in field order. Reading requires every key with its JSON type
// (KestruneError otherwise); unknown keys are ignored.
void to_json(nlohmann::ordered_json& out, const WorkRelation& value);
void from_json(const nlohmann::json& in, WorkRelation& value);
void to_json(nlohmann::ordered_json& out, const AppMap& value);
void from_json(const nlohmann::json& in, AppMap& value);

}  // namespace kestrune

// The relation ledger: one relation per finished task and one map per application, in two files of
// the learning folder read and written by the learning files' rule under the folder's one lock
// (core/learning/learning_files.h). A study and an undo change it while they hold that lock, so
// their changes and the ledger's are one; the ledger calls out to nothing. Nothing here throws or
// reports; a missing or undecodable file reads as empty, and one that does not decode is moved
// aside before a rewrite.
namespace kestrune::RelationLedger {

// Appends the task's relation and, for a task whose verification is exactly "passed", merges what
// it showed into the application's map. `prior` is the stage before the task was counted;
// `dictionary` and `accessibility` say whether the application has a scripting dictionary and
// this process is trusted. A bundle identifier blank once trimmed records nothing. Under the
// caller's hold of the folder's lock (`files`).
void record(const HostContext& context, std::string_view operation, std::string_view objective, std::string_view prior,
            const std::vector<std::string>& tools, std::string_view verification, std::int64_t modelCalls, bool dictionary,
            bool accessibility, const LearningEngine::LockedFolder& files);
// Marks the application's newest successful relation that is not yet corrected as undone; with
// none, writes nothing. Maps keep what an undone task added. A blank bundle identifier does nothing.
// Under the caller's hold of the folder's lock.
void correct(std::string_view bundleID, const LearningEngine::LockedFolder& files);

// How many relations are kept; 0 when none are or no folder can be named. Without a folder, the
// learning folder; nothing is created.
std::int64_t count(const Learning::Folder& directory);
// Every relation, oldest first.
std::vector<WorkRelation> relations(const std::filesystem::path& directory);
// The first map of the bundle identifier, compared as given (not trimmed); none when there is none.
std::optional<AppMap> map(std::string_view bundleID, const std::filesystem::path& directory);
// The concepts the two applications' maps share, each once, in code point order; none when either
// has no map. The bundle identifiers are compared as given.
std::vector<std::string> sharedConcepts(std::string_view first, std::string_view second, const std::filesystem::path& directory);

}  // namespace kestrune::RelationLedger
