#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/fake_model_api.h"
#include "fakes/scoped_variable.h"
#include "fakes/service_minds.h"
#include "platform/clock.h"
#include "platform/http_client.h"
#include "service/providers/model_gateway.h"

// What the service benchmarks share: a folder of their own for the files they write, the
// service's model chain over a stand-in for the Gemini API, and the timing of single rounds
// reported as a median and a 99th percentile.
namespace kestrune::BenchSupport {

// A new empty folder under the system's temporary folder; the caller removes it. Aborts when none
// can be made, since a benchmark without its folder measures nothing.
inline std::filesystem::path freshFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrune-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    return pattern;
}

// The service's providers and model gateway over a fake Gemini API on loopback that answers every
// round with `answer` and keeps its connections open. Its files live in a fresh folder, the service's own files (the gateway's
// ledger) in "KestruneCloud" below it, and the folder is removed at the end.
struct FakeGeminiChain {
    explicit FakeGeminiChain(const nlohmann::json& answer) {
        api.replyAlways(FakeModelApi::Reply::json(200, answer));
        api.keepRequests(false);  // thousands of rounds of a large conversation would pile up
        api.keepAlive(true);      // as the model APIs keep theirs, so rounds go out on open connections
    }
    ~FakeGeminiChain() { std::filesystem::remove_all(folder); }
    FakeGeminiChain(const FakeGeminiChain&) = delete;
    FakeGeminiChain& operator=(const FakeGeminiChain&) = delete;

    const std::filesystem::path folder = freshFolder();
    const std::filesystem::path serviceFolder = folder / "KestruneCloud";
    FakeModelApi api;
    CurlHttpClient http;
    SystemClock clock;
    ServiceMinds minds{http, {.gemini = {"AIza-bench-key", api.baseUrl()}}};
    ModelGateway gateway{minds.routed, serviceFolder, clock};
};

// Reports the median and the 99th percentile of the times, in microseconds, as the counters
// "<prefix>median_us" and "<prefix>p99_us"; zeros for no times.
inline void reportSpread(benchmark::State& state, const std::string& prefix, std::vector<double> micros) {
    double median = 0, p99 = 0;
    if (!micros.empty()) {
        std::sort(micros.begin(), micros.end());
        median = micros[micros.size() / 2];
        p99 = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    }
    state.counters[prefix + "median_us"] = median;
    state.counters[prefix + "p99_us"] = p99;
}

// The microseconds that one call of `round` takes; its result is kept from being optimised away.
template <class Round>
double timed(Round&& round) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(round());
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace kestrune::BenchSupport
