#include "core/learning/study.h"

#include "core/learning/bench.h"
#include "core/learning/learning_files.h"
#include "core/learning/learning_records.h"
#include "core/learning/learning_rules.h"
#include "core/learning/learning_rules_internal.h"
#include "core/learning/relation_ledger.h"
#include "core/learning/remembered_procedure.h"
#include "core/model/host_context.h"
#include "core/planning/tool_loop/work_memory.h"
#include "core/runtime/fast_path.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kestrune {

namespace {

using LearningEngine::keep;
using LearningEngine::LockedFolder;
using LearningEngine::Stored;

// The tools that work the screen as a person would.
constexpr std::array<std::string_view, 4> screenTools{"press", "type_text", "screenshot", "click"};

std::int64_t uiActions(const std::vector<std::string>& tools) {
    return std::ranges::count_if(tools, [](const std::string& tool) {
        return std::ranges::any_of(screenTools, [&](std::string_view each) { return Text::equivalent(tool, each); });
    });
}

// Appends the new trace's entry to a list kept parallel to the traces. A list written before it
// ran beside them is first filled up to the traces already stored; one that is longer stays as it
// is, as nothing tells which of its entries lost their trace.
template <class T>
void appendLevel(Stored<T>& list, std::size_t stored, const T& filler, T entry) {
    if (list.records.size() < stored) list.records.resize(stored, filler);
    list.records.push_back(std::move(entry));
}

// One model call weighs as much as a second and one re-plan as 0.4 seconds. Summed in floating
// point, so that no count read back from the file can overflow.
double cost(const KeptIntent& intent) {
    return static_cast<double>(intent.modelCalls) * 1000 + static_cast<double>(intent.replans) * 400 +
           static_cast<double>(intent.latencyMs);
}

// Keeps the intent text of a passed task when no passed one is kept for its objective in the
// application, or when it came cheaper than the one kept.
void keepIntent(const FinishedTask& task, const std::string& bundleID, std::int64_t latency, const LockedFolder& files) {
    auto objective = Text::trim(task.objective), text = Text::trim(task.intent);
    if (objective.empty() || text.empty()) return;
    KeptIntent kept{std::move(objective), bundleID, std::move(text), task.steps, task.modelCalls, latency, task.replans, "passed"};
    auto intents = files.read<KeptIntent>(LearningEngine::intentsFile);
    // Intents the user undid stay beside the kept one and no longer compete with it.
    const auto found = std::ranges::find_if(intents.records, [&](const KeptIntent& each) {
        return Text::equivalent(each.bundleID, kept.bundleID) && Text::equivalent(each.objective, kept.objective) &&
               LearningEngine::passed(each.verification);
    });
    if (found == intents.records.end()) {
        intents.records.push_back(std::move(kept));
    } else if (cost(kept) < cost(*found)) {
        *found = std::move(kept);
    }
    keep(files, LearningEngine::intentsFile, intents);
}

}  // namespace

void LearningEngine::study(const FinishedTask& task, const Learning::Folder& directory, const Surroundings& surroundings) {
    const auto asked = subject(task.context.bundleID, directory);
    if (!asked) return;
    const auto& bundleID = asked->bundleID;
    const bool failed = Text::equivalent(task.verification, "failed");
    const auto rung = WorkMemory::rung(task.tools);
    const auto latency = FastPath::milliseconds(task.started, surroundings.clock);
    const ExecutionTrace trace{
        .operation = task.operation,
        .application = task.context.appName,
        .bundleID = bundleID,
        .rung = rung,
        .actions = task.tools,
        .errors = failed ? std::vector<std::string>{"failed"} : std::vector<std::string>{},
        .replans = task.replans,
        .verification = task.verification,
        .latencyMs = latency,
        .modelCalls = task.modelCalls,
        .uiActions = uiActions(task.tools),
        .userUndo = false,
    };

    // Everything that looks outside the learning files is asked before the lock: the application
    // may be slow to show its dictionary, and the stage takes the lock itself. Another study may
    // finish meanwhile, so the prior stage is the one shortly before this task.
    const auto prior = stage(bundleID, task.operation, asked->folder);
    const bool dictionary = surroundings.dictionary(bundleID);
    const bool trusted = surroundings.trusted();
    const bool document = task.context.documentPath && !task.context.documentPath->empty();
    const auto genome = Bench::genome(task.context.appName, bundleID, dictionary, trusted, document);

    const LockedFolder files(asked->folder, LockedFolder::Use::starting);
    auto traces = files.read<ExecutionTrace>(tracesFile);
    const auto stored = traces.records.size();
    traces.records.push_back(trace);
    auto grades = files.read<std::string>(gradesFile);
    appendLevel(grades, stored, std::string("P2"), task.difficulty);
    auto when = files.read<double>(whenFile);
    appendLevel(when, stored, 0.0, std::chrono::duration<double>(task.at.time_since_epoch()).count());
    auto invented = files.read<bool>(inventedFile);
    appendLevel(invented, stored, false, task.invented);
    // Entry i of each parallel list belongs to trace i. Lists that went on without their trace
    // would pair every later trace with another task's class, time and flag, so a task whose trace
    // cannot be kept leaves nothing else behind either.
    if (!files.write(tracesFile, traces)) return;
    keep(files, gradesFile, grades);
    keep(files, whenFile, when);
    keep(files, inventedFile, invented);

    if (task.timed) {
        auto pace = *task.timed;
        pace.kind = task.pace;
        pace.modelCalls = task.modelCalls;
        auto paces = files.read<TaskPace>(pacesFile);
        paces.records.push_back(std::move(pace));
        keep(files, pacesFile, paces);
    }

    // An application's genome is kept as it was first seen and never refreshed.
    auto genomes = files.read<GenomeRecord>(genomesFile);
    if (!firstOf(genomes.records, bundleID)) {
        genomes.records.push_back({bundleID, genome});
        keep(files, genomesFile, genomes);
    }

    if (passed(task.verification)) {
        recordSuccess(trace, files, surroundings.interfaceAvailable);
        WorkMemory::record(task.operation, task.context, task.tools.empty() ? std::vector{rung} : task.tools, task.started, asked->folder,
                           surroundings.clock);
        keepIntent(task, bundleID, latency, files);
    } else if (failed) {
        recordFailure(trace, files, surroundings.interfaceAvailable);
    }
    // Any other verification (a local run that was not checked) is stored in the trace, but
    // teaches neither a success nor a failure.

    rememberProcedure(task.operation, task.context, rung, task.tools, traces.records, files);
    RelationLedger::record(task.context, task.operation, task.objective, prior, task.tools, task.verification, task.modelCalls,
                           dictionary, trusted, files);
}

}  // namespace kestrune
