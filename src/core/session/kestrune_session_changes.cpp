#include "core/session/kestrune_session.h"

#include "core/session/workflow.h"
#include "core/model/json_box.h"
#include "core/planning/policy/authorization_engine.h"
#include "core/planning/policy/remote_config.h"
#include "core/release/compatibility_store.h"
#include "core/release/release_identity.h"
#include "core/runtime/checkpoints.h"
#include "platform/kestrune_error.h"
#include "platform/text.h"
#include "platform/uuid.h"

#include <algorithm>

namespace kestrune {

namespace {

// The perform adapter runs a script the model wrote, so it has no row in the skill map; it is
// checked under its own name (which holds none of the prohibited words) with the card of a skill
// that can do anything and is always confirmed.
constexpr std::string_view performSkill = "perform";
const AuthorizationEngine::Card performCard{Risk::destructive, false, true, true, "document"};

bool isFailure(const Turn& turn) { return std::holds_alternative<Turn::Failure>(turn.value); }

}  // namespace

Turn KestruneSession::act(const ActionPlan& plan, const HostContext& context) {
    // A workflow is checked step by step: applyWorkflow sends each step through act() again,
    // where its own skill, card and switches apply.
    if (plan.action == "workflow") return applyWorkflow(plan, context);
    const auto identity = ReleaseIdentity::current();
    const auto snapshot = CompatibilityStore::snapshot(services_.sources.applications, services_.sources.system, context.bundleID,
                                                       context.appName, identity.version);
    auto checked = plan;
    if (plan.adapter == "perform") {
        if (RemoteConfig::isDisabled(performSkill, desktop_.remoteKey, desktop_.dataFolder, context.bundleID, snapshot.version,
                                     snapshot.adapterVersion))
            return Turn::failure(std::string(AuthorizationEngine::turnedOff));
        checked.risk = std::max(plan.risk, performCard.enforcedRisk());
    } else {
        const auto decision = AuthorizationEngine::decide(SkillMap::id(plan.adapter, plan.action), plan.risk, context.bundleID,
                                                          snapshot.version, snapshot.adapterVersion, desktop_.remoteKey,
                                                          desktop_.dataFolder);
        if (!decision.allowed) return Turn::failure(decision.reason);
        checked.risk = decision.risk;
    }
    return dispatch(checked, context);
}

Risk KestruneSession::appliedRisk(const ActionPlan& plan) {
    if (plan.action == "workflow") {
        WorkflowPayload payload;
        try {
            payload = JSONBox::decode<WorkflowPayload>(plan.payload);
        } catch (const KestruneError&) {
            // An unreadable workflow is refused when it is applied; it changes nothing.
            return plan.risk;
        }
        auto risk = plan.risk;
        for (const auto& step : payload.steps)
            risk = std::max(risk, appliedRisk(ActionPlan{step.title, "", "", plan.risk, step.adapter, step.action, step.payload,
                                                         step.expectedCount}));
        return risk;
    }
    if (plan.adapter == "perform") return std::max(plan.risk, performCard.enforcedRisk());
    const auto& cards = AuthorizationEngine::cards();
    const auto card = cards.find(SkillMap::id(plan.adapter, plan.action));
    return card == cards.end() ? plan.risk : std::max(plan.risk, card->second.enforcedRisk());
}

Turn KestruneSession::dispatch(const ActionPlan& plan, const HostContext& context) {
    auto* adapter = services_.adapters.forPlan(plan.adapter, plan.action);
    return adapter ? adapter->apply(plan, context) : Turn::failure("Kestrune doesn't have an adapter for that.");
}

Turn KestruneSession::applyWorkflow(const ActionPlan& plan, const HostContext& context) {
    WorkflowPayload payload;
    try {
        payload = JSONBox::decode<WorkflowPayload>(plan.payload);
    } catch (const KestruneError&) {
        return Turn::failure("The plan is unreadable.");
    }
    std::vector<std::string> done;
    std::vector<UndoRecord> applied;
    for (const auto& step : payload.steps) {
        const auto turn = act(ActionPlan{step.title, "", "", Risk::document, step.adapter, step.action, step.payload, step.expectedCount},
                              context);
        if (const auto* success = std::get_if<Turn::Success>(&turn.value)) {
            done.push_back(success->title);
            if (success->undo) applied.push_back(*success->undo);
            continue;
        }
        // The workflow answers no undo record when it stops, so the steps it already applied are
        // undone here; otherwise nothing could take them back.
        rollBack(applied, context);
        return isFailure(turn) ? turn : Turn::failure("A step in that sequence didn't finish.");
    }
    if (applied.empty()) return Turn::success(Text::join(done, " \u00B7 "), "");
    std::string encoded;
    try {
        encoded = JSONBox::encode(WorkflowUndoPayload{applied});
    } catch (const KestruneError&) {
        // An undo payload that cannot be written stays empty; undoing it answers that the record
        // is unreadable.
    }
    return Turn::success(Text::join(done, " \u00B7 "), "", UndoRecord{Uuid::make(), plan.title, "workflow", "workflow", std::move(encoded)});
}

void KestruneSession::rollBack(const std::vector<UndoRecord>& applied, const HostContext& context) {
    for (auto record = applied.rbegin(); record != applied.rend(); ++record) (void)undoNow(*record, context);
}

Turn KestruneSession::undo(const UndoRecord& record, const HostContext& context) {
    auto turn = undoNow(record, context);
    if (std::holds_alternative<Turn::Success>(turn.value)) services_.learning.noteUndo(context.bundleID, std::nullopt);
    return turn;
}

Turn KestruneSession::undoNow(const UndoRecord& record, const HostContext& context) {
    if (record.action == "workflow") return undoWorkflow(record, context);
    // The model road's changes are undone by the runtime from the trail they left.
    if (record.adapter == "runtime") return Runtime::undo(record, services_.hosts);
    auto* adapter = services_.adapters.forPlan(record.adapter, record.action);
    return adapter ? adapter->undo(record, context) : Turn::failure("That action can't be undone from here.");
}

Turn KestruneSession::undoWorkflow(const UndoRecord& record, const HostContext& context) {
    WorkflowUndoPayload payload;
    try {
        payload = JSONBox::decode<WorkflowUndoPayload>(record.payload);
    } catch (const KestruneError&) {
        return Turn::failure("The undo record is unreadable.");
    }
    for (auto step = payload.records.rbegin(); step != payload.records.rend(); ++step) {
        const auto turn = undoNow(*step, context);
        if (isFailure(turn)) return turn;
        if (std::holds_alternative<Turn::Success>(turn.value)) services_.learning.noteUndo(context.bundleID, std::nullopt);
    }
    return Turn::success("Undone", record.summary);
}

}  // namespace kestrune
