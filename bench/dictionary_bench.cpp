// What reading a scripting dictionary and cutting its slices cost over a plain scan of the same
// text: a generated dictionary of about 1 MB (hundreds of classes) parsed into classes and a
// property index, and the model built from them, beside one pass that only finds its "<class" and
// "<property" tags; the path and capabilities cut for one request, beside that parse. The topics
// of 100,000 characters of distinct words, as one request and as ten. And excerpts around a topic
// in a 1 MB text beside a case-insensitive find of the topic in the same text.

#include "core/access/dictionary_model.h"
#include "core/access/dictionary_slices.h"
#include "core/access/request_topics.h"
#include "core/access/script_dictionary.h"
#include "core/model/tool_result_snippets.h"

#include "platform/regex.h"

#include "fakes/generated_dictionary.h"

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

namespace kestrune {
namespace {

void BM_ParseDictionary(benchmark::State& state) {
    const auto& text = GeneratedDictionary::text();
    std::size_t classes = 0;
    for (auto _ : state) {
        const auto model = SoftwareBrief::classes(text);
        benchmark::DoNotOptimize(SoftwareBrief::properties(text));
        classes = model.size();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["classes"] = static_cast<double>(classes);
}
BENCHMARK(BM_ParseDictionary)->Unit(benchmark::kMillisecond);

// What reading a dictionary builds once per application: the parse and the words of every name.
void BM_BuildModel(benchmark::State& state) {
    const auto& text = GeneratedDictionary::text();
    for (auto _ : state) benchmark::DoNotOptimize(SoftwareBrief::DictionaryModel(SoftwareBrief::classes(text), SoftwareBrief::properties(text)));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_BuildModel)->Unit(benchmark::kMillisecond);

// The path and the capabilities of one request, cut from a model already built as the tool loop
// cuts them from the caches (each cuts the surface); each iteration takes the next request.
void BM_CutSlices(benchmark::State& state) {
    const SoftwareBrief::DictionaryModel model(SoftwareBrief::classes(GeneratedDictionary::text()), SoftwareBrief::properties(GeneratedDictionary::text()));
    const auto& requests = GeneratedDictionary::requests();
    std::size_t next = 0;
    for (auto _ : state) {
        const auto request = requests[next++ % requests.size()];
        benchmark::DoNotOptimize(SoftwareBrief::surface(model, request));
        benchmark::DoNotOptimize(SoftwareBrief::capabilities(model, request));
    }
}
BENCHMARK(BM_CutSlices)->Unit(benchmark::kMillisecond);

// The reference: one pass that finds the tags the parser reads and nothing more.
void BM_ScanTags(benchmark::State& state) {
    const auto& text = GeneratedDictionary::text();
    for (auto _ : state) {
        std::size_t found = 0;
        for (const std::string_view tag : {"<class", "<property"})
            for (auto at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) ++found;
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ScanTags)->Unit(benchmark::kMillisecond);

// Requests of `characters` characters of distinct words (letters only, none of them common words),
// as many as make 100,000 characters: one long request, or ten of 10,000 characters. Topics are
// cut from all of them each iteration, so the rows compare the same amount of text.
void BM_TopicsOfDistinctWords(benchmark::State& state) {
    constexpr std::size_t total = 100'000;
    const auto characters = static_cast<std::size_t>(state.range(0));
    std::vector<std::string> requests(total / characters);
    std::size_t word = 0;
    for (auto& request : requests)
        while (request.size() < characters) {
            std::string spelled = "qz";
            for (auto rest = ++word; rest > 0; rest /= 26) spelled += static_cast<char>('a' + rest % 26);
            request += spelled + " ";
        }
    std::size_t topics = 0;
    for (auto _ : state) {
        topics = 0;
        for (const auto& request : requests) topics += SoftwareBrief::topics(request).size();
    }
    state.counters["topics"] = static_cast<double>(topics);
}
BENCHMARK(BM_TopicsOfDistinctWords)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// A 1 MB text in which the topic turns up a few times, fewer than the eight excerpts kept, so
// both the excerpts and the reference read the whole text.
const std::string& longText() {
    static const std::string text = [] {
        std::string out;
        for (int i = 0; out.size() < 1'000'000; ++i)
            out += "Paragraph " + std::to_string(i) + " of the long report runs on about its subject for a while. " +
                   (i % 2000 == 0 ? "Here the Swatch turns up. " : "") + (i % 3 ? "\n" : "\n\n");
        return out;
    }();
    return text;
}

void BM_Snippets(benchmark::State& state) {
    const auto& text = longText();
    for (auto _ : state) benchmark::DoNotOptimize(Runtime::snippets(text, "swatch"));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Snippets)->Unit(benchmark::kMillisecond);

// The reference: every case-insensitive match of the topic, nothing cut around them.
void BM_FindTopic(benchmark::State& state) {
    const auto& text = longText();
    const Regex topic(Regex::literal("swatch"), Regex::Case::insensitive);
    for (auto _ : state) benchmark::DoNotOptimize(topic.all(text).size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FindTopic)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrune
