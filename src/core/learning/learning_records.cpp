/*
 * Converts the learning records to and from JSON, and a procedure route to and from its text. The
 * JSON library finds these functions by argument-dependent lookup, so they sit in the records' own
 * namespace; LockedFolder relies on them when it writes a list of records or decodes an array
 * element by element. Writing fills an ordered_json, which keeps keys in the order given, while
 * reading looks them up by name. An exception from one element makes LockedFolder::read return an
 * empty list for the whole file.
 */
#include "core/learning/learning_records.h"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/model/json_fields.h"

namespace kestrune {

namespace {

using JsonFields::required;
using Texts = std::vector<std::string>;

// Both route conversions scan this table, so a new enumerator needs a row here and a larger array
// size. Raising the size without adding the row would leave a value-initialized entry, pairing the
// first enumerator with an empty text that would then parse as known. The last row also serves as
// the fallback of rawValue, so its position matters.
constexpr std::array<std::pair<ProcedureRoute, std::string_view>, 3> routeRows{{
    {ProcedureRoute::known, "known"},
    {ProcedureRoute::similar, "similar"},
    {ProcedureRoute::novel, "novel"},
}};

}  // namespace

// The keys must stay the same as those from_json asks for, or the engine could not read back its
// own file. Empty lists are written as empty arrays rather than left out, because reading requires
// the key.
void to_json(nlohmann::ordered_json& out, const ExecutionTrace& value) {
    out = {{"operation", value.operation},   {"application", value.application}, {"bundleID", value.bundleID},
           {"rung", value.rung},             {"actions", value.actions},         {"errors", value.errors},
           {"replans", value.replans},       {"verification", value.verification}, {"latencyMs", value.latencyMs},
           {"modelCalls", value.modelCalls}, {"uiActions", value.uiActions},     {"userUndo", value.userUndo}};
}

// Adding a required key here makes existing trace files fail to decode: they would read as empty,
// and the next write would move them aside. Values are not checked beyond their type, so a latency
// of -5 is accepted and the report shows it as "-5 ms".
void from_json(const nlohmann::json& in, ExecutionTrace& value) {
    // The whole record is built before the assignment, so a key that throws leaves the caller's
    // value as it was.
    value = ExecutionTrace{
        .operation = required<std::string>(in, "operation"),
        .application = required<std::string>(in, "application"),
        .bundleID = required<std::string>(in, "bundleID"),
        .rung = required<std::string>(in, "rung"),
        .actions = required<Texts>(in, "actions"),
        .errors = required<Texts>(in, "errors"),
        .replans = required<std::int64_t>(in, "replans"),
        .verification = required<std::string>(in, "verification"),
        .latencyMs = required<std::int64_t>(in, "latencyMs"),
        .modelCalls = required<std::int64_t>(in, "modelCalls"),
        .uiActions = required<std::int64_t>(in, "uiActions"),
        .userUndo = required<bool>(in, "userUndo"),
    };
}

// Array order is kept both ways, which the newest-first order of the interfaces depends on.
void to_json(nlohmann::ordered_json& out, const AppMemory& value) {
    out = {{"bundleID", value.bundleID},
           {"appName", value.appName},
           {"interfaces", value.interfaces},
           {"knownIssues", value.knownIssues}};
}

void from_json(const nlohmann::json& in, AppMemory& value) {
    value = AppMemory{
        .bundleID = required<std::string>(in, "bundleID"),
        .appName = required<std::string>(in, "appName"),
        .interfaces = required<Texts>(in, "interfaces"),
        .knownIssues = required<Texts>(in, "knownIssues"),
    };
}

void to_json(nlohmann::ordered_json& out, const TaskMemory& value) {
    out = {{"operation", value.operation}, {"bundleID", value.bundleID}, {"approach", value.approach},
           {"rung", value.rung},           {"seen", value.seen},         {"fastestMs", value.fastestMs}};
}

void from_json(const nlohmann::json& in, TaskMemory& value) {
    value = TaskMemory{
        .operation = required<std::string>(in, "operation"),
        .bundleID = required<std::string>(in, "bundleID"),
        .approach = required<std::string>(in, "approach"),
        .rung = required<std::string>(in, "rung"),
        .seen = required<std::int64_t>(in, "seen"),
        .fastestMs = required<std::int64_t>(in, "fastestMs"),
    };
}

// An empty better method is still written, as an empty text, since leaving the key out would make
// the record undecodable.
void to_json(nlohmann::ordered_json& out, const FailureMemory& value) {
    out = {{"operation", value.operation},
           {"bundleID", value.bundleID},
           {"method", value.method},
           {"because", value.because},
           {"better", value.better}};
}

void from_json(const nlohmann::json& in, FailureMemory& value) {
    value = FailureMemory{
        .operation = required<std::string>(in, "operation"),
        .bundleID = required<std::string>(in, "bundleID"),
        .method = required<std::string>(in, "method"),
        .because = required<std::string>(in, "because"),
        .better = required<std::string>(in, "better"),
    };
}

void to_json(nlohmann::ordered_json& out, const SkillCandidate& value) {
    out = {{"operation", value.operation}, {"bundleID", value.bundleID}, {"appName", value.appName},
           {"rung", value.rung},           {"status", value.status},     {"seen", value.seen}};
}

// The status is taken as any text; a word outside the three known ones does not make the file
// unreadable.
void from_json(const nlohmann::json& in, SkillCandidate& value) {
    value = SkillCandidate{
        .operation = required<std::string>(in, "operation"),
        .bundleID = required<std::string>(in, "bundleID"),
        .appName = required<std::string>(in, "appName"),
        .rung = required<std::string>(in, "rung"),
        .status = required<std::string>(in, "status"),
        .seen = required<std::int64_t>(in, "seen"),
    };
}

void to_json(nlohmann::ordered_json& out, const KeptIntent& value) {
    out = {{"objective", value.objective},   {"bundleID", value.bundleID},   {"text", value.text},
           {"steps", value.steps},           {"modelCalls", value.modelCalls}, {"latencyMs", value.latencyMs},
           {"replans", value.replans},       {"verification", value.verification}};
}

void from_json(const nlohmann::json& in, KeptIntent& value) {
    value = KeptIntent{
        .objective = required<std::string>(in, "objective"),
        .bundleID = required<std::string>(in, "bundleID"),
        .text = required<std::string>(in, "text"),
        .steps = required<std::int64_t>(in, "steps"),
        .modelCalls = required<std::int64_t>(in, "modelCalls"),
        .latencyMs = required<std::int64_t>(in, "latencyMs"),
        .replans = required<std::int64_t>(in, "replans"),
        .verification = required<std::string>(in, "verification"),
    };
}

void to_json(nlohmann::ordered_json& out, const ApplicationGenome& value) {
    out = {{"rendering", value.rendering},
           {"observability", value.observability},
           {"control", value.control},
           {"undo", value.undo},
           {"documents", value.documents}};
}

void from_json(const nlohmann::json& in, ApplicationGenome& value) {
    value = ApplicationGenome{
        .rendering = required<std::string>(in, "rendering"),
        .observability = required<Texts>(in, "observability"),
        .control = required<Texts>(in, "control"),
        .undo = required<std::string>(in, "undo"),
        .documents = required<std::string>(in, "documents"),
    };
}

void to_json(nlohmann::ordered_json& out, const GenomeRecord& value) {
    out = {{"bundleID", value.bundleID}, {"genome", value.genome}};
}

// The nested genome is decoded by its own from_json, so one bad field inside it fails the whole
// record.
void from_json(const nlohmann::json& in, GenomeRecord& value) {
    value = GenomeRecord{.bundleID = required<std::string>(in, "bundleID"), .genome = required<ApplicationGenome>(in, "genome")};
}

void to_json(nlohmann::ordered_json& out, const StudioNote& value) {
    // The double braces matter: the inner pair becomes a key and its value, whereas single braces
    // would give an array of two texts.
    out = {{"text", value.text}};
}

void from_json(const nlohmann::json& in, StudioNote& value) {
    value = StudioNote{.text = required<std::string>(in, "text")};
}

// The returned view points at a string literal, so it stays valid for the life of the program.
std::string_view rawValue(ProcedureRoute route) {
    for (const auto& [value, raw] : routeRows) {
        if (value == route) return raw;
    }
    // Reached only for a value without a row, such as an out-of-range cast; it then reads as
    // "novel".
    return routeRows.back().second;
}

// For "similar" the scan passes the first row and returns at the second; "Similar" matches no row
// and gives none.
std::optional<ProcedureRoute> procedureRouteFromRaw(std::string_view raw) {
    for (const auto& [value, text] : routeRows) {
        if (text == raw) return value;
    }
    return std::nullopt;
}

}  // namespace kestrune
