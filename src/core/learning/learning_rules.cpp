/*
 * Measures how familiar an operation is in an application from stored traces, and updates the
 * memories and skill candidates after a studied success or failure. The stage counts accepted
 * traces whose rung no candidate has discarded, and the route reduces that stage to known, similar
 * or novel. A failure marks a matching candidate as discarded, which takes its rung's traces out
 * of later counts, and a later success does not lift that mark. The stage query and the correction
 * note take the folder's lock themselves, while the two record functions work under a lock their
 * caller already holds. The shareable text is built from its arguments alone, without reading the
 * folder.
 */
#include "core/learning/learning_rules.h"

#include "core/learning/learning_files.h"
#include "core/learning/learning_rules_internal.h"
#include "core/model/privacy_firewall.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <iterator>
#include <utility>

namespace kestrune {

namespace {

using LearningEngine::discardedStatus;
using LearningEngine::experimentalStatus;
using LearningEngine::firstOf;
using LearningEngine::holds;
using LearningEngine::keep;
using LearningEngine::LockedFolder;
using LearningEngine::promotedStatus;
using LearningEngine::wayOf;

constexpr std::string_view scripting = "scripting";
// Stored in the known issues and searched for there before adding, so a changed wording would no
// longer match entries already on disk and would add a second one.
constexpr std::string_view userCorrection = "user correction";

// The stages, rising, each with the fewest counted traces that reach it.
constexpr std::array<std::pair<std::int64_t, std::string_view>, 5> stageRows{{
    {0, "none"},
    {1, "candidate"},
    {2, "tested"},
    {3, "verified"},
    {6, "trusted"},
}};
// Taken from the ends of the table, so the route still follows the lowest and highest stage when
// rows are added between them or renamed.
constexpr std::string_view noStage = stageRows.front().second;
constexpr std::string_view topStage = stageRows.back().second;

constexpr std::string_view anyOperation = "change the objects in front of the user";
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> descriptionRows{{
    {"STYLE", "find a text class, then change typography"},
    {"ALIGN", "normalize a dimension"},
    {"RENAME", "rename a set of objects from a pattern"},
    {"REPLACE", "replace one value with another"},
    {"MOVE", "move objects onto a destination"},
    {"EXPORT", "write a new file beside the original"},
    {"FIND", "find objects that match"},
    {"ORGANIZE", "sort objects into the structure the user asked for"},
}};

// Leaves it to Text::lines to decide what ends a line; a text counts once it splits into two or
// more.
bool holdsLineBreak(std::string_view text) {
    return Text::lines(text).size() > 1;
}

}  // namespace

bool LearningEngine::holds(const std::vector<std::string>& texts, std::string_view text) {
    return std::ranges::any_of(texts, [&](const std::string& each) { return Text::equivalent(each, text); });
}

// Takes its own copy because nth_element reorders it. For 10, 40, 20, 30 the middle index is 4 / 2
// = 2, so the result is 30, the third smallest, without a full sort.
std::optional<std::int64_t> LearningEngine::median(std::vector<std::int64_t> numbers) {
    if (numbers.empty()) return std::nullopt;
    const auto middle = numbers.begin() + static_cast<std::ptrdiff_t>(numbers.size() / 2);
    std::ranges::nth_element(numbers, middle);
    return *middle;
}

bool LearningEngine::passed(std::string_view verification) {
    return Text::equivalent(verification, "passed");
}

bool LearningEngine::accepted(const ExecutionTrace& trace) {
    return passed(trace.verification) && !trace.userUndo;
}

// The blank check comes before the folder is resolved, so callers that get no subject return
// without locking or reading anything.
std::optional<LearningEngine::Subject> LearningEngine::subject(std::string_view bundleID, const Learning::Folder& directory) {
    auto trimmed = Text::trim(bundleID);
    if (trimmed.empty()) return std::nullopt;
    auto resolved = folder(directory);
    if (!resolved) return std::nullopt;
    return Subject{std::move(trimmed), std::move(*resolved)};
}

std::vector<std::string> LearningEngine::discardedRungs(const std::vector<SkillCandidate>& candidates, std::string_view bundleID,
                                                        std::string_view operation) {
    std::vector<std::string> rungs;
    for (const auto& candidate : candidates)
        if (isOf(candidate, bundleID, operation) && Text::equivalent(candidate.status, discardedStatus)) rungs.push_back(candidate.rung);
    return rungs;
}

// A discarded rung takes its earlier successes with it: with six accepted traces, four of them
// through a rung that is then discarded, the count falls to two and the stage from "trusted" to
// "tested".
std::string LearningEngine::stageName(std::string_view operation, std::string_view bundleID,
                                      const std::vector<ExecutionTrace>& traces, const std::vector<SkillCandidate>& candidates) {
    const auto discarded = discardedRungs(candidates, bundleID, operation);
    const auto counted = std::ranges::count_if(
        traces, [&](const ExecutionTrace& trace) { return isOf(trace, bundleID, operation) && accepted(trace) && !holds(discarded, trace.rung); });
    // Finds the first row that needs more than was counted and steps back one: for 4 that row is
    // the one at 6, so the stage is "verified". From 6 on the search ends past the table and the
    // step back gives "trusted". The first row must stay at 0, since a count is never below it and
    // std::prev therefore has a row to return.
    const auto reached = std::ranges::find_if(stageRows, [&](const auto& row) { return row.first > counted; });
    return std::string(std::prev(reached)->second);
}

std::string LearningEngine::stage(std::string_view bundleID, std::string_view operation, const Learning::Folder& directory) {
    const auto asked = subject(bundleID, directory);
    if (!asked) return std::string(noStage);
    std::vector<ExecutionTrace> traces;
    std::vector<SkillCandidate> candidates;
    {
        // Held only while reading; the count needs no lock.
        const LockedFolder files(asked->folder);
        traces = files.read<ExecutionTrace>(tracesFile).records;
        candidates = files.read<SkillCandidate>(candidatesFile).records;
    }
    return stageName(operation, asked->bundleID, traces, candidates);
}

ProcedureRoute LearningEngine::route(std::string_view bundleID, std::string_view operation, const Learning::Folder& directory) {
    return routeOf(stage(bundleID, operation, directory));
}

// One to five counted successes all lead to similar, because only the two end stages are tested by
// name.
ProcedureRoute LearningEngine::routeOf(std::string_view stageName) {
    if (Text::equivalent(stageName, topStage)) return ProcedureRoute::known;
    if (Text::equivalent(stageName, noStage)) return ProcedureRoute::novel;
    return ProcedureRoute::similar;
}

bool LearningEngine::looksLikeCorrection(std::string_view request) {
    const auto lowered = Text::lower(request);
    return lowered.find("i meant") != std::string::npos || lowered.find("not that") != std::string::npos || lowered.starts_with("no ");
}

void LearningEngine::noteCorrection(std::string_view bundleID, const Learning::Folder& directory) {
    const auto asked = subject(bundleID, directory);
    if (!asked) return;
    // Held to the end of the function, so the read, the check and the write are one step under the
    // lock and no change by another holder is overwritten.
    const LockedFolder files(asked->folder);
    auto applications = files.read<AppMemory>(applicationsFile);
    // A correction says something only of an application the engine already knows; it never
    // starts a memory of its own.
    auto* memory = firstOf(applications.records, asked->bundleID);
    if (!memory || holds(memory->knownIssues, userCorrection)) return;
    memory->knownIssues.emplace_back(userCorrection);
    keep(files, applicationsFile, applications);
}

std::string LearningEngine::abstract(std::string_view operation) {
    return std::string(byOperation(descriptionRows, operation, anyOperation));
}

// The operation is compared without case folding, so "style" does not take the font row but
// becomes its own verb and property.
LearningEngine::ProcedureShape LearningEngine::style(std::string_view operation) {
    if (Text::equivalent(operation, "STYLE")) return {"SET_PROPERTY", "TEXT", "FONT_STYLE", {"target_role", "font_style"}};
    return {std::string(operation), "objects", std::string(operation), {Text::lower(operation)}};
}

std::optional<std::string> LearningEngine::release(std::string_view appName, std::string_view operation, std::string_view rung, bool share) {
    if (!share) return std::nullopt;
    if (appName.find_first_of("/\\") != std::string_view::npos) return std::nullopt;
    // The text leaves the Mac, so neither a secret nor a line break may ride in the name or the
    // rung: a line break would let either forge a line of its own, such as another "RESULT:". The
    // operation only selects a fixed description.
    if (PrivacyFirewall::containsSensitive(appName) || PrivacyFirewall::containsSensitive(rung) || holdsLineBreak(rung))
        return std::nullopt;
    const auto name = Text::trim(appName);
    // Checked on the trimmed name, the form that goes into the text; a name of 79 characters
    // passes and one of 80 does not.
    if (name.empty() || Text::count(name) >= 80 || holdsLineBreak(name)) return std::nullopt;
    return Text::join({"INTENT: " + abstract(operation), "APP: " + name, "STRATEGY: " + std::string(rung), "RESULT: success"}, "\n");
}

void LearningEngine::recordSuccess(const ExecutionTrace& trace, const LockedFolder& files, const Learning::InterfaceTest& interfaceAvailable) {
    assert(interfaceAvailable && "the study hands on its caller's interface test or the engine's own");
    auto applications = files.read<AppMemory>(applicationsFile);
    if (auto* memory = firstOf(applications.records, trace.bundleID)) {
        // A new rung goes to the front, so the list runs from the latest first used to the
        // earliest; a rung already held keeps its place.
        if (!holds(memory->interfaces, trace.rung)) memory->interfaces.insert(memory->interfaces.begin(), trace.rung);
        memory->appName = trace.application;
    } else {
        applications.records.push_back({trace.bundleID, trace.application, {trace.rung}, {}});
    }
    keep(files, applicationsFile, applications);

    auto tasks = files.read<TaskMemory>(tasksFile);
    // Counted per application, operation and rung, so successes through different rungs do not add
    // up towards promotion. The fastest time is the lowest latency among the counted successes.
    auto* task = wayOf(tasks.records, trace);
    if (task) {
        ++task->seen;
        task->fastestMs = std::min(task->fastestMs, trace.latencyMs);
    } else {
        // The pointer into the vector stays valid because nothing is added to the list after this.
        task = &tasks.records.emplace_back(TaskMemory{trace.operation, trace.bundleID, abstract(trace.operation), trace.rung, 1, trace.latencyMs});
    }
    // The count comes from the list in memory, so the candidate step below goes on with it even if
    // tasks.json could not be written.
    const auto seen = task->seen;
    keep(files, tasksFile, tasks);

    // Repeated success promotes a way of working only while it is open in the application, so a
    // promoted candidate falls back once it is not.
    const auto status = std::string(seen >= 3 && interfaceAvailable(trace.bundleID, trace.rung) ? promotedStatus : experimentalStatus);
    auto candidates = files.read<SkillCandidate>(candidatesFile);
    // The status is worked out afresh at each success: the second leaves "experimental", the third
    // gives "promoted" if the rung is open, and a fourth with the rung closed returns it to
    // "experimental".
    if (auto* candidate = wayOf(candidates.records, trace)) {
        // A way that failed once stays discarded; only its task memory counts on.
        if (!Text::equivalent(candidate->status, discardedStatus)) {
            candidate->status = status;
            candidate->seen = seen;
            candidate->appName = trace.application;
        }
    } else {
        candidates.records.push_back({trace.operation, trace.bundleID, trace.application, trace.rung, status, seen});
    }
    keep(files, candidatesFile, candidates);
}

void LearningEngine::recordFailure(const ExecutionTrace& trace, const LockedFolder& files, const Learning::InterfaceTest& dictionary) {
    assert(dictionary && "the study hands on its caller's interface test or the engine's own");
    const bool scripted = Text::equivalent(trace.rung, scripting);
    // Left empty when scripting itself failed, and the interface test is then not asked, since a
    // method is not named as better than itself.
    auto better = std::string(!scripted && dictionary(trace.bundleID, scripting) ? scripting : "");
    auto failures = files.read<FailureMemory>(failuresFile);
    // Every failure adds a record, repeats included, unlike the known issues below, which hold the
    // same text once.
    failures.records.push_back({trace.operation, trace.bundleID, trace.rung, "failed", std::move(better)});
    keep(files, failuresFile, failures);

    auto candidates = files.read<SkillCandidate>(candidatesFile);
    // A rung that fails before it has a candidate is not discarded, so a later success through it
    // can still create an experimental one.
    if (auto* candidate = wayOf(candidates.records, trace)) {
        candidate->status = discardedStatus;
        keep(files, candidatesFile, candidates);
    }

    // Built from rung and operation, for example "scripting failed for STYLE", so each pair gets
    // its own entry and a repeat is recognised by its text.
    const auto issue = trace.rung + " failed for " + trace.operation;
    auto applications = files.read<AppMemory>(applicationsFile);
    if (auto* memory = firstOf(applications.records, trace.bundleID)) {
        if (!holds(memory->knownIssues, issue)) memory->knownIssues.push_back(issue);
    } else {
        // A failure can start an application's memory, but with no interfaces, as only a success
        // shows that a rung works there.
        applications.records.push_back({trace.bundleID, trace.application, {}, {issue}});
    }
    keep(files, applicationsFile, applications);
}

}  // namespace kestrune
