// Sign-ins per second from several threads at once, and how long account(token) takes while
// they run. Every sign-in derives a 120,000-round PBKDF2 digest; the derivation runs outside the
// object's lock, so sign-ins should scale with cores and account(token) should not wait on them.

#include "service/kestrune_api.h"

#include "platform/clock.h"
#include "fakes/scripted_mind.h"
#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using kestrune::KestruneAPI;

constexpr int signInThreads = 8;
const std::string password = "correct horse battery";

std::string emailOf(int index) { return "user" + std::to_string(index) + "@example.com"; }

// A service object over a fresh temporary folder holding `accounts` accounts.
class Fixture {
public:
    explicit Fixture(int accounts) {
        folder_ = kestrune::BenchSupport::freshFolder();
        api_ = std::make_unique<KestruneAPI>(folder_ / "KestruneCloud", mind_, "Gemini 3.5 Flash", clock_, KestruneAPI::LocalOpen::refused);
        for (int i = 0; i < accounts; ++i) tokens_.push_back(api_->join(emailOf(i), password).token);
    }
    ~Fixture() {
        api_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    KestruneAPI& api() { return *api_; }
    const std::string& token(int index) const { return tokens_[static_cast<std::size_t>(index)]; }

private:
    kestrune::SystemClock clock_;
    kestrune::ScriptedMind mind_;  // account operations never reach the model
    std::filesystem::path folder_;
    std::unique_ptr<KestruneAPI> api_;
    std::vector<std::string> tokens_;
};

Fixture* shared = nullptr;

// Each thread signs in to an account of its own, over and over.
void BM_SignIn(benchmark::State& state) {
    if (state.thread_index() == 0) shared = new Fixture(state.threads());
    for (auto _ : state) benchmark::DoNotOptimize(shared->api().signIn(emailOf(state.thread_index()), password));
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        delete shared;
        shared = nullptr;
    }
}
BENCHMARK(BM_SignIn)->ThreadRange(1, signInThreads)->UseRealTime()->Unit(benchmark::kMillisecond);

// account(token) on one thread, idle or with eight threads signing in all the while.
void BM_AccountWhileSigningIn(benchmark::State& state) {
    const int busy = static_cast<int>(state.range(0));
    Fixture fixture(busy + 1);
    std::atomic<bool> stop{false};
    std::atomic<long> signIns{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < busy; ++i)
        workers.emplace_back([&, i] {
            while (!stop.load()) {
                fixture.api().signIn(emailOf(i + 1), password);
                ++signIns;
            }
        });
    // Wait until the sign-ins are under way, so that every measured call overlaps them.
    while (busy > 0 && signIns.load() < busy) std::this_thread::yield();

    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(fixture.api().account(fixture.token(0)));
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    stop = true;
    for (auto& worker : workers) worker.join();

    std::sort(micros.begin(), micros.end());
    const auto at = [&](double share) { return micros[std::min(micros.size() - 1, static_cast<std::size_t>(share * micros.size()))]; };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = micros.back();
}
BENCHMARK(BM_AccountWhileSigningIn)->Arg(0)->Arg(signInThreads)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
