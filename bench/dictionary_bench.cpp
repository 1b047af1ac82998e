// What reading a scripting dictionary and cutting its slices cost over a plain scan of the same
// text: a generated dictionary of about 1 MB (hundreds of classes) parsed into classes and a
// property index, and the path and capabilities cut for a few requests, beside one pass that only
// finds its "<class" and "<property" tags. And excerpts around a topic in a 1 MB text beside a
// case-insensitive find of the topic in the same text.

#include "core/access/dictionary_slices.h"
#include "core/access/script_dictionary.h"
#include "core/access/snippets.h"

#include "platform/regex.h"

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

namespace kestrune {
namespace {

// About 1 MB of sdef: suites of classes with elements, properties of one to three words, some
// read-only, and commands between them, as large applications' dictionaries have.
const std::string& dictionaryText() {
    static const std::string text = [] {
        const std::vector<std::string_view> words{"text", "frame", "page", "story", "color", "swatch", "layer", "font", "style", "table",
                                                  "cell", "image", "guide", "grid", "spread", "master", "note", "link", "index", "path"};
        std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<dictionary title=\"Generated\">\n";
        for (int suite = 0; out.size() < 1'000'000; ++suite) {
            out += "<suite name=\"Suite " + std::to_string(suite) + "\" code=\"s" + std::to_string(suite) + "\">\n";
            for (int c = 0; c < 20; ++c) {
                const int n = suite * 20 + c;
                const std::string name = std::string(words[n % words.size()]) + (n % 3 ? " " + std::string(words[(n / 3) % words.size()]) : "") +
                                         (n >= 60 ? " " + std::to_string(n) : "");
                out += "  <class name=\"" + name + "\" plural=\"" + name + "s\" code=\"c" + std::to_string(n) + "\"" +
                       (n % 4 == 0 ? " inherits=\"page item\"" : "") + " description=\"One " + name + " of the document.\">\n";
                for (int e = 0; e < 3; ++e) out += "    <element type=\"" + std::string(words[(n + e * 7) % words.size()]) + "\"/>\n";
                for (int p = 0; p < 14; ++p) {
                    const std::string property = std::string(words[(n + p) % words.size()]) +
                                                 (p % 2 ? " " + std::string(words[(n * 3 + p) % words.size()]) : "") +
                                                 (p % 5 == 0 ? " of the " + std::string(words[p % words.size()]) : "");
                    out += "    <property name=\"" + property + "\" code=\"p" + std::to_string(p) + "\" type=\"" +
                           (p % 3 ? "text" : "real") + "\"" + (p % 4 == 0 ? " access=\"r\"" : "") +
                           " description=\"The " + property + " of the " + name + ".\"/>\n";
                }
                out += "  </class>\n";
                out += "  <command name=\"act " + std::to_string(n) + "\" code=\"a" + std::to_string(n) +
                       "\" description=\"Does something to a " + name + ".\"><direct-parameter type=\"" + name + "\"/></command>\n";
            }
            out += "</suite>\n";
        }
        return out + "</dictionary>\n";
    }();
    return text;
}

const std::vector<std::string_view> requests{
    "Change the font of every story to Garamond",
    "Set the swatch color of the text frames",
    "Make the page guides blue",
    "Rename the layer",
    "Double the grid size of the master spread",
};

void BM_ParseDictionary(benchmark::State& state) {
    const auto& text = dictionaryText();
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

// The slices cut from a model already parsed, as the tool loop cuts them from the caches.
void BM_CutSlices(benchmark::State& state) {
    const auto model = SoftwareBrief::classes(dictionaryText());
    const auto index = SoftwareBrief::properties(dictionaryText());
    for (auto _ : state)
        for (const auto request : requests) {
            benchmark::DoNotOptimize(SoftwareBrief::surface(model, request));
            benchmark::DoNotOptimize(SoftwareBrief::capabilities(index, request));
        }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * requests.size()));
}
BENCHMARK(BM_CutSlices)->Unit(benchmark::kMillisecond);

// The reference: one pass that finds the tags the parser reads and nothing more.
void BM_ScanTags(benchmark::State& state) {
    const auto& text = dictionaryText();
    for (auto _ : state) {
        std::size_t found = 0;
        for (const std::string_view tag : {"<class", "<property"})
            for (auto at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) ++found;
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ScanTags)->Unit(benchmark::kMillisecond);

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
