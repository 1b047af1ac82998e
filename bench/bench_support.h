#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// What the service benchmarks share: a folder of their own for the files they write, and the
// timing of single rounds reported as a median and a 99th percentile.
namespace kestrune::BenchSupport {

// A new empty folder under the system's temporary folder; the caller removes it. Aborts when none
// can be made, since a benchmark without its folder measures nothing.
inline std::filesystem::path freshFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrune-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    return pattern;
}

struct Spread {
    double median = 0, p99 = 0;
};

// The median and the 99th percentile of the times; zeros for none.
inline Spread spread(std::vector<double> micros) {
    if (micros.empty()) return {};
    std::sort(micros.begin(), micros.end());
    return {micros[micros.size() / 2], micros[std::min(micros.size() - 1, micros.size() * 99 / 100)]};
}

// The microseconds that one call of `round` takes; its result is kept from being optimised away.
template <class Round>
double timed(Round&& round) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(round());
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace kestrune::BenchSupport
