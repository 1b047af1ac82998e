/*
 * Converts workflow steps and the two workflow payloads to and from JSON. nlohmann::json finds
 * these functions by argument type, so converting a payload's list runs the matching pair for each
 * element and keeps the list's order.
 */
#include "core/session/workflow.h"

#include <nlohmann/json.hpp>

#include "core/model/json_fields.h"
#include "platform/base64.h"

namespace kestrune {

void to_json(nlohmann::json& out, const WorkflowStep& value) {
    // The payload is raw bytes, and JSON text must be valid UTF-8, hence the Base64. This
    // assignment replaces the whole object, so the optional key has to be added after it.
    out = {
        {"title", value.title},
        {"adapter", value.adapter},
        {"action", value.action},
        {"payload", Base64::encode(value.payload)},
    };
    JsonFields::setOptional(out, "expectedCount", value.expectedCount);
}

void from_json(const nlohmann::json& in, WorkflowStep& value) {
    using JsonFields::required;
    // The new step is complete before it is assigned, so a throw while reading a key leaves the
    // old value untouched.
    value = WorkflowStep{
        .title = required<std::string>(in, "title"),
        .adapter = required<std::string>(in, "adapter"),
        .action = required<std::string>(in, "action"),
        .payload = JsonFields::requiredBytes(in, "payload"),
        .expectedCount = JsonFields::optional<std::int64_t>(in, "expectedCount"),
    };
}

void to_json(nlohmann::json& out, const WorkflowPayload& value) {
    out = {{"steps", value.steps}};
}

void from_json(const nlohmann::json& in, WorkflowPayload& value) {
    value = WorkflowPayload{.steps = JsonFields::required<std::vector<WorkflowStep>>(in, "steps")};
}

void to_json(nlohmann::json& out, const WorkflowUndoPayload& value) {
    out = {{"records", value.records}};
}

void from_json(const nlohmann::json& in, WorkflowUndoPayload& value) {
    value = WorkflowUndoPayload{.records = JsonFields::required<std::vector<UndoRecord>>(in, "records")};
}

}  // namespace kestrune
