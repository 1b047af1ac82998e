#include "core/access/dictionary_slices.h"

#include "core/access/request_topics.h"
#include "core/model/tool_result_snippets.h"

#include "platform/text.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>

namespace kestrune {
namespace {

using SoftwareBrief::DictionaryModel;
using SoftwareBrief::ScriptClass;
using SoftwareBrief::ScriptProperty;

constexpr std::size_t mostClasses = 8;
constexpr std::size_t mostPropertyParts = 3;
constexpr std::size_t mostPropertyLines = 4;
constexpr std::size_t mostClassesOnALine = 6;
constexpr std::size_t longestSurface = 1600;
constexpr std::size_t longestExcerpt = 600;
constexpr std::size_t smallestRoom = 160;
constexpr std::size_t mostCapabilityLines = 12;

constexpr std::string_view documentClass = "document";
constexpr std::string_view pageItem = "page item";

constexpr std::string_view noMatch = "Capabilities: no matching property in the scripting dictionary.";

std::string access(const ScriptProperty& property) {
    return property.writable ? ": writable" : ": read-only";
}

bool anyLineHolds(const std::vector<std::string>& lines, const std::string& piece) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(piece) != std::string::npos; });
}

// One line for a chosen class: its plural, what it inherits, which class holds it, up to three
// properties the request names and the chosen classes it holds.
std::string classLine(const DictionaryModel& model, std::size_t classAt, const std::vector<int>& ranks,
                      const std::map<std::string, std::string>& owners, const std::set<std::string>& selected) {
    const auto& scriptClass = model.classes()[classAt];
    std::vector<std::string> parts;
    if (!scriptClass.plural.empty()) parts.push_back("plural " + scriptClass.plural);
    if (!scriptClass.inherits.empty()) parts.push_back("inherits " + scriptClass.inherits);
    if (const auto owner = owners.find(scriptClass.name); owner != owners.end()) parts.push_back("element of " + owner->second);
    std::vector<const ScriptProperty*> candidates;
    for (std::size_t at = 0; at < scriptClass.properties.size(); ++at) {
        const auto name = model.propertyName(classAt, at);
        if (ranks[name] >= 1 && !model.names()[name].noise) candidates.push_back(&scriptClass.properties[at]);
    }
    // A class the request names outright is most often renamed: its writable name goes first.
    if (ranks[model.className(classAt)] == 4) {
        const auto name = std::find_if(scriptClass.properties.begin(), scriptClass.properties.end(),
                                       [](const ScriptProperty& property) { return property.writable && Text::lower(property.name) == "name"; });
        if (name != scriptClass.properties.end() &&
            std::none_of(candidates.begin(), candidates.end(), [&](const ScriptProperty* candidate) { return candidate->name == name->name; }))
            candidates.insert(candidates.begin(), &*name);
    }
    for (std::size_t i = 0; i < candidates.size() && i < mostPropertyParts; ++i) {
        const auto& property = *candidates[i];
        parts.push_back(property.name + access(property) + (property.type.empty() ? "" : ", type " + property.type));
    }
    std::vector<std::string> held;
    for (const auto& element : scriptClass.elements)
        if (selected.contains(element)) held.push_back(element);
    if (!held.empty()) parts.push_back("elements: " + Text::join(held, ", "));
    return scriptClass.name + ". " + Text::join(parts, ". ");
}

// Whether the property is writable, scores at least 3 and is no noise: one the request names that
// a script can set.
bool namedWritable(const DictionaryModel& model, std::size_t classAt, std::size_t at, const std::vector<int>& ranks) {
    const auto name = model.propertyName(classAt, at);
    return ranks[name] >= 3 && model.classes()[classAt].properties[at].writable && !model.names()[name].noise;
}

// Lines for the writable properties the request names, shortest names first, each naming the
// classes that have it; a property a line already shows as writable gets none.
void addPropertyLines(const DictionaryModel& model, const std::vector<int>& ranks, const std::set<std::string>& selected,
                      std::vector<std::string>& lines) {
    struct Named {
        std::string name;
        std::string type;  // the last class's type that has one
        std::vector<std::size_t> classes;  // positions in the model's classes, in dictionary order
        std::size_t length = 0;
    };
    std::vector<Named> named;
    std::unordered_map<std::uint32_t, std::size_t> entries;  // a name's number to its place in `named`
    for (std::size_t classAt = 0; classAt < model.classes().size(); ++classAt) {
        const auto& scriptClass = model.classes()[classAt];
        for (std::size_t at = 0; at < scriptClass.properties.size(); ++at) {
            if (!namedWritable(model, classAt, at, ranks)) continue;
            const auto& property = scriptClass.properties[at];
            const auto [place, added] = entries.try_emplace(model.propertyName(classAt, at), named.size());
            if (added) named.push_back({property.name, "", {}, Text::count(property.name)});
            auto& entry = named[place->second];
            if (!property.type.empty()) entry.type = property.type;
            entry.classes.push_back(classAt);
        }
    }
    // Names of equal length keep the order in which the dictionary first gives them.
    std::stable_sort(named.begin(), named.end(), [](const Named& a, const Named& b) { return a.length < b.length; });
    if (named.size() > mostPropertyLines) named.resize(mostPropertyLines);
    for (auto& entry : named) {
        if (anyLineHolds(lines, entry.name + ": writable")) continue;
        // Selected classes first, then the class named "page item", then the others; shorter
        // names first within each. A common property has hundreds of classes: each one's place is
        // worked out once, not at every comparison of the sort.
        struct Placed {
            int group;
            std::size_t length;
            const std::string* name;
        };
        std::vector<Placed> placed;
        placed.reserve(entry.classes.size());
        for (const auto classAt : entry.classes) {
            const auto& name = model.classes()[classAt].name;
            placed.push_back({selected.contains(name) ? 0 : name == pageItem ? 1 : 2, Text::count(name), &name});
        }
        std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
            if (a.group != b.group) return a.group < b.group;
            return a.length < b.length;
        });
        std::vector<std::string> shown;
        for (std::size_t i = 0; i < placed.size() && i < mostClassesOnALine; ++i) shown.push_back(*placed[i].name);
        lines.push_back(entry.name + ": writable" + (entry.type.empty() ? "" : ", type " + entry.type) + ". On " + Text::join(shown, ", "));
    }
}

// "Capabilities:" and the surface's lines that say what can be set or read.
std::string capabilitiesOfSurface(const std::string& surface) {
    if (surface.empty()) return std::string(noMatch);
    std::vector<std::string> kept;
    for (const auto line : Text::splitLineFeeds(surface)) {
        if (line.find(": writable") == std::string_view::npos && line.find(": read-only") == std::string_view::npos) continue;
        kept.emplace_back(line);
        if (kept.size() == mostCapabilityLines) break;
    }
    if (kept.empty()) return std::string(noMatch);
    return "Capabilities:\n" + Text::join(kept, "\n");
}

// "Capabilities:" and the properties of the index that the request's topics name, writable first.
std::string capabilitiesOfIndex(const DictionaryModel& model, std::string_view request) {
    const auto found = SoftwareBrief::topics(request);
    if (found.empty()) return std::string(noMatch);
    const auto ranks = SoftwareBrief::ranks(model, found);
    struct Kept {
        const ScriptProperty* property;
        int score;
        std::size_t length;
    };
    std::vector<Kept> kept;
    for (std::size_t at = 0; at < model.index().size(); ++at) {
        const auto& property = model.index()[at];
        if (const int score = ranks[model.indexName(at)]; score >= 1) kept.push_back({&property, score, Text::count(property.name)});
    }
    if (kept.empty()) return std::string(noMatch);
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
        if (a.property->writable != b.property->writable) return a.property->writable;
        if (a.score != b.score) return a.score > b.score;
        return a.length < b.length;
    });
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < kept.size() && i < mostCapabilityLines; ++i) lines.push_back(kept[i].property->name + access(*kept[i].property));
    return "Capabilities:\n" + Text::join(lines, "\n");
}

// The surface of a model read from a dictionary text: "" unless the request names one of its
// classes outright or a one-word property of its index.
std::string surfaceOfText(const DictionaryModel& model, std::string_view request) {
    if (model.classes().empty()) return "";
    const auto topics = SoftwareBrief::contentTopics(request);
    if (topics.empty()) return "";
    const auto ranks = SoftwareBrief::ranks(model, topics);
    if (SoftwareBrief::hasExactClass(model, ranks)) return SoftwareBrief::surface(model, request);
    for (std::size_t at = 0; at < model.index().size(); ++at)
        if (ranks[model.indexName(at)] == 4) return SoftwareBrief::surface(model, request);
    return "";
}

}  // namespace

std::string SoftwareBrief::surface(const DictionaryModel& model, std::string_view request) {
    const auto topics = contentTopics(request);
    const auto& classes = model.classes();
    if (topics.empty() || classes.empty()) return "";
    const auto scores = ranks(model, topics);
    const auto namesAProperty = [&] {
        for (std::size_t classAt = 0; classAt < classes.size(); ++classAt)
            for (std::size_t at = 0; at < classes[classAt].properties.size(); ++at)
                if (scores[model.propertyName(classAt, at)] == 4) return true;
        return false;
    };
    if (!namesAProperty() && !hasExactClass(model, scores)) return "";

    // The classes held by the document, and by a class the request names outright, are what the
    // request most likely means to reach.
    std::set<std::string> elementNames;
    for (std::size_t classAt = 0; classAt < classes.size(); ++classAt)
        if (scores[model.className(classAt)] == 4 || scores[model.pluralName(classAt)] == 4 || classes[classAt].name == documentClass)
            elementNames.insert(classes[classAt].elements.begin(), classes[classAt].elements.end());

    struct Scored {
        std::size_t classAt;
        int score;
        std::size_t length;
    };
    std::vector<Scored> scored;
    for (std::size_t classAt = 0; classAt < classes.size(); ++classAt) {
        const auto& scriptClass = classes[classAt];
        const int named = std::max(scores[model.className(classAt)], scores[model.pluralName(classAt)]);
        if (named == 0 || scriptClass.name.find('.') != std::string::npos) continue;
        if (named != 4 && model.names()[model.className(classAt)].noise) continue;
        int score = named;
        for (std::size_t at = 0; at < scriptClass.properties.size(); ++at)
            if (namedWritable(model, classAt, at, scores)) {
                score += 1;
                break;
            }
        if (Text::lower(scriptClass.inherits) == pageItem) score += 2;
        if (elementNames.contains(scriptClass.name)) score += 2;
        scored.push_back({classAt, score, Text::count(scriptClass.name)});
    }
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
        if (a.score != b.score) return a.score > b.score;
        return a.length < b.length;
    });
    if (scored.size() > mostClasses) scored.resize(mostClasses);
    std::set<std::string> selected;
    for (const auto& entry : scored) selected.insert(classes[entry.classAt].name);

    std::map<std::string, std::string> owners;
    for (const auto& scriptClass : classes)
        if (selected.contains(scriptClass.name) || scriptClass.name == documentClass)
            for (const auto& element : scriptClass.elements) owners.try_emplace(element, scriptClass.name);

    std::vector<std::string> lines;
    for (const auto& entry : scored) lines.push_back(classLine(model, entry.classAt, scores, owners, selected));
    addPropertyLines(model, scores, selected, lines);
    const auto joined = Text::join(lines, "\n");
    return Text::count(joined) > longestSurface ? Text::prefix(joined, longestSurface) : joined;
}

std::string SoftwareBrief::surfaceIn(std::string_view text, std::string_view request) {
    return surfaceOfText(DictionaryModel(classes(text), properties(text)), request);
}

std::string SoftwareBrief::path(std::string_view bundleID, std::string_view request, Workspace& workspace, ProcessRunner& processes) {
    if (bundleID.empty()) return "";
    if (const auto model = cachedModel(bundleID, workspace, processes); !model->classes().empty()) return surface(*model, request);
    const auto text = dictionary(bundleID, workspace, processes);
    if (!text) return "";
    return pathIn(*text, request);
}

std::string SoftwareBrief::pathIn(std::string_view text, std::string_view request) {
    if (!classes(text).empty()) return surfaceIn(text, request);
    // A dictionary without classes still says something about the request's words in its text.
    std::vector<std::string> pieces;
    std::size_t room = longestSurface;
    for (const auto& topic : topics(request)) {
        auto excerpt = Runtime::snippets(text, topic);
        if (excerpt.empty()) continue;
        excerpt = Text::cut(excerpt, longestExcerpt);
        const auto length = Text::count(excerpt);
        if (length > room) {
            if (room > smallestRoom) pieces.push_back(Text::prefix(excerpt, room) + "…");
            break;
        }
        pieces.push_back(std::move(excerpt));
        // Each piece after the first also takes its blank line.
        room = room >= length + 2 ? room - length - 2 : 0;
        if (room < smallestRoom) break;
    }
    return Text::join(pieces, "\n\n");
}

std::string SoftwareBrief::capabilities(std::string_view bundleID, std::string_view request, Workspace& workspace, ProcessRunner& processes) {
    const auto model = cachedModel(bundleID, workspace, processes);
    if (model->classes().empty() && model->index().empty()) return "Capabilities: no scripting dictionary.";
    return capabilities(*model, request);
}

std::string SoftwareBrief::capabilitiesIn(std::string_view text, std::string_view request) {
    const DictionaryModel model(classes(text), properties(text));
    if (model.classes().empty()) return capabilitiesOfIndex(model, request);
    return capabilitiesOfSurface(surfaceOfText(model, request));
}

std::string SoftwareBrief::capabilities(const DictionaryModel& model, std::string_view request) {
    if (model.classes().empty()) return capabilitiesOfIndex(model, request);
    return capabilitiesOfSurface(surface(model, request));
}

}  // namespace kestrune
