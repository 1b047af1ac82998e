/*
 * Converts a Procedure to and from JSON, through the two functions that nlohmann::json finds by
 * argument-dependent lookup. Both spell out the same keys by hand, so a new or renamed field must
 * be changed in both or a written record will not read back in full.
 */
#include "core/planning/procedures/procedure.h"

#include <nlohmann/json.hpp>

#include "core/model/json_fields.h"

namespace kestrune {

void to_json(nlohmann::ordered_json& out, const Procedure& value) {
    // Starts from an empty object, so nothing that was in the output before survives. Keys are
    // then written in the order of these lines, which ordered_json keeps.
    out = nlohmann::ordered_json::object();
    out["id"] = value.id;
    out["verb"] = value.verb;
    out["object"] = value.object;
    out["property"] = value.property;
    out["appName"] = value.appName;
    out["bundleID"] = value.bundleID;
    out["parameters"] = value.parameters;
    out["executor"] = value.executor;
    out["steps"] = value.steps;
    out["stage"] = value.stage;
    out["attempts"] = value.attempts;
    out["successes"] = value.successes;
    out["medianLatencyMs"] = value.medianLatencyMs;
    out["undos"] = value.undos;
}

void from_json(const nlohmann::json& in, Procedure& value) {
    using JsonFields::required;
    // The new value is built in full before it is assigned, so a field whose reading throws leaves
    // the caller's value as it was. Designated initializers must follow the order in which the
    // struct declares its fields.
    value = Procedure{
        .id = required<std::string>(in, "id"),
        .verb = required<std::string>(in, "verb"),
        .object = required<std::string>(in, "object"),
        .property = required<std::string>(in, "property"),
        .appName = required<std::string>(in, "appName"),
        .bundleID = required<std::string>(in, "bundleID"),
        .parameters = required<std::vector<std::string>>(in, "parameters"),
        .executor = required<std::string>(in, "executor"),
        .steps = required<std::vector<std::string>>(in, "steps"),
        .stage = required<std::string>(in, "stage"),
        .attempts = required<std::int64_t>(in, "attempts"),
        .successes = required<std::int64_t>(in, "successes"),
        .medianLatencyMs = required<std::int64_t>(in, "medianLatencyMs"),
        .undos = required<std::int64_t>(in, "undos"),
    };
}

}  // namespace kestrune
