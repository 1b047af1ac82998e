#include "core/access/request_topics.h"

#include "platform/text.h"

#include <algorithm>
#include <array>
#include <unordered_set>

namespace kestrune {
namespace {

using SoftwareBrief::ScriptClass;
using SoftwareBrief::ScriptProperty;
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

// Whether the words hold the topic or its singular form.
bool names(const std::vector<std::string>& words, std::string_view topic) {
    return holds(words, topic) || holds(words, SoftwareBrief::singular(topic));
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

int SoftwareBrief::rank(std::string_view name, const std::vector<std::string>& topics) {
    const auto words = terms(name);
    if (words.empty()) return 0;
    // The score depends only on how many words the name has, so one named word settles it.
    const int score = words.size() == 1 ? 4 : words.size() <= 3 ? 3 : 1;
    return std::any_of(topics.begin(), topics.end(), [&](const std::string& topic) { return names(words, topic); }) ? score : 0;
}

bool SoftwareBrief::hasExactClass(const std::vector<ScriptClass>& classes, const std::vector<std::string>& topics) {
    return std::any_of(classes.begin(), classes.end(), [&](const ScriptClass& scriptClass) {
        return std::any_of(topics.begin(), topics.end(), [&](const std::string& topic) {
            for (const auto* text : {&scriptClass.name, &scriptClass.plural}) {
                const auto words = terms(*text);
                if (words.size() == 1 && (words.front() == topic || words.front() == singular(topic))) return true;
            }
            return false;
        });
    });
}

WriteRoute SoftwareBrief::writeRoute(const std::vector<ScriptClass>& model, const std::vector<ScriptProperty>& properties,
                                     std::string_view request) {
    const auto found = contentTopics(request);
    if (found.empty()) return WriteRoute::unknown;
    // A class the request names by its one-word name can be made or changed as a whole.
    if (hasExactClass(model, found)) return WriteRoute::writable;
    bool named = false, namedWord = false, wordWritable = false, namedPhrase = false, phraseWritable = false;
    for (const auto& property : properties) {
        const int score = rank(property.name, found);
        named = named || score >= 1;
        if (score == 4) {
            namedWord = true;
            wordWritable = wordWritable || property.writable;
        } else if (score == 3) {
            namedPhrase = true;
            phraseWritable = phraseWritable || property.writable;
        }
    }
    if (!named) return WriteRoute::unknown;
    if (namedWord) return wordWritable ? WriteRoute::writable : WriteRoute::readOnly;
    // A writable phrase among read-only ones leaves open which of them the request means.
    if (!namedPhrase || phraseWritable) return WriteRoute::unknown;
    return WriteRoute::readOnly;
}

WriteRoute SoftwareBrief::writeRoute(std::string_view bundleID, std::string_view request, Workspace& workspace, ProcessRunner& processes) {
    const auto model = cachedClasses(bundleID, workspace, processes);
    const auto index = indexedProperties(bundleID, workspace, processes);
    if (model.empty() && index.empty()) return WriteRoute::unknown;
    return writeRoute(model, index, request);
}

WriteRoute SoftwareBrief::writeRouteIn(std::string_view text, std::string_view request) {
    return writeRoute(classes(text), properties(text), request);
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
