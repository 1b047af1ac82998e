/*
 * Turns a studied task into one appended relation and, when it passed, folds what it showed into
 * the application's map. record() and correct() read a whole list, change it in memory and write
 * it back through keep(), so the caller's lock has to span the call or a change made in between
 * would be lost. The queries build a LockedFolder of their own for a single read and return
 * copies, so two queries in a row may see different states.
 */
#include "core/learning/relation_ledger.h"

#include "core/learning/learning_files.h"
#include "core/learning/learning_rules_internal.h"
#include "core/model/host_context.h"
#include "core/model/json_fields.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <ranges>
#include <utility>

#include <nlohmann/json.hpp>

namespace kestrune {

namespace {

using JsonFields::required;
using LearningEngine::holds;
using LearningEngine::keep;
using LearningEngine::LockedFolder;
using Texts = std::vector<std::string>;

constexpr std::string_view relationsFile = "relations.json";  // WorkRelation
constexpr std::string_view mapsFile = "maps.json";            // AppMap

// record() writes this word and correct() searches for it, so both have to use the same constant
// or an undo would find nothing.
constexpr std::string_view success = "success";

// The concept each operation shows to exist in an application; the operation word is matched as
// written, so "style" in lower case is any other operation.
constexpr std::string_view anyConcept = "object";
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> conceptRows{{
    {"STYLE", "text"},
    {"MOVE", "layer"},
    {"EXPORT", "file"},
    {"ORGANIZE", "structure"},
}};

// Appending after a search keeps the order of first appearance, which a sorted set would lose.
void addOnce(Texts& texts, std::string_view text) {
    if (!holds(texts, text)) texts.emplace_back(text);
}

// A missing map gives an empty list, so sharedConcepts() needs no case of its own for it.
Texts conceptsOf(std::vector<AppMap>& maps, std::string_view bundleID) {
    const auto* map = LearningEngine::firstOf(maps, bundleID);
    return map ? map->concepts : Texts{};
}

}  // namespace

// ordered_json keeps the keys as listed, where the library's plain json would sort them by name.
// Reading looks fields up by name and can take the plain form.
void to_json(nlohmann::ordered_json& out, const WorkRelation& value) {
    out = {{"appName", value.appName},           {"bundleID", value.bundleID}, {"intent", value.intent},
           {"retrieved", value.retrieved},       {"accessibility", value.accessibility}, {"document", value.document},
           {"visual", value.visual},             {"ocr", value.ocr},           {"actions", value.actions},
           {"verification", value.verification}, {"frontier", value.frontier}, {"correction", value.correction},
           {"outcome", value.outcome}};
}

// The record is built in full before it is assigned, so a missing key throws with `value`
// unchanged. A field added here as required makes every file written earlier undecodable, and such
// a file reads as empty.
void from_json(const nlohmann::json& in, WorkRelation& value) {
    value = WorkRelation{
        .appName = required<std::string>(in, "appName"),
        .bundleID = required<std::string>(in, "bundleID"),
        .intent = required<std::string>(in, "intent"),
        .retrieved = required<std::string>(in, "retrieved"),
        .accessibility = required<std::string>(in, "accessibility"),
        .document = required<std::string>(in, "document"),
        .visual = required<std::string>(in, "visual"),
        .ocr = required<std::string>(in, "ocr"),
        .actions = required<Texts>(in, "actions"),
        .verification = required<std::string>(in, "verification"),
        .frontier = required<bool>(in, "frontier"),
        .correction = required<bool>(in, "correction"),
        .outcome = required<std::string>(in, "outcome"),
    };
}

void to_json(nlohmann::ordered_json& out, const AppMap& value) {
    out = {{"bundleID", value.bundleID},
           {"appName", value.appName},
           {"concepts", value.concepts},
           {"observations", value.observations},
           {"actions", value.actions}};
}

void from_json(const nlohmann::json& in, AppMap& value) {
    value = AppMap{
        .bundleID = required<std::string>(in, "bundleID"),
        .appName = required<std::string>(in, "appName"),
        .concepts = required<Texts>(in, "concepts"),
        .observations = required<Texts>(in, "observations"),
        .actions = required<Texts>(in, "actions"),
    };
}

void RelationLedger::record(const HostContext& context, std::string_view operation, std::string_view objective, std::string_view prior,
                            const std::vector<std::string>& tools, std::string_view verification, std::int64_t modelCalls,
                            bool dictionary, bool accessibility, const LockedFolder& files) {
    auto bundleID = Text::trim(context.bundleID);
    if (bundleID.empty()) return;
    const auto action = Text::lower(operation);
    const bool document = context.documentPath && !context.documentPath->empty();
    // Anything but a pass becomes the outcome "failure", even a task that was never checked; the
    // verification field still holds the word as given.
    const bool passed = LearningEngine::passed(verification);
    // For operation "MOVE" in bundle "app.draw" with no objective, no tools and a prior stage
    // other than "none", intent is "move", retrieved is "move.app.draw" and actions is the single
    // entry "move".
    WorkRelation relation{
        .appName = context.appName,
        .bundleID = bundleID,
        .intent = objective.empty() ? action : std::string(objective),
        .retrieved = Text::equivalent(prior, "none") ? "none" : action + "." + bundleID,
        .accessibility = accessibility ? "available" : "off",
        .document = document ? "file on disk" : "not observed",
        .visual = "not observed",
        .ocr = "not connected",
        .actions = tools.empty() ? Texts{action} : tools,
        .verification = std::string(verification),
        .frontier = modelCalls > 0,
        .correction = false,
        .outcome = std::string(passed ? success : "failure"),
    };

    auto relations = files.read<WorkRelation>(relationsFile);
    // Appending keeps the list oldest first, which correct() relies on when it searches from the
    // end.
    relations.records.push_back(std::move(relation));
    keep(files, relationsFile, relations);
    // The relation is already kept here, so a task that did not pass leaves the maps file unread
    // and unwritten.
    if (!passed) return;

    // Only a passed task shows what exists in the application; a map is made by its first one.
    auto maps = files.read<AppMap>(mapsFile);
    // `map` points into the vector. It stays valid because the only append happens when nothing
    // was found, and the pointer is then taken from the new element. That append moves `bundleID`
    // away, so it must not be read below.
    auto* map = LearningEngine::firstOf(maps.records, bundleID);
    if (!map) map = &maps.records.emplace_back(AppMap{std::move(bundleID), context.appName, {}, {}, {}});
    // The operation goes in as given because the rows are in capitals: "EXPORT" adds "file" to the
    // concepts, while the actions get "export".
    addOnce(map->concepts, LearningEngine::byOperation(conceptRows, operation, anyConcept));
    addOnce(map->actions, action);
    // Observations only accumulate: a later task without a dictionary or without trust does not
    // take an earlier entry back.
    if (dictionary) addOnce(map->observations, "scripting");
    if (accessibility) addOnce(map->observations, "accessibility");
    if (document) addOnce(map->observations, "document structure");
    addOnce(map->observations, "visual: not observed");
    map->appName = context.appName;
    keep(files, mapsFile, maps);
}

void RelationLedger::correct(std::string_view bundleID, const LockedFolder& files) {
    // Stored identifiers are trimmed, so an untrimmed one could miss its own relations.
    const auto trimmed = Text::trim(bundleID);
    if (trimmed.empty()) return;
    auto relations = files.read<WorkRelation>(relationsFile);
    // Failed and already corrected relations are passed over, so each undo reaches the next older
    // success of the application.
    const auto found = std::find_if(relations.records.rbegin(), relations.records.rend(), [&](const WorkRelation& each) {
        return Text::equivalent(each.bundleID, trimmed) && !each.correction && Text::equivalent(each.outcome, success);
    });
    // With success A, then success B, then failure C, the first undo marks B, the second A, and a
    // third writes nothing.
    if (found == relations.records.rend()) return;
    // The iterator refers into the list, so these edits are what keep() writes. The flag is what
    // still tells an undone task from one that failed by itself.
    found->correction = true;
    found->verification = "undone";
    found->outcome = "failure";
    keep(files, relationsFile, relations);
}

std::int64_t RelationLedger::count(const Learning::Folder& directory) {
    const auto resolved = LearningEngine::folder(directory);
    if (!resolved) return 0;
    // The whole file is decoded to be counted, so the cost grows with the ledger.
    return static_cast<std::int64_t>(relations(*resolved).size());
}

std::vector<WorkRelation> RelationLedger::relations(const std::filesystem::path& directory) {
    return LockedFolder(directory).read<WorkRelation>(relationsFile).records;
}

std::optional<AppMap> RelationLedger::map(std::string_view bundleID, const std::filesystem::path& directory) {
    auto maps = LockedFolder(directory).read<AppMap>(mapsFile).records;
    const auto* found = LearningEngine::firstOf(maps, bundleID);
    if (!found) return std::nullopt;
    // `found` points into the local list, so the map is copied out before that list is destroyed.
    return *found;
}

std::vector<std::string> RelationLedger::sharedConcepts(std::string_view first, std::string_view second,
                                                        const std::filesystem::path& directory) {
    // One read serves both applications, so their maps come from the same state of the file.
    auto maps = LockedFolder(directory).read<AppMap>(mapsFile).records;
    const auto ours = conceptsOf(maps, first), theirs = conceptsOf(maps, second);
    Texts shared;
    // Concepts "text", "layer", "file" against "file", "text" give "text", "file", and after
    // sorting "file", "text". Adding once covers a stored list that holds repeats.
    for (const auto& each : ours)
        if (holds(theirs, each)) addOnce(shared, each);
    // Byte order of UTF-8 text is the order of its code points.
    std::ranges::sort(shared);
    return shared;
}

}  // namespace kestrune
