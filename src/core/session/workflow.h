#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/model/undo_record.h"

// When the planner answers with several intents, the session joins their previews into one
// proposed change, a workflow: one plan (adapter and action "workflow") whose payload lists the
// steps, each an adapter's own plan in short form, and whose undo record lists the applied steps'
// undo records. A step keeps no risk, detail or preview: every step is applied as a document change.
//
// The payloads are written with JSONBox and read strictly: a missing or mistyped key (other than
// "expectedCount") or a payload that is not Base64 throws KestruneError, and unknown keys are ignored.
namespace kestrune {

struct WorkflowStep {
    std::string title;
    std::string adapter;
    std::string action;
    std::string payload;                            // bytes: the adapter's own plan record; Base64 in JSON
    std::optional<std::int64_t> expectedCount;      // the key is left out when there is none
    bool operator==(const WorkflowStep&) const = default;
};

struct WorkflowPayload {
    std::vector<WorkflowStep> steps;                // in the order they are applied
    bool operator==(const WorkflowPayload&) const = default;
};

struct WorkflowUndoPayload {
    std::vector<UndoRecord> records;                // in the order the steps were applied; undone last first
    bool operator==(const WorkflowUndoPayload&) const = default;
};

void to_json(nlohmann::json& out, const WorkflowStep& value);
void from_json(const nlohmann::json& in, WorkflowStep& value);
void to_json(nlohmann::json& out, const WorkflowPayload& value);
void from_json(const nlohmann::json& in, WorkflowPayload& value);
void to_json(nlohmann::json& out, const WorkflowUndoPayload& value);
void from_json(const nlohmann::json& in, WorkflowUndoPayload& value);

}  // namespace kestrune
