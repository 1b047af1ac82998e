// The preparation of a model task: reading an application without a scripting dictionary (its
// window's controls run past the cut), learned hints, the privacy filters, the task text and the
// POST that opens the task on a loopback stand-in for the service, which answers at once.
// BM_PreparationOverThePost pairs each preparation with a bare POST of the same body through the
// same HTTP client to the same stand-in, and reports both and what the preparation adds (medians
// and 99th percentiles, microseconds).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_support.h"
#include "core/client/cloud_client.h"
#include "core/planning/tool_loop/task_note.h"
#include "core/planning/tool_loop/work_memory.h"
#include "fakes/fake_application_hosts.h"
#include "fakes/fake_learning.h"
#include "fakes/fake_model_api.h"
#include "fakes/fake_user_defaults.h"
#include "fakes/scoped_variable.h"
#include "platform/clock.h"
#include "platform/http_client.h"

namespace kestrune {
namespace {

using nlohmann::json;
using namespace BenchSupport;

constexpr std::string_view bundleID = "com.example.bench.Plain";
constexpr int pid = 900;
const std::string prompt = "Set the margin of the poster to 12 mm";

// An application without a dictionary whose window shows 60 labelled controls (about 6,700
// characters of outline), learning that holds a hint for the request, and a signed-in client of
// a stand-in for the service that answers every task at once.
struct Bench {
    Bench() {
        fake.workspace.install(std::string(bundleID), folder / "Plain.app");
        fake.workspace.launch({pid, std::string(bundleID), folder / "Plain.app", "Plain"});
        auto window = fake.accessibility.window(pid, {{"AXRole", "AXWindow"}, {"AXTitle", "Poster"}});
        for (int i = 0; i < 60; ++i)
            window->add({{"AXRole", "AXButton"}, {"AXTitle", "Control number " + std::to_string(i) + " of the poster's tool palette, left column"}});
        const auto operation = WorkMemory::operation(prompt);
        learning.answers.briefs[{std::string(bundleID), operation}] =
            "Fast path: set the margin through the Layout menu.\nKnown pattern: MARGIN succeeded 4 times through accessibility.";
        context.bundleID = std::string(bundleID);
        context.appName = "Plain";
        context.documentPath = "/Users/bench/Poster.plain";
        api.replyAlways(FakeModelApi::Reply::json(
            200, {{"id", "task-1"}, {"calls", json::array()}, {"account", {{"email", "bench@example.com"}, {"engine", "Gemini"}}}}));
        client.setToken("bench-session-token");
    }
    ~Bench() { std::filesystem::remove_all(folder); }
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    ModelPlanner::Preparation prepare() {
        return ModelPlanner::prepare(prompt, context, "", {}, [](std::string_view) {},
                                     {fake.hosts, learning, client, clock, folder / "Kestrune"});
    }

    const std::filesystem::path folder = freshFolder();
    ScopedVariable data{"XDG_DATA_HOME", folder.string()};
    FakeApplicationHosts fake;
    FakeLearning learning;
    SystemClock clock;
    FakeModelApi api;
    CurlHttpClient http;
    FakeUserDefaults defaults;
    CloudClient client{http, defaults, api.baseUrl(), ""};
    HostContext context;
};

void BM_PreparationOverThePost(benchmark::State& state) {
    Bench bench;
    // The bare POST carries the body of a real preparation, as the service received it.
    bench.prepare();
    const auto sent = bench.api.requests();
    if (sent.size() != 1 || sent[0].body.find("Controls for this request:") == std::string::npos) {
        state.SkipWithError("the preparation did not send its note");
        return;
    }
    HttpRequest post;
    post.method = "POST";
    post.url = bench.api.baseUrl() + "/v1/tasks";
    post.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer bench-session-token"}};
    post.body = sent[0].body;
    bench.api.keepRequests(false);  // thousands of notes would pile up

    std::vector<double> bare, prepared, added;
    bool failed = false;
    for (auto _ : state) {
        int status = 0;
        std::string task;
        const double plain = timed([&] { return status = bench.http.send(post).status; });
        const double whole = timed([&] { return task = bench.prepare().reply.id; });
        failed = failed || status != 200 || task != "task-1";
        bare.push_back(plain);
        prepared.push_back(whole);
        added.push_back(whole - plain);
    }
    if (failed) state.SkipWithError("a POST or a preparation failed");
    state.counters["body_bytes"] = static_cast<double>(post.body.size());
    reportSpread(state, "post_", bare);
    reportSpread(state, "prepare_", prepared);
    reportSpread(state, "added_", added);
}

BENCHMARK(BM_PreparationOverThePost)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestrune
