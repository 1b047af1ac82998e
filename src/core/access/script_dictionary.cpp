#include "core/access/script_dictionary.h"

#include "core/access/dictionary_model.h"
#include "core/model/tool_result_snippets.h"

#include "platform/file_chunks.h"
#include "platform/file_name.h"
#include "platform/files.h"
#include "platform/finder_order.h"
#include "platform/kestrune_error.h"
#include "platform/process_runner.h"
#include "platform/regex.h"
#include "platform/temporary_file.h"
#include "platform/text.h"
#include "platform/workspace.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_set>

namespace kestrune {
namespace {

using SoftwareBrief::DictionaryModel;
using SoftwareBrief::ScriptClass;
using SoftwareBrief::ScriptProperty;

// What the dictionaries hold for the life of the process. Every read and write of the three tables
// happens under `gate`; a loader broadcasts `changed` when it leaves `loadingIDs`.
struct Caches {
    std::mutex gate;
    std::condition_variable changed;
    std::map<std::string, std::string, std::less<>> dictionaries;  // "" for an application without a readable dictionary
    // The classes and the property index of each dictionary, with their names' words; stored in
    // the same step as the text, so every application in `dictionaries` has its model here.
    std::map<std::string, std::shared_ptr<const DictionaryModel>, std::less<>> models;
    std::set<std::string, std::less<>> loadingIDs;
};

Caches& caches() {
    // Never destroyed: a background read may still be under way while the process exits.
    static Caches& shared = *new Caches;
    return shared;
}

std::optional<std::string> textOrNone(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return text;
}

// The value of `name="…"` in a tag's attribute text, taken as written (entities stay encoded);
// none when the name with `="` does not occur or no closing quote follows. The search is plain
// and case-sensitive, as the tags are written by tools.
std::optional<std::string> attribute(std::string_view attributes, std::string_view name) {
    const std::string key = std::string(name) + "=\"";
    const auto at = attributes.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    const auto start = at + key.size();
    const auto close = attributes.find('"', start);
    if (close == std::string_view::npos) return std::nullopt;
    return std::string(attributes.substr(start, close - start));
}

// Whether a tag name that stops before `at` ends there as a word, as a regular expression's "\b"
// after it would find: no letter, digit, mark or connector follows ("<class-extension" ends its
// "<class", "<classes" does not).
bool endsName(std::string_view text, std::size_t at) {
    if (at >= text.size()) return true;
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) return !(std::isalnum(byte) || byte == '_');
    static const Regex wordCharacter("^\\w");
    return !wordCharacter.search(text.substr(at, 4));  // one character is at most 4 bytes
}

// The position just after the next opening `opening` ("<class") from `from` on that ends as a word.
std::size_t nextOpening(std::string_view text, std::string_view opening, std::size_t from) {
    for (auto at = text.find(opening, from); at != std::string_view::npos; at = text.find(opening, at + 1))
        if (endsName(text, at + opening.size())) return at + opening.size();
    return std::string_view::npos;
}

// The opening tags named by `opening`, each as its attribute text: what follows the name up to the
// first ">". The next tag is looked for after that ">", as a regular expression's next match would
// be. Once no ">" follows a tag's name, none follows a later one either, so the scan ends there;
// a damaged document without closing brackets costs one pass, like any other.
template <typename Visit>
void eachOpeningTag(std::string_view text, std::string_view opening, Visit visit) {
    for (auto at = nextOpening(text, opening, 0); at != std::string_view::npos;) {
        const auto close = text.find('>', at);
        if (close == std::string_view::npos) return;
        visit(text.substr(at, close - at));
        at = nextOpening(text, opening, close + 1);
    }
}

// The properties of the text's property tags with a name, the first of each name, in document order.
std::vector<ScriptProperty> propertyTags(std::string_view text) {
    std::vector<ScriptProperty> found;
    std::unordered_set<std::string> taken;
    eachOpeningTag(text, "<property", [&](std::string_view attributes) {
        auto name = attribute(attributes, "name");
        if (!name || !taken.insert(*name).second) return;
        const auto access = attribute(attributes, "access");
        const bool writable = !access || access->find('w') != std::string::npos;
        found.push_back({std::move(*name), writable, attribute(attributes, "type").value_or("")});
    });
    return found;
}

struct Loaded {
    std::string text;
    std::shared_ptr<const DictionaryModel> model;
};

// The slow part of a first read, run by the one loader of the application without the gate: the
// text is read, parsed and its names split into words here, once per application and process.
Loaded load(std::string_view bundleID, Workspace& workspace, ProcessRunner& processes) {
    std::string text;
    try {
        if (const auto location = workspace.location(bundleID)) text = SoftwareBrief::sdef(*location, processes).value_or("");
    } catch (const KestruneError&) {
        // A workspace that cannot say where the application is leaves it without a dictionary,
        // as every other failure to read one does.
    }
    auto index = SoftwareBrief::properties(text);
    std::vector<ScriptClass> classes;
    if (!text.empty()) classes = SoftwareBrief::classes(text);
    auto model = std::make_shared<const DictionaryModel>(std::move(classes), std::move(index));
    return {std::move(text), std::move(model)};
}

}  // namespace

std::optional<std::string> SoftwareBrief::dictionary(std::string_view bundleID, Workspace& workspace, ProcessRunner& processes) {
    auto& shared = caches();
    {
        std::unique_lock lock(shared.gate);
        shared.changed.wait(lock, [&] { return !shared.loadingIDs.contains(bundleID); });
        if (const auto found = shared.dictionaries.find(bundleID); found != shared.dictionaries.end()) return textOrNone(found->second);
        shared.loadingIDs.emplace(bundleID);
    }
    // This thread is the application's one loader until it leaves loadingIDs; waiters are woken
    // on every path, or they would wait for ever.
    Loaded loaded;
    try {
        loaded = load(bundleID, workspace, processes);
    } catch (...) {
        std::lock_guard lock(shared.gate);
        shared.loadingIDs.erase(shared.loadingIDs.find(bundleID));
        shared.changed.notify_all();
        throw;
    }
    std::lock_guard lock(shared.gate);
    const std::string key(bundleID);
    shared.dictionaries[key] = loaded.text;
    shared.models[key] = std::move(loaded.model);
    shared.loadingIDs.erase(key);
    shared.changed.notify_all();
    return textOrNone(loaded.text);
}

bool SoftwareBrief::hasDictionary(std::string_view bundleID, Workspace& workspace, ProcessRunner& processes) {
    return dictionary(bundleID, workspace, processes).has_value();
}

std::vector<ScriptClass> SoftwareBrief::cachedClasses(std::string_view bundleID, Workspace& workspace, ProcessRunner& processes) {
    return cachedModel(bundleID, workspace, processes)->classes();
}

std::vector<ScriptProperty> SoftwareBrief::indexedProperties(std::string_view bundleID, Workspace& workspace, ProcessRunner& processes) {
    return cachedModel(bundleID, workspace, processes)->index();
}

std::shared_ptr<const DictionaryModel> SoftwareBrief::cachedModel(std::string_view bundleID, Workspace& workspace, ProcessRunner& processes) {
    auto& shared = caches();
    const auto cached = [&]() -> std::shared_ptr<const DictionaryModel> {
        std::lock_guard lock(shared.gate);
        const auto found = shared.models.find(bundleID);
        return found != shared.models.end() ? found->second : nullptr;
    };
    if (auto model = cached()) return model;
    // The read stores the model with the text, whether this thread reads it or waits for another.
    dictionary(bundleID, workspace, processes);
    return cached();
}

std::string SoftwareBrief::lookup(std::string_view bundleID, std::string_view topic, Workspace& workspace, ProcessRunner& processes) {
    const auto trimmed = Text::trim(topic);
    if (trimmed.empty()) return "Say which object or command to look up.";
    const auto text = dictionary(bundleID, workspace, processes);
    if (!text) return "This application has no scripting dictionary Kestrune can read.";
    auto excerpts = Runtime::snippets(*text, trimmed);
    if (excerpts.empty()) {
        // A phrase that occurs nowhere as a whole may still name its main word.
        static const Regex word("\\S+");
        std::string longest;
        std::size_t longestCount = 0;
        for (const auto& match : word.all(trimmed)) {
            const auto count = Text::count(match.text);
            if (count > longestCount) {
                longest = match.text;
                longestCount = count;
            }
        }
        if (longest != trimmed) excerpts = Runtime::snippets(*text, longest);
    }
    if (excerpts.empty()) return "Nothing in the scripting dictionary matches " + trimmed + ".";
    return Text::cut(excerpts, 4000);
}

bool SoftwareBrief::exposes(std::string_view bundleID, std::string_view command, Workspace& workspace, ProcessRunner& processes) {
    const auto name = Text::lower(Text::trim(command));
    if (name.empty()) return false;
    const auto text = dictionary(bundleID, workspace, processes);
    if (!text) return false;
    return Text::lower(*text).find("name=\"" + name + "\"") != std::string::npos;
}

void SoftwareBrief::warm(std::string_view bundleID, Workspace& workspace, ProcessRunner& processes) {
    auto trimmed = Text::trim(bundleID);
    if (trimmed.empty()) return;
    try {
        std::thread([id = std::move(trimmed), &workspace, &processes] {
            try {
                dictionary(id, workspace, processes);
            } catch (...) {
                // Warming only gives the first real caller a head start; that caller reads the
                // dictionary itself if this read could not finish.
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the dictionary is then read when it is first needed.
    }
}

std::optional<std::string> SoftwareBrief::sdef(const std::filesystem::path& bundle, ProcessRunner& processes) {
    if (auto bundled = bundledSdef(bundle)) return bundled;
    // The tool writes into a file rather than a pipe; the file is the caller's alone and goes
    // when `output` does, on every path out of here.
    std::optional<TemporaryFile> output;
    try {
        output.emplace("kestrune-sdef-", ".xml");
    } catch (const KestruneError&) {
        return std::nullopt;
    }
    ProcessRequest request;
    request.executable = "/usr/bin/sdef";
    request.arguments = {bundle.string()};
    request.timeout = std::chrono::seconds(8);
    request.outputFile = output->path();
    try {
        processes.run(request);
    } catch (const KestruneError&) {
        return std::nullopt;  // the tool is missing or cannot start
    }
    // A tool stopped at the deadline may have written a useful part; the parser takes what is whole.
    auto text = Files::read(output->path());
    if (!text || !Text::isUtf8(*text)) return std::nullopt;
    if (text->find("<dictionary") == std::string::npos && text->find("<class") == std::string::npos) return std::nullopt;
    return text;
}

std::optional<std::string> SoftwareBrief::bundledSdef(const std::filesystem::path& bundle) {
    std::error_code error;
    std::filesystem::directory_iterator listing(bundle / "Contents" / "Resources", error);
    if (error) return std::nullopt;
    std::vector<std::filesystem::path> kept;
    for (; listing != std::filesystem::directory_iterator(); listing.increment(error)) {
        if (FileName::split(listing->path().filename().string()).extension == "sdef") kept.push_back(listing->path());
    }
    if (error || kept.empty()) return std::nullopt;
    const auto own = Text::lower(FileName::split(FileName::last(bundle)).base);
    const auto named = std::find_if(kept.begin(), kept.end(), [&](const std::filesystem::path& entry) {
        return Text::lower(FileName::split(entry.filename().string()).base) == own;
    });
    // Opened without waiting and only when it is a regular file, so a pipe in its place cannot stall the read.
    auto file = FileChunks::open(named != kept.end() ? *named : kept.front());
    if (!file || file->size() == 0) return std::nullopt;
    auto text = file->take(static_cast<std::size_t>(file->size()));
    if (text.empty() || !Text::isUtf8(text)) return std::nullopt;
    return text;
}

std::vector<ScriptProperty> SoftwareBrief::properties(std::string_view text) {
    auto found = propertyTags(text);
    std::stable_sort(found.begin(), found.end(), [](const ScriptProperty& a, const ScriptProperty& b) { return FinderOrder::before(a.name, b.name); });
    return found;
}

std::vector<ScriptClass> SoftwareBrief::classes(std::string_view text) {
    constexpr std::string_view closing = "</class>";
    std::vector<ScriptClass> found;
    // A class runs from its opening tag to the nearest closing class tag after it, whatever lies
    // between: a class extension or an empty class element takes the next class's body with it.
    for (auto at = nextOpening(text, "<class", 0); at != std::string_view::npos;) {
        const auto open = text.find('>', at);
        if (open == std::string_view::npos) break;
        const auto close = text.find(closing, open + 1);
        // Without a closing tag after this one there is none after any later class either.
        if (close == std::string_view::npos) break;
        const auto attributes = text.substr(at, open - at);
        const auto body = text.substr(open + 1, close - open - 1);
        at = nextOpening(text, "<class", close + closing.size());
        if (attribute(attributes, "hidden") == "yes") continue;
        auto name = attribute(attributes, "name");
        if (!name) continue;
        found.push_back({std::move(*name), attribute(attributes, "plural").value_or(""), attribute(attributes, "inherits").value_or(""),
                         elementTypes(body), classProperties(body)});
    }
    return found;
}

std::vector<ScriptProperty> SoftwareBrief::classProperties(std::string_view body) {
    return propertyTags(body);
}

std::vector<std::string> SoftwareBrief::elementTypes(std::string_view body) {
    std::vector<std::string> found;
    eachOpeningTag(body, "<element", [&](std::string_view attributes) {
        auto type = attribute(attributes, "type");
        if (type && std::find(found.begin(), found.end(), *type) == found.end()) found.push_back(std::move(*type));
    });
    return found;
}

}  // namespace kestrune
