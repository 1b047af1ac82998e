// What the learning files cost once an assistant has studied many tasks, since none of them is
// ever capped or compacted:
// - "traces.json" of 10,000 and 100,000 traces read by the learning engine's read rule (parse, then
//   decode every trace, under the engine's lock) and written whole by its writer (encode in field
//   order, write, flush, rename), beside Files::read, JsonText::parse and Files::writeAtomically of
//   the same bytes;
// - the study of one passed task and the stage of an operation in a learning folder of 1,000,
//   10,000 and 100,000 tasks, beside reading, parsing and atomically rewriting the same files with
//   no rules;
// - the learning report over such a folder, beside the read of the four files it reads;
// all in the same run.

#include "core/learning/learning_engine.h"
#include "core/learning/learning_files.h"
#include "core/learning/learning_records.h"
#include "core/learning/learning_report.h"
#include "core/learning/learning_rules.h"
#include "core/learning/relation_ledger.h"
#include "core/learning/study.h"
#include "core/model/host_context.h"

#include "bench_support.h"
#include "fakes/fake_clock.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/json_text.h"
#include "platform/local_calendar.h"
#include "platform/text.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kestrune {
namespace {

using LearningEngine::LockedFolder;
using LearningEngine::Stored;

// Traces as a busy month leaves them: a few applications and operations, model tasks of a handful
// of tools and local runs of one.
ExecutionTrace traceNumber(std::size_t n) {
    static const std::vector<std::string> applications{"Pages", "Adobe InDesign 2025", "Finder", "Keynote", "Glyphs 3"};
    static const std::vector<std::string> bundles{"com.apple.iWork.Pages", "com.adobe.InDesign", "com.apple.finder", "com.apple.iWork.Keynote",
                                                  "com.schriftgestaltung.Glyphs3"};
    static const std::vector<std::string> operations{"STYLE", "RENAME", "MOVE", "EXPORT", "CHANGE", "ALIGN"};
    static const std::vector<std::vector<std::string>> tools{
        {"compiled"},
        {"inspect_app", "execute_script"},
        {"screenshot", "press", "type_text", "press"},
        {"list_folder", "read_file", "execute_script", "inspect_app", "execute_script"},
    };
    const bool failed = n % 9 == 0;
    return ExecutionTrace{
        .operation = operations[n % operations.size()],
        .application = applications[n % applications.size()],
        .bundleID = bundles[n % bundles.size()],
        .rung = n % 4 == 0 ? "compiled" : n % 4 == 2 ? "accessibility" : "scripting",
        .actions = tools[n % tools.size()],
        .errors = failed ? std::vector<std::string>{"failed"} : std::vector<std::string>{},
        .replans = static_cast<std::int64_t>(n % 3),
        .verification = failed ? "failed" : n % 5 == 0 ? "unknown" : "passed",
        .latencyMs = static_cast<std::int64_t>(200 + n * 37 % 15'000),
        .modelCalls = static_cast<std::int64_t>(n % 6),
        .uiActions = n % tools.size() == 2 ? 4 : 0,
        .userUndo = n % 23 == 0,
    };
}

// The report's now: the stamps below spread over the 60 days before it, so half lie in its window.
constexpr std::chrono::sys_seconds reportNow{std::chrono::seconds{1'797'000'000}};

// One folder per size holding its "traces.json" with the lists parallel to it ("grades.json",
// "when.json", "invented.json"), made once and removed when the run ends.
struct TracesFile {
    std::filesystem::path folder;
    std::vector<ExecutionTrace> traces;
    std::string bytes;
};

const TracesFile& tracesFile(std::size_t count) {
    static std::map<std::size_t, TracesFile> made;
    auto [found, fresh] = made.try_emplace(count);
    if (fresh) {
        auto& file = found->second;
        file.folder = BenchSupport::freshFolder();
        for (std::size_t n = 0; n < count; ++n) file.traces.push_back(traceNumber(n));
        file.bytes = JsonText::dumpOrdered(nlohmann::ordered_json(file.traces));
        Files::writeAtomically(file.folder / "traces.json", file.bytes);
        std::vector<std::string> grades;
        std::vector<double> stamps;
        std::vector<bool> invented;
        for (std::size_t n = 0; n < count; ++n) {
            grades.push_back("P" + std::to_string(n % 7));
            stamps.push_back(static_cast<double>(reportNow.time_since_epoch().count()) - static_cast<double>(n * 7919 % 5'184'000));
            invented.push_back(n % 3 != 0);
        }
        Files::writeAtomically(file.folder / "grades.json", JsonText::dumpOrdered(nlohmann::ordered_json(grades)));
        Files::writeAtomically(file.folder / "when.json", JsonText::dumpOrdered(nlohmann::ordered_json(stamps)));
        Files::writeAtomically(file.folder / "invented.json", JsonText::dumpOrdered(nlohmann::ordered_json(invented)));
        static const bool removeAtExit = [] {
            std::atexit([] {
                for (const auto& [size, each] : made) std::filesystem::remove_all(each.folder);
            });
            return true;
        }();
        benchmark::DoNotOptimize(removeAtExit);
    }
    return found->second;
}

void counted(benchmark::State& state, const TracesFile& file) {
    state.counters["traces"] = static_cast<double>(file.traces.size());
    state.counters["MB"] = static_cast<double>(file.bytes.size()) / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.bytes.size()));
}

void BM_ReadRule(benchmark::State& state) {
    const auto& file = tracesFile(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        const LockedFolder files(file.folder);
        auto read = files.read<ExecutionTrace>("traces.json");
        if (read.records.size() != file.traces.size()) state.SkipWithError("the traces did not read back");
        benchmark::DoNotOptimize(read.records.data());
    }
    counted(state, file);
}

void BM_FilesRead(benchmark::State& state) {
    const auto& file = tracesFile(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(Files::read(file.folder / "traces.json"));
    counted(state, file);
}

void BM_JsonTextParse(benchmark::State& state) {
    const auto& file = tracesFile(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(JsonText::parse(file.bytes));
    counted(state, file);
}

void BM_Write(benchmark::State& state) {
    const auto& file = tracesFile(static_cast<std::size_t>(state.range(0)));
    const auto folder = BenchSupport::freshFolder();
    Stored<ExecutionTrace> list{file.traces};
    for (auto _ : state) {
        const LockedFolder files(folder);
        if (!files.write("traces.json", list)) state.SkipWithError("the traces were not written");
    }
    if (Files::read(folder / "traces.json") != file.bytes) state.SkipWithError("the writer wrote other bytes");
    counted(state, file);
    std::filesystem::remove_all(folder);
}

void BM_WriteAtomically(benchmark::State& state) {
    const auto& file = tracesFile(static_cast<std::size_t>(state.range(0)));
    const auto folder = BenchSupport::freshFolder();
    for (auto _ : state) Files::writeAtomically(folder / "traces.json", file.bytes);
    counted(state, file);
    std::filesystem::remove_all(folder);
}

// The whole learning report: the four files read under the lock, then every measure, the relation
// count and the pace report (neither file is present), and the last 30 days in UTC.
void BM_Summary(benchmark::State& state) {
    const auto& file = tracesFile(static_cast<std::size_t>(state.range(0)));
    FakeClock clock;
    clock.set(reportNow);
    const LocalCalendar utc("UTC");
    for (auto _ : state) {
        const auto report = LearningEngine::summary(file.folder, clock, utc);
        if (!report.starts_with("Novel-task success\n")) state.SkipWithError("the report did not read the traces");
        benchmark::DoNotOptimize(report.data());
    }
    counted(state, file);
}

// The report's reads alone: the same four files by the read rule under the lock.
void BM_SummaryFiles(benchmark::State& state) {
    const auto& file = tracesFile(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        const LockedFolder files(file.folder);
        auto traces = files.read<ExecutionTrace>("traces.json");
        auto grades = files.read<std::string>("grades.json");
        auto stamps = files.read<double>("when.json");
        auto invented = files.read<bool>("invented.json");
        if (grades.records.size() != traces.records.size() || stamps.records.size() != traces.records.size() ||
            invented.records.size() != traces.records.size())
            state.SkipWithError("the parallel lists did not read back");
        benchmark::DoNotOptimize(traces.records.data());
    }
    counted(state, file);
}

// A learning folder as the study leaves it after `count` tasks, the traces of traceNumber: the
// traces with their parallel lists, a pace, a relation and, when failed, a failure memory per task,
// and the memories, candidates, procedures, kept intents, genomes, maps and work memory of the
// first tasks as the study itself wrote them. Made once per size and removed when the run ends;
// the study's benchmark works on a copy.
const std::filesystem::path& learningFolder(std::size_t count);

FinishedTask taskOf(const ExecutionTrace& trace, std::size_t n) {
    FinishedTask task;
    task.operation = trace.operation;
    task.context = HostContext::make(trace.bundleID, trace.application);
    task.tools = trace.actions;
    task.started = std::chrono::system_clock::now() - std::chrono::milliseconds(trace.latencyMs);
    task.verification = trace.verification;
    task.modelCalls = trace.modelCalls;
    task.replans = trace.replans;
    task.difficulty = "P" + std::to_string(n % 7);
    task.invented = n % 4 != 0;
    task.at = std::chrono::system_clock::now();
    task.intent = "Apply the house style to every " + Text::lower(trace.operation) + " target";
    task.objective = "house style " + std::to_string(n % 40);
    task.steps = 3;
    task.pace = n % 2 == 0 ? "novel" : "adapted";
    task.timed = TaskPace{task.pace, 40, 300, 2400, trace.latencyMs, trace.modelCalls, 1, 0};
    return task;
}

// What the study looks at outside the files, answered at once: the benchmark measures the files.
LearningEngine::Surroundings openEverywhere(Clock& clock) {
    return {.dictionary = [](std::string_view) { return true; },
            .trusted = [] { return true; },
            .interfaceAvailable = [](std::string_view, std::string_view) { return true; },
            .clock = clock};
}

template <class T>
void writeList(const std::filesystem::path& file, const std::vector<T>& records) {
    Files::writeAtomically(file, JsonText::dumpOrdered(nlohmann::ordered_json(records)));
}

const std::filesystem::path& learningFolder(std::size_t count) {
    static std::map<std::size_t, std::filesystem::path> made;
    auto [found, fresh] = made.try_emplace(count);
    if (!fresh) return found->second;
    const auto folder = found->second = BenchSupport::freshFolder();
    static const bool removeAtExit = [] {
        std::atexit([] {
            for (const auto& [size, each] : made) std::filesystem::remove_all(each);
        });
        return true;
    }();
    benchmark::DoNotOptimize(removeAtExit);

    // The small files as the study writes them: every application, operation and rung is met in
    // the first few hundred tasks.
    SystemClock clock;
    const auto surroundings = openEverywhere(clock);
    for (std::size_t n = 0; n < std::min<std::size_t>(count, 300); ++n) LearningEngine::study(taskOf(traceNumber(n), n), folder, surroundings);

    // The files that grow by one record per task, written whole for all of them.
    std::vector<ExecutionTrace> traces;
    std::vector<std::string> grades;
    std::vector<double> when;
    std::vector<bool> invented;
    std::vector<TaskPace> paces;
    std::vector<FailureMemory> failures;
    std::vector<WorkRelation> relations = RelationLedger::relations(folder);
    for (std::size_t n = 0; n < count; ++n) {
        const auto trace = traceNumber(n);
        const auto task = taskOf(trace, n);
        grades.push_back(task.difficulty);
        when.push_back(1.7e9 + static_cast<double>(n) * 60);
        invented.push_back(task.invented);
        paces.push_back(*task.timed);
        if (trace.verification == "failed") failures.push_back({trace.operation, trace.bundleID, trace.rung, "failed", "scripting"});
        // Past the studied tasks a relation repeats the one of a studied task like it.
        if (n >= relations.size()) relations.push_back(relations[n % 300]);
        traces.push_back(trace);
    }
    writeList(folder / "traces.json", traces);
    writeList(folder / "grades.json", grades);
    writeList(folder / "when.json", when);
    writeList(folder / "invented.json", invented);
    writeList(folder / "paces.json", paces);
    writeList(folder / "failures.json", failures);
    writeList(folder / "relations.json", relations);
    return found->second;
}

void folderCounted(benchmark::State& state, const std::filesystem::path& folder) {
    double bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) bytes += static_cast<double>(entry.file_size());
    state.counters["tasks"] = static_cast<double>(state.range(0));
    state.counters["MB"] = bytes / 1e6;
}

// The task studied in every round: a passed renaming task in InDesign, which reads and rewrites
// every file a study can touch but "failures.json".
ExecutionTrace studiedTrace() {
    return traceNumber(1);
}

void BM_Study(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto& pristine = learningFolder(count);
    const auto folder = BenchSupport::freshFolder();
    SystemClock clock;
    const auto surroundings = openEverywhere(clock);
    const auto task = taskOf(studiedTrace(), count);
    for (auto _ : state) {
        state.PauseTiming();
        // Every round studies the same folder, not one that grew by the rounds before.
        std::filesystem::copy(pristine, folder, std::filesystem::copy_options::overwrite_existing | std::filesystem::copy_options::recursive);
        state.ResumeTiming();
        LearningEngine::study(task, folder, surroundings);
    }
    if (LearningEngine::traces(folder).size() != count + 1) state.SkipWithError("the task was not studied");
    folderCounted(state, pristine);
    std::filesystem::remove_all(folder);
}

// The files a passed study reads and rewrites, with no rules: each read, parsed and rewritten
// atomically once ("genomes.json" only read, as the application is known).
void BM_StudyFilesPlain(benchmark::State& state) {
    const auto& pristine = learningFolder(static_cast<std::size_t>(state.range(0)));
    const auto folder = BenchSupport::freshFolder();
    std::filesystem::copy(pristine, folder);
    static const std::vector<std::string> rewritten{"traces.json", "grades.json", "when.json", "invented.json", "paces.json",
                                                    "applications.json", "tasks.json", "candidates.json", "experience.json",
                                                    "intents.json", "procedures.json", "relations.json", "maps.json"};
    for (auto _ : state) {
        benchmark::DoNotOptimize(JsonText::parse(Files::read(folder / "genomes.json").value_or("")));
        for (const auto& name : rewritten) {
            const auto bytes = Files::read(folder / name).value_or("");
            benchmark::DoNotOptimize(JsonText::parse(bytes));
            Files::writeAtomically(folder / name, bytes);
        }
    }
    folderCounted(state, pristine);
    std::filesystem::remove_all(folder);
}

void BM_Stage(benchmark::State& state) {
    const auto& folder = learningFolder(static_cast<std::size_t>(state.range(0)));
    const auto studied = studiedTrace();
    std::string stage;
    for (auto _ : state) {
        stage = LearningEngine::stage(studied.bundleID, studied.operation, folder);
        benchmark::DoNotOptimize(stage.data());
    }
    state.SetLabel(stage);
    folderCounted(state, folder);
}

// The two files the stage counts from, read and parsed with no rules.
void BM_StageFilesPlain(benchmark::State& state) {
    const auto& folder = learningFolder(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(JsonText::parse(Files::read(folder / "traces.json").value_or("")));
        benchmark::DoNotOptimize(JsonText::parse(Files::read(folder / "candidates.json").value_or("")));
    }
    folderCounted(state, folder);
}

BENCHMARK(BM_ReadRule)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilesRead)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonTextParse)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteAtomically)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Summary)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SummaryFiles)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Study)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StudyFilesPlain)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stage)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageFilesPlain)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrune
