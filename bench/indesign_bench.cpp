// What the InDesign adapter's own text work costs for a large change: building the range undo of
// 100,000 rows (the rows joined into one literal inside the undo script) beside a plain join of the
// same rows, and reading a change reply of 100,000 rows (the landed count and the undo rows) beside
// a plain split of the same reply.

#include "core/indesign/indesign_frame.h"
#include "core/indesign/indesign_scripts.h"
#include "platform/text.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace kestrune {
namespace {

// Range rows as a font change writes them: story id, first character, length and the old style,
// split by the unit separator, over a few stories of a long document.
std::vector<std::string> rangeRows(int count) {
    static const std::string styles[] = {"Regular", "Bold Italic", "Semibold", "Italic"};
    std::vector<std::string> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index)
        rows.push_back(std::to_string(240 + index % 7) + "\x1f" + std::to_string(1 + index * 37) + "\x1f" + std::to_string(4 + index % 11) +
                       "\x1f" + styles[index % 4]);
    return rows;
}

std::string changeReply(const std::vector<std::string>& rows) {
    return "OK\n" + std::to_string(rows.size()) + "\n" + Text::join(rows, "\n");
}

void BM_RangeUndo(benchmark::State& state) {
    const auto rows = rangeRows(static_cast<int>(state.range(0)));
    const auto body = InDesignAdapter::fontStyleBody();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto script = InDesignAdapter::rangeUndo(rows, body);
        bytes = script.size();
        benchmark::DoNotOptimize(script.data());
    }
    state.counters["script_bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RangeUndo)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_JoinRowsOnly(benchmark::State& state) {
    const auto rows = rangeRows(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const auto joined = Text::join(rows, "\n");
        benchmark::DoNotOptimize(joined.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_JoinRowsOnly)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_ReadChangeReply(benchmark::State& state) {
    const auto reply = changeReply(rangeRows(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        const auto change = InDesignAdapter::readChangeReply(reply);
        benchmark::DoNotOptimize(change.rows.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadChangeReply)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_SplitReplyOnly(benchmark::State& state) {
    const auto reply = changeReply(rangeRows(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        const auto pieces = Text::split(reply, "\n");
        benchmark::DoNotOptimize(pieces.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SplitReplyOnly)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrune
