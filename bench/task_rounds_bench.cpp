// Task rounds through the whole service: a client posts to the HTTP server, the route table and
// KestruneAPI run the round, the gateway sends it to the loopback stand-in for the Gemini API,
// and the reply goes back. BM_TaskRounds counts rounds per second with 1 to 8 clients at once;
// BM_RoundOverTheModel pairs each service round with a direct request of the same size to the
// same stand-in and reports what the service adds (medians and 99th percentiles, microseconds).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_support.h"
#include "core/planning/tool_loop/prompt.h"
#include "fakes/raw_http.h"
#include "fakes/scoped_variable.h"
#include "fakes/service_requests.h"
#include "service/cloud_server.h"
#include "service/kestrune_api.h"
#include "service/launch_store.h"

namespace kestrune {
namespace {

using nlohmann::json;
using namespace BenchSupport;

constexpr int resumesPerTask = 8;  // then the task is finished and a new one started, so its conversation stays small

json modelAnswer() {
    return {{"candidates",
             json::array({{{"content", {{"parts", json::array({{{"functionCall", {{"name", "inspect_document"}, {"args", json::object()}}}}})}}}}})}};
}

// A tool result of about 2,000 characters, as an inspection of a short document reads.
std::string toolResult() {
    std::string result = "status: ok\noutput: ";
    while (result.size() < 2000) result += "Chapter heading set in 14 pt Garamond, page 12. ";
    return result;
}

const json context = {{"bundleID", "com.apple.TextEdit"}, {"appName", "TextEdit"}, {"windowTitle", "Letter"}};

// The executable's chain of objects over the fake Gemini API, served on a loopback port, with
// every file in a folder of its own.
struct Service {
    Service() {
        ::unsetenv("PORT");
        ::unsetenv("KESTRUNE_BIND");
        if (!server.start()) std::abort();
        const auto joined = callService(server.port(), "POST", "/v1/join", {{"email", "bench@example.com"}, {"password", "correct horse"}});
        token = joined.json.value("token", "");
        if (token.empty()) std::abort();
    }

    FakeGeminiChain chain{modelAnswer()};
    ScopedVariable data{"XDG_DATA_HOME", chain.folder.string()};
    KestruneAPI api{chain.serviceFolder, chain.minds.routed, "Gemini 3.5 Flash", chain.clock, KestruneAPI::LocalOpen::refused};
    LaunchStore launch{chain.serviceFolder};
    CloudServer server{api, chain.clock, {}, &launch};
    std::string token;
};

Service& service() {
    static Service instance;
    return instance;
}

// One client's task: each round() is one model round through the service, a start or a resume.
class Client {
public:
    explicit Client(Service& service) : service_(service) {}

    // False when the service answered anything but a reply with one call.
    bool round() {
        ServiceReply reply;
        if (id_.empty() || resumes_ == resumesPerTask) {
            if (!id_.empty()) callService(service_.server.port(), "POST", "/v1/tasks/" + id_ + "/finish", nullptr, service_.token);
            reply = callService(service_.server.port(), "POST", "/v1/tasks", {{"prompt", "Rename the chapter headings"}, {"context", context}},
                                service_.token);
            id_ = reply.json.is_object() ? reply.json.value("id", "") : "";
            resumes_ = 0;
        } else {
            reply = callService(service_.server.port(), "POST", "/v1/tasks/" + id_,
                                {{"results", {{{"name", "inspect_document"}, {"result", result_}}}}, {"context", context}}, service_.token);
            ++resumes_;
        }
        return reply.raw.status == 200 && reply.json.is_object() && reply.json["calls"].size() == 1;
    }

private:
    Service& service_;
    const std::string result_ = toolResult();
    std::string id_;
    int resumes_ = 0;
};

void BM_TaskRounds(benchmark::State& state) {
    Client client(service());
    for (auto _ : state)
        if (!client.round()) {
            state.SkipWithError("a round failed");
            break;
        }
    state.SetItemsProcessed(state.iterations());
}

// The request a mid-task round sends: the system text and declarations of the context, and a
// conversation of the opening, a call and a tool result.
struct DirectRound {
    DirectRound() {
        const auto host = HostContext::make("com.apple.TextEdit", "TextEdit");
        round.system = Prompt::system(host, false, false);
        round.tools = Prompt::declarations(host, false, false);
        round.conversation = json::array({
                                   {{"role", "user"}, {"parts", {{{"text", Prompt::opening("Rename the chapter headings", "", "")}}}}},
                                   {{"role", "model"}, {"parts", {{{"functionCall", {{"name", "inspect_document"}, {"args", json::object()}}}}}}},
                                   {{"role", "user"},
                                    {"parts", {{{"functionResponse", {{"name", "inspect_document"}, {"response", {{"result", toolResult()}}}}}}}}},
                               })
                       .get<Conversation>();
    }
    Round round;
};

// Each iteration runs a direct request to the stand-in and a round through the service back to
// back, so both meet the same load; "added" is the service round's time less the direct one's.
void BM_RoundOverTheModel(benchmark::State& state) {
    auto& running = service();
    Client client(running);
    const DirectRound direct;
    std::vector<double> model, through, added;
    bool failed = false;
    for (auto _ : state) {
        const double plain = timed([&] { return running.chain.minds.gemini.complete(direct.round); });
        const double served = timed([&] { return failed = !client.round() || failed; });
        model.push_back(plain);
        through.push_back(served);
        added.push_back(served - plain);
    }
    if (failed) state.SkipWithError("a round failed");
    reportSpread(state, "model_", model);
    reportSpread(state, "service_", through);
    reportSpread(state, "added_", added);
}

BENCHMARK(BM_TaskRounds)->ThreadRange(1, 8)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoundOverTheModel)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestrune
