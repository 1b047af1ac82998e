// What the deterministic planner's rules cost over reading the text once: plans per second over
// the requests of the planner's test tables, beside Planner::normalize of the same requests in the
// same run (every plan normalizes its request once, so the difference is the rules' own work).

#include "core/planning/planner/planner.h"

#include "fakes/planner_requests.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace kestrune {
namespace {

const std::vector<PlannerRequests::Row>& requests() {
    static const std::vector<PlannerRequests::Row> rows = [] {
        std::vector<PlannerRequests::Row> all;
        for (const auto* table : {&PlannerRequests::entry(), &PlannerRequests::glyphs(), &PlannerRequests::indesign(),
                                  &PlannerRequests::finder(), &PlannerRequests::keynote()})
            all.insert(all.end(), table->begin(), table->end());
        return all;
    }();
    return rows;
}

void BM_Plan(benchmark::State& state) {
    const auto& rows = requests();
    for (auto _ : state)
        for (const auto& row : rows) benchmark::DoNotOptimize(Planner::plan(row.request, row.host, row.appName));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rows.size()));
    state.counters["requests"] = static_cast<double>(rows.size());
}
BENCHMARK(BM_Plan)->UseRealTime()->Threads(1)->Threads(8);

void BM_NormalizeOnly(benchmark::State& state) {
    const auto& rows = requests();
    for (auto _ : state)
        for (const auto& row : rows) benchmark::DoNotOptimize(Planner::normalize(row.request));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rows.size()));
}
BENCHMARK(BM_NormalizeOnly)->UseRealTime()->Threads(1)->Threads(8);

}  // namespace
}  // namespace kestrune
