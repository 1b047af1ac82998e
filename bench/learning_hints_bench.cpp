// What the learned hints cost once an assistant has studied many tasks: `familiar`, `brief` and
// `winning` over learning folders whose "tasks.json", "candidates.json", "failures.json" and
// "intents.json" hold 10,000 and 100,000 records each, beside the engine's read rule of the same
// files alone (what each query reads, under the engine's lock) in the same run. The application
// asked about is the last one stored, so each search walks the whole list.

#include "core/learning/learned_hints.h"
#include "core/learning/learning_files.h"
#include "core/learning/learning_records.h"

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {
namespace {

using LearningEngine::LockedFolder;
using LearningEngine::Stored;

constexpr std::string_view asked = "com.example.asked";
const std::vector<std::string> operations{"STYLE", "RENAME", "MOVE", "EXPORT", "CHANGE", "ALIGN"};
const std::vector<std::string> rungs{"scripting", "accessibility", "file", "compiled"};

// Many applications, each with a few operations and ways; the asked application's records come last.
std::string bundleOf(std::size_t n, std::size_t count) {
    return n + 4 >= count ? std::string(asked) : "com.example.app" + std::to_string(n % 2'000);
}

template <class T>
void store(const std::filesystem::path& folder, std::string_view name, std::vector<T> records) {
    Stored<T> list{std::move(records)};
    if (!LockedFolder(folder).write(name, list)) std::abort();
}

// One folder per size, made once and removed when the run ends.
const std::filesystem::path& learningFolder(std::size_t count) {
    static std::map<std::size_t, std::filesystem::path> made;
    auto [found, fresh] = made.try_emplace(count);
    if (fresh) {
        found->second = BenchSupport::freshFolder();
        std::vector<TaskMemory> tasks;
        std::vector<SkillCandidate> candidates;
        std::vector<FailureMemory> failures;
        std::vector<KeptIntent> intents;
        for (std::size_t n = 0; n < count; ++n) {
            const auto bundleID = bundleOf(n, count);
            const auto& operation = operations[n % operations.size()];
            const auto& rung = rungs[n % rungs.size()];
            tasks.push_back({operation, bundleID, "change the objects in front of the user", rung, static_cast<std::int64_t>(1 + n % 9), 900});
            candidates.push_back({operation, bundleID, "App", rung, n % 7 == 0 ? "discarded" : "experimental", 2});
            failures.push_back({operation, bundleID, rung, "failed", n % 2 ? "scripting" : ""});
            intents.push_back({"Objective number " + std::to_string(n), bundleID, "intent text " + std::to_string(n), 3, 2, 4'000, 0,
                               n % 5 == 0 ? "undone" : "passed"});
        }
        store(found->second, LearningEngine::tasksFile, std::move(tasks));
        store(found->second, LearningEngine::candidatesFile, std::move(candidates));
        store(found->second, LearningEngine::failuresFile, std::move(failures));
        store(found->second, LearningEngine::intentsFile, std::move(intents));
        static const bool removeAtExit = [] {
            std::atexit([] {
                for (const auto& [size, folder] : made) std::filesystem::remove_all(folder);
            });
            return true;
        }();
        benchmark::DoNotOptimize(removeAtExit);
    }
    return found->second;
}

// The objective of the asked application's last kept intent that passed.
std::string askedObjective(std::size_t count) {
    for (auto n = count; n-- > 0;)
        if (n % 5 != 0) return "Objective number " + std::to_string(n);
    return {};
}

void sized(benchmark::State& state) {
    state.counters["records"] = static_cast<double>(state.range(0));
}

void BM_Familiar(benchmark::State& state) {
    const auto& folder = learningFolder(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto rung = LearningEngine::familiar(asked, operations[(state.range(0) - 1) % operations.size()], folder);
        if (!rung) state.SkipWithError("nothing familiar");
        benchmark::DoNotOptimize(rung);
    }
    sized(state);
}

void BM_Brief(benchmark::State& state) {
    const auto& folder = learningFolder(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto hint = LearningEngine::brief(asked, operations[(state.range(0) - 1) % operations.size()], folder);
        if (!hint) state.SkipWithError("no hint");
        benchmark::DoNotOptimize(hint);
    }
    sized(state);
}

void BM_Winning(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto& folder = learningFolder(count);
    const auto objective = askedObjective(count);
    for (auto _ : state) {
        auto text = LearningEngine::winning(asked, objective, folder);
        if (!text) state.SkipWithError("no kept intent");
        benchmark::DoNotOptimize(text);
    }
    sized(state);
}

// The reference: the files each query reads, read by the engine's rule under its lock, and no
// search.
template <class... Records>
void readOnly(benchmark::State& state, const auto&... names) {
    const auto& folder = learningFolder(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        const LockedFolder files(folder);
        (benchmark::DoNotOptimize(files.read<Records>(names).records.size()), ...);
    }
    sized(state);
}

void BM_FamiliarFiles(benchmark::State& state) {
    readOnly<SkillCandidate, TaskMemory>(state, LearningEngine::candidatesFile, LearningEngine::tasksFile);
}

void BM_BriefFiles(benchmark::State& state) {
    readOnly<SkillCandidate, FailureMemory, TaskMemory>(state, LearningEngine::candidatesFile, LearningEngine::failuresFile,
                                                        LearningEngine::tasksFile);
}

void BM_WinningFiles(benchmark::State& state) {
    readOnly<KeptIntent>(state, LearningEngine::intentsFile);
}

BENCHMARK(BM_Familiar)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FamiliarFiles)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Brief)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BriefFiles)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Winning)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WinningFiles)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrune
