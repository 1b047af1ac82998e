// What the browser's side of the model tool loop costs on this machine: reading a long page text
// (its controls, its title, and the environment's remembered controls) beside splitting the same
// text into lines, and one request, poll and result round trip through the bridge on loopback
// beside a bare loopback connect, send and close.

#include "core/access/browser_bridge.h"
#include "core/access/browser_environment.h"
#include "core/access/page_snapshot.h"
#include "platform/clock.h"
#include "platform/loopback_listener.h"
#include "platform/text.h"

#include "fakes/raw_http.h"

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <string>
#include <thread>

namespace kestrune {
namespace {

constexpr std::string_view extension = "chrome-extension://kestrunebenchextension";

// A page of `count` control lines after a title and an address, as the extension writes them.
std::string pageText(int count) {
    std::string text = "PAGE\nhttps://shop.example/catalogue\nCatalogue\n";
    for (int id = 1; id <= count; ++id)
        text += "[" + std::to_string(id) + "] " + (id % 3 ? "link" : "button") + " \"Item number " + std::to_string(id) +
                "\" in stock, ships tomorrow\n";
    return text;
}

void BM_ReadPageText(benchmark::State& state) {
    const auto text = pageText(static_cast<int>(state.range(0)));
    SystemClock clock;
    BrowserBridge bridge(0, std::string(extension), clock);
    BrowserEnvironment environment(bridge);
    for (auto _ : state) {
        benchmark::DoNotOptimize(PageSnapshot::controls(text));
        benchmark::DoNotOptimize(PageSnapshot::title(text));
        environment.remember(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadPageText)->Arg(5000);

void BM_SplitLinesOnly(benchmark::State& state) {
    const auto text = pageText(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(Text::lines(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SplitLinesOnly)->Arg(5000);

std::string message(std::string_view line, std::string_view body = "") {
    return std::string(line) + "\r\nOrigin: " + std::string(extension) + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + std::string(body);
}

void BM_RequestPollResult(benchmark::State& state) {
    SystemClock clock;
    BrowserBridge bridge(0, std::string(extension), clock);
    bridge.start();
    const auto port = *bridge.listeningPort();
    const auto poll = message("POST /poll HTTP/1.1");
    for (auto _ : state) {
        auto reply = bridge.submit({{"name", "observe"}});
        const auto polled = parseReply(rawExchange(port, poll));
        const auto id = nlohmann::json::parse(polled.body).at("command").at("id");
        rawExchange(port, message("POST /result HTTP/1.1", nlohmann::json{{"id", id}, {"ok", true}, {"page", "PAGE\nDone"}}.dump()));
        benchmark::DoNotOptimize(reply.get());
    }
}
BENCHMARK(BM_RequestPollResult)->UseRealTime();

void BM_BareLoopbackConnect(benchmark::State& state) {
    LoopbackListener listener(0);
    std::atomic<bool> done{false};
    std::thread acceptor([&] {
        while (!done.load())
            if (auto connection = listener.accept(std::chrono::milliseconds(100))) (void)connection->read(4096, std::chrono::milliseconds(100));
    });
    const auto bytes = message("POST /poll HTTP/1.1");
    for (auto _ : state) {
        RawConnection connection(listener.port());
        benchmark::DoNotOptimize(connection.send(bytes));
    }
    done = true;
    listener.close();
    acceptor.join();
}
BENCHMARK(BM_BareLoopbackConnect)->UseRealTime();

}  // namespace
}  // namespace kestrune
