// What one gateway round (outbound policy, routing, ledger line) adds over a direct request to the
// same model API. The API is the loopback fake, so the network part is the same for both and the
// difference is the gateway's own work. The benchmarks report the median and the 99th percentile
// of single rounds, in microseconds.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_support.h"
#include "platform/clock.h"
#include "service/providers/model_gateway.h"

namespace kestrune {
namespace {

using nlohmann::json;
using namespace BenchSupport;

// A conversation the size of a busy task: a long system text, thirteen declarations, an opening
// turn, a model turn with a call, a tool result of 6,000 characters and, when `imageBytes` is not
// zero, a screenshot of that many Base64 characters.
Round conversation(std::size_t imageBytes) {
    Round c;
    for (int i = 0; i < 60; ++i) c.system += "Rule " + std::to_string(i) + ": act through the application, one step at a time.\n";
    json tools = json::array();
    for (int i = 0; i < 13; ++i)
        tools.push_back({{"name", "tool_" + std::to_string(i)},
                         {"description", "Does one thing in the front application and reports what changed."},
                         {"parameters", {{"type", "OBJECT"}, {"properties", {{"summary", {{"type", "STRING"}}}, {"code", {{"type", "STRING"}}}}}}}});
    std::string result = "status: ok\noutput: ";
    while (result.size() < 6000) result += "Chapter heading set in 14 pt Garamond, page 12. ";
    json resultParts = json::array({{{"functionResponse", {{"name", "inspect_document"}, {"response", {{"result", result}}}}}}});
    if (imageBytes > 0) resultParts.push_back({{"inlineData", {{"mimeType", "image/jpeg"}, {"data", std::string(imageBytes, 'Q')}}}});
    const json contents = json::array({
        {{"role", "user"}, {"parts", json::array({{{"text", "Rename the chapter headings and keep the password: hunter2 out of it"}}})}},
        {{"role", "model"}, {"parts", json::array({{{"functionCall", {{"name", "inspect_document"}, {"args", json::object()}}}}})}},
        {{"role", "user"}, {"parts", resultParts}},
    });
    c.conversation = contents.get<Conversation>();
    c.tools = std::move(tools);
    return c;
}

json modelAnswer() {
    return {{"candidates", json::array({{{"content", {{"parts", json::array({{{"functionCall", {{"name", "done"}, {"args", {{"summary", "ok"}}}}}}})}}}}})}};
}

// Each iteration runs one direct round and one gateway round back to back, so both meet the same
// load on the machine; "added" is the gateway round's time less the direct round's, per pair.
void BM_DirectThenGateway(benchmark::State& state) {
    FakeGeminiChain chain(modelAnswer());
    const Round c = conversation(static_cast<std::size_t>(state.range(0)));
    std::vector<double> direct, gateway, added;
    for (auto _ : state) {
        Round round = c;  // the gateway masks its round in place; the copy is the caller's, as a task's snapshot is
        const double plain = timed([&] { return chain.minds.gemini.complete(c); });
        const double guarded = timed([&] {
            round.choice = chain.gateway.select("gemini-3.5-flash", "gemini", "");
            return chain.gateway.complete(std::move(round));
        });
        direct.push_back(plain);
        gateway.push_back(guarded);
        added.push_back(guarded - plain);
    }
    reportSpread(state, "direct_", direct);
    reportSpread(state, "gateway_", gateway);
    reportSpread(state, "added_", added);
}

// The gateway's own share alone: policy, ledger line, and a provider that answers at once.
class InstantMind final : public Mind {
public:
    MindOutput complete(const Round&) override { return {}; }
};

void BM_GatewayOwnWork(benchmark::State& state) {
    InstantMind instant;
    SystemClock clock;
    const auto folder = freshFolder();
    ModelGateway gateway(instant, folder, clock);
    const Round c = conversation(static_cast<std::size_t>(state.range(0)));
    std::vector<double> rounds;
    for (auto _ : state) {
        Round round = c;
        round.choice = gateway.select("", "", "");
        rounds.push_back(timed([&] { return gateway.complete(std::move(round)); }));
    }
    reportSpread(state, "", rounds);
    std::filesystem::remove_all(folder);
}

// Without a screenshot, and with one of 200 KB.
BENCHMARK(BM_DirectThenGateway)->Arg(0)->Arg(200'000)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GatewayOwnWork)->Arg(0)->Arg(200'000)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestrune
