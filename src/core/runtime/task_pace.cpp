/*
 * Converts a TaskPace to and from JSON; the ordered writer holds the one list of keys, which the
 * plain writer reuses and the reader must match.
 */
#include "core/runtime/task_pace.h"

#include "core/model/json_fields.h"

#include <nlohmann/json.hpp>

namespace kestrune {

void to_json(nlohmann::ordered_json& out, const TaskPace& value) {
    out = {{"kind", value.kind},
           {"intentMs", value.intentMs},
           {"captureMs", value.captureMs},
           {"modelMs", value.modelMs},
           {"actMs", value.actMs},
           {"modelCalls", value.modelCalls},
           {"screenshots", value.screenshots},
           {"resumes", value.resumes}};
}

void to_json(nlohmann::json& out, const TaskPace& value) {
    // Going through the ordered form saves a second field list; the plain json type then sorts the
    // keys by name, so the field order is not kept here.
    out = nlohmann::json(nlohmann::ordered_json(value));
}

void from_json(const nlohmann::json& in, TaskPace& value) {
    // Fields go straight into value, so a throw at a later key leaves the earlier ones already
    // replaced.
    value.kind = JsonFields::required<std::string>(in, "kind");
    value.intentMs = JsonFields::required<std::int64_t>(in, "intentMs");
    value.captureMs = JsonFields::required<std::int64_t>(in, "captureMs");
    value.modelMs = JsonFields::required<std::int64_t>(in, "modelMs");
    value.actMs = JsonFields::required<std::int64_t>(in, "actMs");
    value.modelCalls = JsonFields::required<std::int64_t>(in, "modelCalls");
    value.screenshots = JsonFields::required<std::int64_t>(in, "screenshots");
    value.resumes = JsonFields::required<std::int64_t>(in, "resumes");
}

}  // namespace kestrune
