#include "core/planning/tool_loop/work_memory.h"

#include <algorithm>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/access/script_dictionary.h"
#include "core/model/host_context.h"
#include "core/model/json_fields.h"
#include "core/planning/tool_loop/tool_specs.h"
#include "platform/accessibility_host.h"
#include "platform/application_hosts.h"
#include "platform/clock.h"
#include "platform/data_paths.h"
#include "platform/files.h"
#include "platform/json_file.h"
#include "platform/json_text.h"
#include "platform/kestrune_error.h"
#include "platform/text.h"

namespace kestrune {
namespace {

struct OperationClass {
    std::string_view name;
    std::vector<std::string_view> keywords;
};

// Classes and their keywords in the order they are tried; the first keyword found decides, so
// "same size" is seen as alignment before "size" is seen as styling.
const std::vector<OperationClass>& operationClasses() {
    static const std::vector<OperationClass> table{
        {"ALIGN", {"align", "same size", "same width", "same height", "distribute"}},
        {"STYLE", {"italic", "bold", "font", "point", "pt", "style", "typeface", "weight", "size"}},
        {"RENAME", {"rename"}},
        {"REPLACE", {"replace", "substitute"}},
        {"MOVE", {"move", "layer"}},
        {"EXPORT", {"export", "save as"}},
        {"FIND", {"find", "search", "look for"}},
        {"FILTER", {"filter"}},
        {"GROUP", {"group"}},
        {"SORT", {"sort"}},
        {"SELECT", {"select"}},
        {"TRANSFORM", {"rotate", "scale", "transform", "resize"}},
        {"VALIDATE", {"check", "verify", "validate", "missing"}},
        {"COMPARE", {"compare", "difference", "diff"}},
        {"ORGANIZE", {"clean", "tidy", "organize", "arrange"}},
    };
    return table;
}

std::filesystem::path file(const WorkMemory::Folder& directory) {
    return (directory ? *directory : DataPaths::assistantFolder()) / "experience.json";
}

// Readers only look: a missing, unreadable or undecodable file reads as no records. Changes replace
// the file by renaming, so a reader sees whole records without a lock.
std::vector<ExperienceRecord> storedRecords(const std::filesystem::path& path) {
    auto found = JsonFile::peek(path);
    return JsonFields::storedList<ExperienceRecord>(found);
}

// The milliseconds from `started` to now, truncated, and 0 for a start in the future.
std::int64_t elapsed(std::chrono::system_clock::time_point started, Clock& clock) {
    const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - started).count();
    return std::max<std::int64_t>(span, 0);
}

}  // namespace

void to_json(nlohmann::json& out, const ExperienceRecord& value) {
    out = {{"operation", value.operation}, {"bundleID", value.bundleID}, {"appName", value.appName},
           {"rung", value.rung},           {"outcome", value.outcome},   {"seen", value.seen},
           {"trust", value.trust},         {"latencyMs", value.latencyMs}};
}

void from_json(const nlohmann::json& in, ExperienceRecord& value) {
    ExperienceRecord read;
    read.operation = JsonFields::required<std::string>(in, "operation");
    read.bundleID = JsonFields::required<std::string>(in, "bundleID");
    read.appName = JsonFields::required<std::string>(in, "appName");
    read.rung = JsonFields::required<std::string>(in, "rung");
    read.outcome = JsonFields::required<std::string>(in, "outcome");
    read.seen = JsonFields::required<std::int64_t>(in, "seen");
    read.trust = JsonFields::required<std::string>(in, "trust");
    read.latencyMs = JsonFields::required<std::int64_t>(in, "latencyMs");
    value = std::move(read);
}

std::string WorkMemory::operation(std::string_view request) {
    const auto lowered = Text::lower(request);
    const auto found = Text::words(lowered);
    const std::set<std::string, std::less<>> words(found.begin(), found.end());
    for (const auto& kind : operationClasses()) {
        for (const auto keyword : kind.keywords) {
            // A phrase is looked for anywhere in the request; a single keyword must be a whole word,
            // so "resize" is not "size" and "layers" is not "layer".
            const bool phrase = keyword.find(' ') != std::string_view::npos;
            if (phrase ? lowered.find(keyword) != std::string::npos : words.contains(keyword))
                return std::string(kind.name);
        }
    }
    return "CHANGE";
}

std::string WorkMemory::trust(std::int64_t seen) {
    if (seen < 3) return "experimental";
    return seen < 6 ? "observed" : "validated";
}

std::string WorkMemory::rung(const std::vector<std::string>& tools) {
    // A local run's plan stands above every route a tool teaches.
    if (std::find(tools.begin(), tools.end(), "compiled") != tools.end()) return "compiled";
    auto highest = ToolRung::none;
    for (const auto& name : tools)
        if (const auto* tool = ToolSpec::find(name)) highest = std::max(highest, tool->rung);
    switch (highest) {
    case ToolRung::scripting:
        return "scripting";
    case ToolRung::accessibility:
        return "accessibility";
    case ToolRung::file:
        return "file";
    case ToolRung::none:
        break;
    }
    return "discover";
}

std::vector<ExperienceRecord> WorkMemory::load(const std::filesystem::path& directory) {
    return storedRecords(directory / "experience.json");
}

void WorkMemory::record(std::string_view operation, const HostContext& context, const std::vector<std::string>& tools,
                        std::chrono::system_clock::time_point started, const Folder& directory, Clock& clock) {
    const auto bundleID = Text::trim(context.bundleID);
    if (bundleID.empty() || tools.empty()) return;
    std::filesystem::path path;
    try {
        path = file(directory);
    } catch (const std::filesystem::filesystem_error&) {
        return;  // No data folder can be found; the route is simply not remembered.
    }
    const auto route = rung(tools);
    const auto latency = elapsed(started, clock);
    // The file's lock is held across the read, the change and the write, and it excludes every
    // other holder, thread or process, so two tasks finishing at once both count.
    try {
        JsonFile::update(path, Files::sharedFile, [&](JsonFile::Contents& found) -> std::optional<nlohmann::json> {
            auto records = JsonFields::storedList<ExperienceRecord>(found);
            const auto same = std::find_if(records.begin(), records.end(), [&](const ExperienceRecord& each) {
                return each.bundleID == bundleID && each.operation == operation && each.rung == route;
            });
            if (same != records.end()) {
                // A count edited up to the largest number stays there rather than wrapping round.
                if (same->seen < std::numeric_limits<std::int64_t>::max()) ++same->seen;
                same->appName = context.appName;
                same->trust = trust(same->seen);
                same->latencyMs = latency;
                same->outcome = "success";
            } else {
                records.push_back({std::string(operation), bundleID, context.appName, route, "success", 1, trust(1), latency});
            }
            return nlohmann::json(records);
        });
    } catch (const KestruneError&) {
        // Work memory is a hint for the model and remembering never fails the task that succeeded:
        // a file that cannot be read or written now is left as it is and this success goes
        // unrecorded. What a damaged file held was moved aside before it was replaced.
    }
}

std::optional<std::string> WorkMemory::recall(std::string_view bundleID, std::string_view operation, const Folder& directory) {
    const auto trimmedID = Text::trim(bundleID);
    if (trimmedID.empty()) return std::nullopt;
    std::vector<ExperienceRecord> known;
    try {
        known = storedRecords(file(directory));
    } catch (const std::filesystem::filesystem_error&) {
        return std::nullopt;  // No data folder can be found: nothing is remembered yet.
    }
    const auto found = std::find_if(known.begin(), known.end(), [&](const ExperienceRecord& each) {
        return each.bundleID == trimmedID && each.operation == operation;
    });
    if (found == known.end()) return std::nullopt;
    const auto count = found->seen == 1 ? std::string("1 time") : std::to_string(found->seen) + " times";
    return "Known pattern: " + found->operation + " in this application has succeeded through " + found->rung + " (" + found->trust + ", " +
           count + "). Prefer that path, then read the result. If it does not fit, use the next way that is actually available.";
}

std::string CapabilityMap::describe(const HostContext& context, const ApplicationHosts& hosts) {
    auto name = Text::trim(context.appName);
    if (name.empty()) name = "this application";
    const bool scripting = !context.bundleID.empty() && SoftwareBrief::hasDictionary(context.bundleID, hosts.workspace, hosts.processes);
    // Menus and the keyboard are reached through Accessibility, so they stand and fall with it.
    const bool accessibility = hosts.accessibility.trusted();
    const bool onDisk = context.documentPath && !Text::trim(*context.documentPath).empty();
    return Text::join({"Capability map for " + name + ":", std::string("scripting: ") + (scripting ? "dictionary" : "none found"),
                       std::string("accessibility: ") + (accessibility ? "available" : "off"),
                       std::string("menus: ") + (accessibility ? "through accessibility" : "not visible"),
                       std::string("keyboard: ") + (accessibility ? "through accessibility" : "off"),
                       std::string("files: ") + (onDisk ? "open document is on disk" : "no open document path"), "clipboard: available",
                       "vision: not connected"},
                      "\n");
}

}  // namespace kestrune
