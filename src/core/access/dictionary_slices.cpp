#include "core/access/dictionary_slices.h"

#include "core/access/request_topics.h"
#include "core/access/snippets.h"

#include "platform/text.h"

#include <algorithm>
#include <map>
#include <set>

namespace kestrune {
namespace {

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

constexpr std::string_view noMatch = "Capabilities: no matching property in the scripting dictionary.";

std::string access(const ScriptProperty& property) {
    return property.writable ? ": writable" : ": read-only";
}

bool anyLineHolds(const std::vector<std::string>& lines, const std::string& piece) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(piece) != std::string::npos; });
}

// One line for a chosen class: its plural, what it inherits, which class holds it, up to three
// properties the request names and the chosen classes it holds.
std::string classLine(const ScriptClass& scriptClass, const std::vector<std::string>& topics, const std::map<std::string, std::string>& owners,
                      const std::set<std::string>& selected) {
    std::vector<std::string> parts;
    if (!scriptClass.plural.empty()) parts.push_back("plural " + scriptClass.plural);
    if (!scriptClass.inherits.empty()) parts.push_back("inherits " + scriptClass.inherits);
    if (const auto owner = owners.find(scriptClass.name); owner != owners.end()) parts.push_back("element of " + owner->second);
    std::vector<const ScriptProperty*> candidates;
    for (const auto& property : scriptClass.properties)
        if (SoftwareBrief::rank(property.name, topics) >= 1 && !SoftwareBrief::noise(property.name)) candidates.push_back(&property);
    // A class the request names outright is most often renamed: its writable name goes first.
    if (SoftwareBrief::rank(scriptClass.name, topics) == 4) {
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

// Lines for the writable properties the request names, shortest names first, each naming the
// classes that have it; a property a line already shows as writable gets none.
void addPropertyLines(const std::vector<ScriptClass>& model, const std::vector<std::string>& topics, const std::set<std::string>& selected,
                      std::vector<std::string>& lines) {
    struct Named {
        std::string name;
        std::string type;  // the last class's type that has one
        std::vector<std::string> classes;
        std::size_t length = 0;
    };
    std::vector<Named> named;
    for (const auto& scriptClass : model) {
        for (const auto& property : scriptClass.properties) {
            if (!property.writable || SoftwareBrief::rank(property.name, topics) < 3 || SoftwareBrief::noise(property.name)) continue;
            auto entry = std::find_if(named.begin(), named.end(), [&](const Named& item) { return item.name == property.name; });
            if (entry == named.end()) entry = named.insert(named.end(), {property.name, "", {}, Text::count(property.name)});
            if (!property.type.empty()) entry->type = property.type;
            entry->classes.push_back(scriptClass.name);
        }
    }
    // Names of equal length keep the order in which the dictionary first gives them.
    std::stable_sort(named.begin(), named.end(), [](const Named& a, const Named& b) { return a.length < b.length; });
    if (named.size() > mostPropertyLines) named.resize(mostPropertyLines);
    for (auto& entry : named) {
        if (anyLineHolds(lines, entry.name + ": writable")) continue;
        const auto group = [&](const std::string& name) { return selected.contains(name) ? 0 : name == "page item" ? 1 : 2; };
        std::stable_sort(entry.classes.begin(), entry.classes.end(), [&](const std::string& a, const std::string& b) {
            const int groupA = group(a), groupB = group(b);
            if (groupA != groupB) return groupA < groupB;
            return Text::count(a) < Text::count(b);
        });
        if (entry.classes.size() > mostClassesOnALine) entry.classes.resize(mostClassesOnALine);
        lines.push_back(entry.name + ": writable" + (entry.type.empty() ? "" : ", type " + entry.type) + ". On " + Text::join(entry.classes, ", "));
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

}  // namespace

std::string SoftwareBrief::surface(const std::vector<ScriptClass>& model, std::string_view request) {
    const auto topics = contentTopics(request);
    if (topics.empty() || model.empty()) return "";
    const bool namesAProperty = std::any_of(model.begin(), model.end(), [&](const ScriptClass& scriptClass) {
        return std::any_of(scriptClass.properties.begin(), scriptClass.properties.end(),
                           [&](const ScriptProperty& property) { return rank(property.name, topics) == 4; });
    });
    if (!namesAProperty && !hasExactClass(model, topics)) return "";

    // The classes held by the document, and by a class the request names outright, are what the
    // request most likely means to reach.
    std::set<std::string> elementNames;
    for (const auto& scriptClass : model)
        if (scriptClass.name == "document" || rank(scriptClass.name, topics) == 4 || rank(scriptClass.plural, topics) == 4)
            elementNames.insert(scriptClass.elements.begin(), scriptClass.elements.end());

    struct Scored {
        const ScriptClass* scriptClass;
        int score;
        std::size_t length;
    };
    std::vector<Scored> scored;
    for (const auto& scriptClass : model) {
        if (scriptClass.name.find('.') != std::string::npos) continue;
        const int named = std::max(rank(scriptClass.name, topics), rank(scriptClass.plural, topics));
        if (named == 0 || (named != 4 && noise(scriptClass.name))) continue;
        int score = named;
        if (std::any_of(scriptClass.properties.begin(), scriptClass.properties.end(), [&](const ScriptProperty& property) {
                return property.writable && rank(property.name, topics) >= 3 && !noise(property.name);
            }))
            score += 1;
        if (Text::lower(scriptClass.inherits) == "page item") score += 2;
        if (elementNames.contains(scriptClass.name)) score += 2;
        scored.push_back({&scriptClass, score, Text::count(scriptClass.name)});
    }
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
        if (a.score != b.score) return a.score > b.score;
        return a.length < b.length;
    });
    if (scored.size() > mostClasses) scored.resize(mostClasses);
    std::set<std::string> selected;
    for (const auto& entry : scored) selected.insert(entry.scriptClass->name);

    std::map<std::string, std::string> owners;
    for (const auto& scriptClass : model)
        if (selected.contains(scriptClass.name) || scriptClass.name == "document")
            for (const auto& element : scriptClass.elements) owners.try_emplace(element, scriptClass.name);

    std::vector<std::string> lines;
    for (const auto& entry : scored) lines.push_back(classLine(*entry.scriptClass, topics, owners, selected));
    addPropertyLines(model, topics, selected, lines);
    const auto joined = Text::join(lines, "\n");
    return Text::count(joined) > longestSurface ? Text::prefix(joined, longestSurface) : joined;
}

std::string SoftwareBrief::surfaceIn(std::string_view text, std::string_view request) {
    const auto model = classes(text);
    if (model.empty()) return "";
    const auto topics = contentTopics(request);
    if (topics.empty()) return "";
    if (hasExactClass(model, topics)) return surface(model, request);
    const auto index = properties(text);
    const bool namesAProperty = std::any_of(index.begin(), index.end(), [&](const ScriptProperty& property) { return rank(property.name, topics) == 4; });
    return namesAProperty ? surface(model, request) : "";
}

std::string SoftwareBrief::path(std::string_view bundleID, std::string_view request, Workspace& workspace, ProcessRunner& processes) {
    if (bundleID.empty()) return "";
    if (const auto model = cachedClasses(bundleID, workspace, processes); !model.empty()) return surface(model, request);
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
    const auto model = cachedClasses(bundleID, workspace, processes);
    if (model.empty()) {
        const auto index = indexedProperties(bundleID, workspace, processes);
        if (index.empty()) return "Capabilities: no scripting dictionary.";
        return capabilities(index, request);
    }
    return capabilitiesOfSurface(surface(model, request));
}

std::string SoftwareBrief::capabilitiesIn(std::string_view text, std::string_view request) {
    if (classes(text).empty()) return capabilities(properties(text), request);
    return capabilitiesOfSurface(surfaceIn(text, request));
}

std::string SoftwareBrief::capabilities(const std::vector<ScriptProperty>& properties, std::string_view request) {
    const auto found = topics(request);
    if (found.empty()) return std::string(noMatch);
    struct Kept {
        const ScriptProperty* property;
        int score;
        std::size_t length;
    };
    std::vector<Kept> kept;
    for (const auto& property : properties)
        if (const int score = rank(property.name, found); score >= 1) kept.push_back({&property, score, Text::count(property.name)});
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

}  // namespace kestrune
