// What the window-chat memory costs per request once it is full: with 200 chats, recording one
// exchange and answering the note and the transcript for the next request, beside loading and
// saving the same chats.json alone in the same run (the desktop application does both per request).

#include "core/runtime/window_chats.h"

#include "bench_support.h"
#include "core/model/host_context.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace kestrune {
namespace {

HostContext window(int number) {
    auto context = HostContext::make("com.apple.iWork.Pages", "Pages");
    context.windowTitle = "Chapter " + std::to_string(number);
    context.documentPath = "/Users/ann/Documents/Chapter " + std::to_string(number) + ".pages";
    return context;
}

// 200 chats, each with four recent turns and a full folded text, as after months of use.
const WindowChats& fullMemory() {
    static const WindowChats memory = [] {
        WindowChats filled;
        for (int chat = 0; chat < 200; ++chat)
            for (int turn = 0; turn < 8; ++turn)
                filled.record(window(chat), "make the heading of section " + std::to_string(turn) + " bold and a little larger, like the others",
                              "Changed 3 headings in Chapter " + std::to_string(chat) + ": bold, 18 pt, keeping the colour.");
        return filled;
    }();
    return memory;
}

void BM_RecordNoteTranscript(benchmark::State& state) {
    auto memory = fullMemory();
    const auto current = window(42);
    int turn = 0;
    for (auto _ : state) {
        memory.record(current, "make the heading of section " + std::to_string(turn++ % 8) + " italic", "Changed 1 heading.");
        benchmark::DoNotOptimize(memory.note(current, "use the same style as chapter 7 and chapter 12"));
        benchmark::DoNotOptimize(memory.transcript(current));
    }
}
BENCHMARK(BM_RecordNoteTranscript);

void BM_LoadAndSave(benchmark::State& state) {
    const auto folder = BenchSupport::freshFolder();
    const auto file = folder / "chats.json";
    fullMemory().save(file);
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(file));
    for (auto _ : state) {
        auto memory = WindowChats::load(file);
        memory.save(file);
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_LoadAndSave);

}  // namespace
}  // namespace kestrune
