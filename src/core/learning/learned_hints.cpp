#include "core/learning/learned_hints.h"

#include "core/learning/learning_files.h"
#include "core/learning/learning_records.h"
#include "core/learning/learning_rules_internal.h"
#include "core/learning/relation_ledger.h"
#include "core/learning/remembered_procedure.h"
#include "core/model/host_context.h"
#include "platform/text.h"

#include <algorithm>
#include <ranges>
#include <vector>

namespace kestrune {

namespace {

using LearningEngine::LockedFolder;

constexpr std::string_view undone = "undone";

std::string timesSeen(std::int64_t seen) {
    return seen == 1 ? "1 time" : std::to_string(seen) + " times";
}

std::string fastPathLine(const SkillCandidate& candidate) {
    return "Fast path: " + candidate.operation + " in this application is promoted through " + candidate.rung +
           ". Use it, then read the result.";
}

std::string knownPatternLine(const TaskMemory& task) {
    return "Known pattern: " + task.operation + " means " + task.approach + ". It has succeeded through " + task.rung + " (" +
           timesSeen(task.seen) + "). Prefer that path, then read the result.";
}

std::string failureLine(const FailureMemory& failure) {
    const auto opening = "A previous " + failure.method + " attempt failed. ";
    if (failure.better.empty()) return opening + "Try the next way that is actually available.";
    return opening + failure.better + " was the better method.";
}

bool isPromoted(const SkillCandidate& candidate) {
    return Text::equivalent(candidate.status, LearningEngine::promotedStatus);
}

}  // namespace

std::optional<std::string> LearningEngine::familiar(std::string_view bundleID, std::string_view operation, const Learning::Folder& directory) {
    const auto asked = subject(bundleID, directory);
    if (!asked) return std::nullopt;
    std::vector<SkillCandidate> candidates;
    std::vector<TaskMemory> tasks;
    {
        // Held only while reading; the answer needs no lock.
        const LockedFolder files(asked->folder);
        candidates = files.read<SkillCandidate>(candidatesFile).records;
        tasks = files.read<TaskMemory>(tasksFile).records;
    }
    // A way that failed is passed over, so a later way of the operation that still works is named.
    const auto discarded = discardedRungs(candidates, asked->bundleID, operation);
    const auto found = std::ranges::find_if(tasks, [&](const TaskMemory& task) {
        return isOf(task, asked->bundleID, operation) && task.seen >= 1 && !holds(discarded, task.rung);
    });
    if (found == tasks.end()) return std::nullopt;
    return found->rung;
}

std::optional<std::string> LearningEngine::brief(std::string_view bundleID, std::string_view operation, const Learning::Folder& directory) {
    const auto asked = subject(bundleID, directory);
    if (!asked) return std::nullopt;
    std::vector<SkillCandidate> candidates;
    std::vector<FailureMemory> failures;
    std::vector<TaskMemory> tasks;
    {
        // Held only while reading; the lines need no lock.
        const LockedFolder files(asked->folder);
        candidates = files.read<SkillCandidate>(candidatesFile).records;
        failures = files.read<FailureMemory>(failuresFile).records;
        tasks = files.read<TaskMemory>(tasksFile).records;
    }
    const auto ofOperation = [&](const auto& record) { return isOf(record, asked->bundleID, operation); };
    std::vector<std::string> lines;
    const auto fastPath = std::ranges::find_if(candidates, [&](const SkillCandidate& each) { return ofOperation(each) && isPromoted(each); });
    if (fastPath != candidates.end()) {
        lines.push_back(fastPathLine(*fastPath));
    } else if (const auto known = std::ranges::find_if(tasks, ofOperation); known != tasks.end()) {
        // Only the first way the operation succeeded through is offered: when a failure discarded
        // it, the model hears of the failure rather than of an older pattern.
        if (!holds(discardedRungs(candidates, asked->bundleID, operation), known->rung)) lines.push_back(knownPatternLine(*known));
    }
    // Newest first.
    if (const auto failure = std::find_if(failures.rbegin(), failures.rend(), ofOperation); failure != failures.rend())
        lines.push_back(failureLine(*failure));
    if (lines.empty()) return std::nullopt;
    return Text::join(lines, "\n");
}

std::optional<std::string> LearningEngine::winning(std::string_view bundleID, std::string_view objective, const Learning::Folder& directory) {
    const auto wanted = Text::trim(objective);
    if (wanted.empty()) return std::nullopt;
    const auto asked = subject(bundleID, directory);
    if (!asked) return std::nullopt;
    const LockedFolder files(asked->folder);
    const auto intents = files.read<KeptIntent>(intentsFile).records;
    // The study keeps one passed intent per objective, the cheapest; undone ones stay beside it.
    const auto found = std::ranges::find_if(intents, [&](const KeptIntent& intent) {
        return Text::equivalent(intent.bundleID, asked->bundleID) && Text::equivalent(intent.objective, wanted) && passed(intent.verification);
    });
    if (found == intents.end()) return std::nullopt;
    return found->text;
}

bool LearningEngine::promoted(std::string_view bundleID, std::string_view operation, const Learning::Folder& directory) {
    const auto asked = subject(bundleID, directory);
    if (!asked) return false;
    const LockedFolder files(asked->folder);
    const auto candidates = files.read<SkillCandidate>(candidatesFile).records;
    return std::ranges::any_of(candidates, [&](const SkillCandidate& each) { return isOf(each, asked->bundleID, operation) && isPromoted(each); });
}

bool LearningEngine::encountered(std::string_view bundleID, const Learning::Folder& directory) {
    const auto asked = subject(bundleID, directory);
    if (!asked) return false;
    const LockedFolder files(asked->folder);
    const auto traces = files.read<ExecutionTrace>(tracesFile).records;
    return std::ranges::any_of(traces, [&](const ExecutionTrace& trace) { return Text::equivalent(trace.bundleID, asked->bundleID); });
}

void LearningEngine::noteUndo(std::string_view bundleID, const Learning::Folder& directory) {
    const auto asked = subject(bundleID, directory);
    if (!asked) return;
    // Held to the end, so no study or query sees a trace taken back without the rest.
    const LockedFolder files(asked->folder);
    auto traces = files.read<ExecutionTrace>(tracesFile);
    // Newest first.
    const auto taken = std::find_if(traces.records.rbegin(), traces.records.rend(), [&](const ExecutionTrace& trace) {
        return Text::equivalent(trace.bundleID, asked->bundleID) && accepted(trace);
    });
    if (taken == traces.records.rend()) return;
    auto& trace = *taken;
    trace.userUndo = true;
    trace.verification = undone;
    // The trace is what later undos and the stage go by: when its mark cannot be kept, nothing
    // else is taken back, or the next undo would take back the same task a second time.
    if (!files.write(tracesFile, traces)) return;

    auto intents = files.read<KeptIntent>(intentsFile);
    const auto intent = std::find_if(intents.records.rbegin(), intents.records.rend(), [&](const KeptIntent& each) {
        return Text::equivalent(each.bundleID, asked->bundleID) && passed(each.verification);
    });
    if (intent != intents.records.rend()) {
        intent->verification = undone;
        keep(files, intentsFile, intents);
    }

    auto candidates = files.read<SkillCandidate>(candidatesFile);
    auto* candidate = wayOf(candidates.records, trace);
    // A discarded way stays discarded: setting it back would let the passed traces of its rung
    // count for the stage again, so taking a task back could raise the stage.
    if (candidate && !Text::equivalent(candidate->status, discardedStatus)) {
        candidate->status = experimentalStatus;
        keep(files, candidatesFile, candidates);
    }

    rememberProcedure(trace.operation, HostContext::make(asked->bundleID, trace.application), trace.rung, trace.actions, traces.records,
                      files);
    RelationLedger::correct(asked->bundleID, files);
}

}  // namespace kestrune
