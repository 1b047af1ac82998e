// The model tool loop's own cost per round: whole runs through `ModelPlanner::collaborate` in
// which a loopback stand-in for the service answers every round at once with one "inspect_app"
// call, so each run reaches the round limit (40 rounds of results, then the task is finished and
// the run settled). Beside each run, as many bare POSTs of the same result bodies through the same
// HTTP client to the same stand-in, so both meet the same load on the machine. A round of the loop
// is timed from one reading of the front application (the "inspect_app" of a reply) to the next:
// the result's filters, the POST of the results, the reply's parsing and the next call's gate,
// permission and tool. Reported as medians and 99th percentiles, in microseconds.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_support.h"
#include "core/access/browser_bridge.h"
#include "core/access/browser_environment.h"
#include "core/client/cloud_client.h"
#include "core/model/cloud_reply.h"
#include "core/planning/tool_loop/tool_loop.h"
#include "fakes/fake_application_hosts.h"
#include "fakes/fake_installed_applications.h"
#include "fakes/fake_learning.h"
#include "fakes/fake_model_api.h"
#include "fakes/fake_notifier.h"
#include "fakes/fake_operating_system.h"
#include "fakes/fake_user_defaults.h"
#include "fakes/scoped_variable.h"
#include "platform/clock.h"
#include "platform/http_client.h"

namespace kestrune {
namespace {

using nlohmann::json;
using namespace BenchSupport;
using Instant = std::chrono::steady_clock::time_point;

constexpr std::string_view bundleID = "com.example.bench.Plain";
constexpr int pid = 901;
constexpr std::string_view prompt = "Set the margin of the poster to 12 mm";
constexpr std::string_view roundPath = "/v1/tasks/task-1";
constexpr std::size_t rounds = 40;

// An application without a scripting dictionary in front, with a window of a few controls; a
// signed-in client of a stand-in for the service that answers every request with one call to
// "inspect_app"; learning, the release records and the notifier as fakes.
struct Bench {
    Bench() {
        fake.workspace.install(std::string(bundleID), folder / "Plain.app");
        fake.workspace.launch({pid, std::string(bundleID), folder / "Plain.app", "Plain"});
        auto window = fake.accessibility.window(pid, {{"AXRole", "AXWindow"}, {"AXTitle", "Poster"}});
        for (int i = 0; i < 12; ++i) window->add({{"AXRole", "AXButton"}, {"AXTitle", "Control " + std::to_string(i)}});
        context.bundleID = std::string(bundleID);
        context.appName = "Plain";
        context.kind = HostKind::other;
        context.windowTitle = "Poster";
        context.selectedText = "Spring concert, Saturday 8 pm, town hall";
        context.documentPath = "/Users/bench/Poster.plain";
        const CloudReply answer{"task-1", {{"inspect_app", {}}}, std::nullopt, std::nullopt, {"bench@example.com", "Gemini"}};
        api.replyAlways(FakeModelApi::Reply::json(200, json(answer)));
        client.setToken("bench-session-token");
    }
    ~Bench() { std::filesystem::remove_all(folder); }
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    // One whole run; every reading of the front application is noted in `readings`.
    Turn run(std::vector<Instant>& readings) {
        const ModelPlanner::Observe observe = [&] {
            readings.push_back(std::chrono::steady_clock::now());
            return context;
        };
        const Collaboration request{std::string(prompt), context, PermissionMode::agent, true, "", "", false, ""};
        return ModelPlanner::collaborate(request, client, observe, [](std::string_view) { return true; },
                                         [](std::string_view) { return true; }, [](std::string_view) {}, cancel, loopServices);
    }

    const std::filesystem::path folder = freshFolder();
    ScopedVariable data{"XDG_DATA_HOME", folder.string()};
    FakeApplicationHosts fake;
    SystemClock clock;
    BrowserBridge bridge{0, "chrome-extension://kestrunebenchextension", clock};
    BrowserEnvironment browser{bridge};
    ModelPlanner::ToolServices tools{fake.hosts, browser, bridge};
    FakeLearning learning;
    FakeInstalledApplications applications;
    FakeOperatingSystem system;
    ReleaseTrace::Sources sources{applications, system, clock};
    FakeNotifier notifier;
    ModelPlanner::LoopServices loopServices{tools, learning, sources, notifier, folder / "Kestrune"};
    FakeModelApi api;
    CurlHttpClient http;
    FakeUserDefaults defaults;
    CloudClient client{http, defaults, api.baseUrl(), ""};
    CancelFlag cancel;
    HostContext context;
};

double micros(Instant from, Instant to) {
    return std::chrono::duration<double, std::micro>(to - from).count();
}

// Each iteration is one whole run of the loop, then the run's 40 result bodies posted bare. A
// round's "added" figure is the loop's round less the bare POST of the same index.
void BM_RoundsOverThePosts(benchmark::State& state) {
    Bench bench;
    // The bare POSTs carry the bodies and headers a real run sent, as the stand-in received them.
    std::vector<Instant> readings;
    const auto first = bench.run(readings);
    std::vector<HttpRequest> posts;
    for (const auto& sent : bench.api.requests()) {
        if (sent.path != roundPath) continue;
        HttpRequest post;
        post.method = "POST";
        post.url = bench.api.baseUrl() + sent.path;
        post.headers = {{"Content-Type", sent.header("content-type").value_or("")},
                        {"Authorization", sent.header("authorization").value_or("")}};
        post.body = sent.body;
        posts.push_back(std::move(post));
    }
    if (first.headline() != "Couldn't finish." || posts.size() != rounds || readings.size() != rounds) {
        state.SkipWithError("the run did not go the 40 rounds to the round limit");
        return;
    }
    bench.api.keepRequests(false);  // thousands of rounds would pile up

    std::vector<double> looped, bare, added, whole;
    bool failed = false;
    for (auto _ : state) {
        readings.clear();
        readings.reserve(rounds);
        const auto started = std::chrono::steady_clock::now();
        const auto turn = bench.run(readings);
        whole.push_back(micros(started, std::chrono::steady_clock::now()));
        failed = failed || turn.headline() != "Couldn't finish." || readings.size() != rounds;
        std::vector<double> plain;
        for (const auto& post : posts) {
            int status = 0;
            plain.push_back(timed([&] { return status = bench.http.send(post).status; }));
            failed = failed || status != 200;
        }
        for (std::size_t i = 1; i < readings.size(); ++i) {
            const double round = micros(readings[i - 1], readings[i]);
            looped.push_back(round);
            added.push_back(round - plain[i - 1]);
        }
        bare.insert(bare.end(), plain.begin(), plain.end());
    }
    if (failed) state.SkipWithError("a run or a POST failed");
    state.counters["body_bytes"] = static_cast<double>(posts.front().body.size());
    reportSpread(state, "round_", looped);
    reportSpread(state, "post_", bare);
    reportSpread(state, "added_", added);
    reportSpread(state, "run_", whole);
}

BENCHMARK(BM_RoundsOverThePosts)->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrune
