#include "core/access/request_topics.h"

#include "platform/text.h"

#include <algorithm>
#include <array>
#include <unordered_set>

namespace kestrune {
namespace {

using SoftwareBrief::DictionaryModel;
using SoftwareBrief::WriteRoute;

// The words every request has and no dictionary name is about.
constexpr std::array<std::string_view, 40> skipped{
    "the", "and", "for", "with", "from", "into", "that", "this", "these", "those", "your", "you", "please", "just",
    "want", "can", "make", "change", "turn", "set", "my", "get", "put", "add", "new", "all", "some", "not",
    "now", "out", "its", "app", "application", "are", "was", "has", "have", "let", "one", "our"};
// Words that name where content lives, not the content a request changes.
constexpr std::array<std::string_view, 9> containers{"document", "page", "window", "file", "item", "object", "element", "entire", "across"};
constexpr std::array<std::string_view, 7> repairWords{"fix", "check", "find", "repair", "clean", "correct", "resolve"};
// Names holding these words are settings of the application rather than content.
constexpr std::array<std::string_view, 5> noiseWords{"preference", "preset", "option", "default", "mapping"};

template <typename List>
bool holds(const List& list, std::string_view word) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

}  // namespace

std::vector<std::string> SoftwareBrief::topics(std::string_view request) {
    const auto words = terms(request);
    // The words taken so far, beside their ordered list: a long request of distinct words would
    // otherwise search the list once for each of its words. Both are sized for every word at
    // once; grown step by step, a long request's lists were copied and paged in again and again.
    std::vector<std::string> found;
    found.reserve(words.size());
    std::unordered_set<std::string_view> taken;
    taken.reserve(words.size());
    for (const auto& word : words) {
        if (Text::count(word) < 3 || holds(skipped, word) || !taken.insert(word).second) continue;
        found.push_back(word);
    }
    return found;
}

std::vector<std::string> SoftwareBrief::contentTopics(std::string_view request) {
    auto found = topics(request);
    std::erase_if(found, [](const std::string& topic) {
        return holds(containers, topic) || holds(containers, singular(topic)) || holds(repairWords, topic);
    });
    return found;
}

std::vector<std::string> SoftwareBrief::terms(std::string_view name) {
    return Text::words(Text::lower(name));
}

std::string SoftwareBrief::singular(std::string_view word) {
    auto lowered = Text::lower(word);
    const auto length = Text::count(lowered);
    if (lowered.ends_with("ies") && length >= 5) return lowered.substr(0, lowered.size() - 3) + "y";
    if (lowered.ends_with("es") && length >= 5) return lowered.substr(0, lowered.size() - 2);
    if (lowered.ends_with("s") && length >= 4 && !lowered.ends_with("ss")) return lowered.substr(0, lowered.size() - 1);
    return lowered;
}

bool SoftwareBrief::noise(std::string_view name) {
    const auto lowered = Text::lower(name);
    return std::any_of(noiseWords.begin(), noiseWords.end(), [&](std::string_view word) { return lowered.find(word) != std::string::npos; });
}

std::vector<int> SoftwareBrief::ranks(const DictionaryModel& model, const std::vector<std::string>& topics) {
    // The words of the model that a topic names, itself or by its singular form.
    std::vector<bool> named(model.wordCount(), false);
    for (const auto& topic : topics)
        for (const auto& form : {topic, singular(topic)})
            if (const auto word = model.word(form)) named[*word] = true;
    std::vector<int> scores;
    scores.reserve(model.names().size());
    for (const auto& name : model.names()) {
        const auto& words = name.words;
        const bool hit = std::any_of(words.begin(), words.end(), [&](std::uint32_t word) { return named[word]; });
        // The score depends only on how many words the name has, so one named word settles it.
        scores.push_back(!hit ? 0 : words.size() == 1 ? 4 : words.size() <= 3 ? 3 : 1);
    }
    return scores;
}

bool SoftwareBrief::hasExactClass(const DictionaryModel& model, const std::vector<int>& ranks) {
    // Only a one-word name scores 4, and it does exactly when a topic or its singular is that word.
    for (std::size_t at = 0; at < model.classes().size(); ++at)
        if (ranks[model.className(at)] == 4 || ranks[model.pluralName(at)] == 4) return true;
    return false;
}

WriteRoute SoftwareBrief::writeRoute(const DictionaryModel& model, std::string_view request) {
    const auto found = contentTopics(request);
    if (found.empty()) return WriteRoute::unknown;
    const auto scores = ranks(model, found);
    // A class the request names by its one-word name can be made or changed as a whole.
    if (hasExactClass(model, scores)) return WriteRoute::writable;
    bool named = false, namedWord = false, wordWritable = false, namedPhrase = false, phraseWritable = false;
    for (std::size_t at = 0; at < model.index().size(); ++at) {
        const int score = scores[model.indexName(at)];
        const bool writable = model.index()[at].writable;
        named = named || score >= 1;
        if (score == 4) {
            namedWord = true;
            wordWritable = wordWritable || writable;
        } else if (score == 3) {
            namedPhrase = true;
            phraseWritable = phraseWritable || writable;
        }
    }
    if (!named) return WriteRoute::unknown;
    if (namedWord) return wordWritable ? WriteRoute::writable : WriteRoute::readOnly;
    // A writable phrase among read-only ones leaves open which of them the request means.
    if (!namedPhrase || phraseWritable) return WriteRoute::unknown;
    return WriteRoute::readOnly;
}

WriteRoute SoftwareBrief::writeRoute(std::string_view bundleID, std::string_view request, Workspace& workspace, ProcessRunner& processes) {
    const auto model = cachedModel(bundleID, workspace, processes);
    if (model->classes().empty() && model->index().empty()) return WriteRoute::unknown;
    return writeRoute(*model, request);
}

WriteRoute SoftwareBrief::writeRouteIn(std::string_view text, std::string_view request) {
    return writeRoute(DictionaryModel(classes(text), properties(text)), request);
}

bool SoftwareBrief::scriptCanWrite(std::string_view bundleID, std::string_view request, Workspace& workspace, ProcessRunner& processes) {
    const auto text = dictionary(bundleID, workspace, processes);
    // Without a dictionary nothing says a script cannot; the application's own answer will.
    if (!text) return true;
    return scriptCanWriteIn(*text, request);
}

bool SoftwareBrief::scriptCanWriteIn(std::string_view text, std::string_view request) {
    return writeRouteIn(text, request) == WriteRoute::writable;
}

}  // namespace kestrune
