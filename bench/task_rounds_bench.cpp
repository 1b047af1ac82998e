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

    // Finishes the task once it has had its resumes, so that the next round starts another.
    void finishIfDone() {
        if (id_.empty() || resumes_ < resumesPerTask) return;
        callService(service_.server.port(), "POST", "/v1/tasks/" + id_ + "/finish", nullptr, service_.token);
        id_.clear();
    }

    // The tool results the next round's conversation holds: none for a start.
    int results() const { return id_.empty() ? 0 : resumes_ + 1; }

    // False when the service answered anything but a reply with one call.
    bool round() {
        ServiceReply reply;
        if (id_.empty()) {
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
    for (auto _ : state) {
        client.finishIfDone();
        if (!client.round()) {
            state.SkipWithError("a round failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// The requests the service sends for a task's rounds: the system text and declarations of the
// context, and a conversation of the opening followed, for each tool result, by the call and its
// result. rounds[n] is the request of a round whose conversation holds n results.
struct DirectRounds {
    DirectRounds() {
        const auto host = HostContext::make("com.apple.TextEdit", "TextEdit");
        json conversation = json::array({{{"role", "user"}, {"parts", {{{"text", Prompt::opening("Rename the chapter headings", "", "")}}}}}});
        for (int results = 0; results <= resumesPerTask; ++results) {
            if (results > 0) {
                conversation.push_back({{"role", "model"}, {"parts", {{{"functionCall", {{"name", "inspect_document"}, {"args", json::object()}}}}}}});
                conversation.push_back(
                    {{"role", "user"}, {"parts", {{{"functionResponse", {{"name", "inspect_document"}, {"response", {{"result", toolResult()}}}}}}}}});
            }
            Round round;
            round.system = Prompt::system(host, false, false);
            round.tools = Prompt::declarations(host, false, false);
            round.conversation = conversation.get<Conversation>();
            rounds.push_back(std::move(round));
        }
    }
    std::vector<Round> rounds;
};

// Each iteration runs a direct request to the stand-in and a round through the service back to
// back, so both meet the same load; "added" is the service round's time less the direct one's.
// The direct request carries the conversation the service sends for that round, so both send the
// same text; a finished task's closing request is made before the timed pair.
void BM_RoundOverTheModel(benchmark::State& state) {
    auto& running = service();
    Client client(running);
    const DirectRounds direct;
    std::vector<double> model, through, added;
    bool failed = false;
    for (auto _ : state) {
        client.finishIfDone();
        const auto& sent = direct.rounds.at(static_cast<std::size_t>(client.results()));
        const double plain = timed([&] { return running.chain.minds.gemini.complete(sent); });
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
