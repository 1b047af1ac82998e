// What the layout program's parser and interpreter cost: running the example program and a loop
// three levels deep over a document of 200 spreads of 2 pages of 40 items, beside a plain walk over
// every item of the same document; and parsing a program of 5,000 lines, beside cutting the same
// text into lines.

#include "core/indesign/indesign_program_parse.h"
#include "core/indesign/indesign_program_run.h"
#include "platform/text.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace kestrune {
namespace {

using namespace InDesignProgram;

// 200 spreads of 2 pages; each page holds 20 images (portrait and landscape by turns), 10 text
// frames and 10 empty frames, named and sized apart.
const Model& document() {
    static const Model built = [] {
        Model model;
        std::int64_t id = 1;
        for (int spread = 0; spread < 200; ++spread) {
            auto& pages = model.spreads.emplace_back();
            for (int page = 0; page < 2; ++page) {
                auto& current = pages.emplace_back(Model::Page{id++, 100 + spread, {}});
                for (int item = 0; item < 40; ++item) {
                    const char* kind = item < 20 ? "image" : item < 30 ? "text" : "frame";
                    const double top = item * 5.0, left = item * 3.0;
                    const double width = item % 2 ? 120 : 60, height = item % 2 ? 60 : 120;
                    current.items.push_back({id++, kind, top, left, top + height, left + width, item < 20 ? 0 : 25 + item,
                                             "item " + std::to_string(item)});
                }
            }
        }
        return model;
    }();
    return built;
}

// Runs the program over the document from the top level in every iteration. A program that does
// not parse, or a run that succeeds when it should fail or the other way round, aborts: the
// benchmark would measure something else.
void runOver(benchmark::State& state, std::string_view text, bool fails = false) {
    auto parsed = parse(text);
    if (!std::holds_alternative<Body>(parsed)) std::abort();
    const auto& program = std::get<Body>(parsed);
    std::size_t changes = 0;
    for (auto _ : state) {
        Environment env;
        auto outcome = run(program, document(), env, std::nullopt, std::nullopt);
        if (std::holds_alternative<Failure>(outcome) != fails) std::abort();
        if (!fails) changes = std::get<std::vector<Change>>(outcome).size();
        benchmark::DoNotOptimize(outcome);
    }
    if (!fails) state.counters["changes"] = static_cast<double>(changes);
}

void BM_ExampleProgram(benchmark::State& state) {
    runOver(state,
            "for spread\n  let portraits = find image where portrait\n  let nxt = next spread\n  let n = count image where portrait\n"
            "  if n > 1\n    move portraits to nxt\n  end\nend\nfor image\n  if landscape\n    resize image to 120 180\n  end\nend\n");
}
BENCHMARK(BM_ExampleProgram)->Unit(benchmark::kMillisecond);

// Every image of each spread once per page of the spread, with a binding and a condition on each.
void BM_NestedLoops(benchmark::State& state) {
    runOver(state,
            "for spread\n  for page\n    for image\n      let c = count words of opposite\n      if landscape\n"
            "        resize image to 120 180\n      end\n    end\n  end\nend\n");
}
BENCHMARK(BM_NestedLoops)->Unit(benchmark::kMillisecond);

// The reference: every item of the same document visited once, its shape tested and a change made
// for each landscape image, with no program in between.
void BM_PlainWalk(benchmark::State& state) {
    const auto& model = document();
    std::size_t changes = 0;
    for (auto _ : state) {
        std::vector<Change> made;
        for (const auto& pages : model.spreads)
            for (const auto& page : pages)
                for (const auto& item : page.items)
                    if (item.kind == "image" && item.landscape())
                        made.push_back({item.id, page.id, page.id, item.top, item.left, item.bottom, item.right, item.top,
                                        item.left, item.top + 180, item.left + 120});
        changes = made.size();
        benchmark::DoNotOptimize(made);
    }
    state.counters["changes"] = static_cast<double>(changes);
}
BENCHMARK(BM_PlainWalk)->Unit(benchmark::kMillisecond);

// Programs that a bound stops, over the same document: how long a run may take before it fails.
// An image loop inside an image loop: 64 million iterations, stopped after a million.
void BM_StoppedByIterations(benchmark::State& state) {
    runOver(state, "for image\n  for image\n    if portrait\n    end\n  end\nend\n", true);
}
BENCHMARK(BM_StoppedByIterations)->Unit(benchmark::kMillisecond);

// A count of every frame in each iteration of an image loop in a page loop: about 6,000 iterations,
// stopped when the counts have looked at a hundred million items.
void BM_StoppedBySearches(benchmark::State& state) {
    runOver(state, "for page\n  for image\n    let n = count frame where name contains 39\n  end\nend\n", true);
}
BENCHMARK(BM_StoppedBySearches)->Unit(benchmark::kMillisecond);

// 500 blocks of 10 lines, indented, with loops, bindings, branches, moves and resizes.
const std::string& longProgram() {
    static const std::string text = [] {
        std::string program;
        for (int block = 0; block < 500; ++block)
            program += "for spread\n  let p = find image where portrait\n  let nxt = next spread\n"
                       "  let n = count image where portrait\n  if n > 1\n    move p to nxt\n  else\n"
                       "    resize p to 120 180\n  end\nend\n";
        return program;
    }();
    return text;
}

void BM_Parse5000Lines(benchmark::State& state) {
    for (auto _ : state) {
        auto outcome = parse(longProgram());
        if (!std::holds_alternative<Body>(outcome)) std::abort();
        benchmark::DoNotOptimize(outcome);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 5'000);
}
BENCHMARK(BM_Parse5000Lines)->Unit(benchmark::kMicrosecond);

void BM_SplitLinesOnly(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Text::lines(longProgram()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 5'000);
}
BENCHMARK(BM_SplitLinesOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestrune
