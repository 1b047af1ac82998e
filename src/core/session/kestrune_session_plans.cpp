#include "core/session/kestrune_session.h"

#include "core/session/workflow.h"
#include "core/model/json_box.h"
#include "core/model/permission_mode.h"
#include "core/model/settings_store.h"
#include "core/planning/planner/planner.h"
#include "core/planning/policy/skill_registry.h"
#include "platform/kestrune_error.h"
#include "platform/text.h"

#include <algorithm>

namespace kestrune {

namespace {

bool isProposal(const Turn& turn) { return std::holds_alternative<ActionPlan>(turn.value); }
bool isFailure(const Turn& turn) { return std::holds_alternative<Turn::Failure>(turn.value); }

}  // namespace

bool KestruneSession::confirms(const ActionPlan& plan) const {
    // Asked at the preview's risk alone, a plan whose card is always confirmed (a Photoshop edit
    // previews as a document change) would run unasked for an agent.
    return requiresConfirmation(appliedRisk(plan), services_.settings.permission());
}

Turn KestruneSession::runRegistered(const Product::Procedure& procedure, std::string_view prompt, const HostContext& context) {
    if (procedure.steps.empty()) return Turn::failure("Kestrune doesn't have that action.");
    // A later step that fails must not leave the earlier ones applied with no way to undo them:
    // the caller only ever sees the failing step's turn.
    std::vector<UndoRecord> applied;
    const auto failWith = [&](Turn failure) {
        rollBack(applied, context);
        return failure;
    };
    Turn last = Turn::failure("Kestrune doesn't have that action.");
    for (const auto& step : procedure.steps) {
        const auto skill = SkillRegistry::accepted(step.skillID());
        if (!skill) return failWith(Turn::failure("That step is not a registered skill."));
        Intent intent{step.skillID(), {}, "Known procedure"};
        const auto planned = Planner::plan(prompt, context.kind, context.appName);
        if (const auto* one = std::get_if<Intent>(&planned.value); one && one->tool == step.skillID()) {
            intent.arguments = one->arguments;
            intent.thinking = one->thinking;
        }
        const auto previewed = preview(intent, context);
        if (!isProposal(previewed)) return isFailure(previewed) ? failWith(previewed) : previewed;
        const auto& plan = std::get<ActionPlan>(previewed.value);
        // A step that needs confirmation stops the run with the earlier steps kept: the user is
        // asked, and a confirmed plan comes back through act().
        if (confirms(plan)) return previewed;
        last = act(plan, context);
        if (isFailure(last)) return failWith(last);
        if (const auto* done = std::get_if<Turn::Success>(&last.value); done && done->undo) applied.push_back(*done->undo);
    }
    return last;
}

std::optional<ActionPlan> KestruneSession::compiled(std::string_view prompt, const HostContext& context) {
    const auto planned = Planner::plan(prompt, context.kind, context.appName);
    std::optional<Turn> previewed;
    if (const auto* one = std::get_if<Intent>(&planned.value)) previewed = preview(*one, context);
    else if (const auto* several = std::get_if<std::vector<Intent>>(&planned.value)) previewed = previewWorkflow(*several, context);
    if (!previewed || !isProposal(*previewed)) return std::nullopt;
    return std::get<ActionPlan>(previewed->value);
}

Turn KestruneSession::preview(const Intent& intent, const HostContext& context) {
    auto* adapter = services_.adapters.forTool(intent.tool);
    return adapter ? adapter->preview(intent, context) : Turn::failure("Kestrune doesn't have that action.");
}

Turn KestruneSession::previewWorkflow(const std::vector<Intent>& intents, const HostContext& context) {
    WorkflowPayload payload;
    std::vector<std::string> titles, previews;
    std::int64_t expected = 0;
    // A workflow is at least a document change, and as risky as its riskiest step, so a
    // destructive step is still confirmed when it travels inside a workflow.
    Risk risk = Risk::document;
    for (const auto& intent : intents) {
        const auto previewed = preview(intent, context);
        if (const auto* answer = std::get_if<Turn::Answer>(&previewed.value)) {
            titles.push_back(answer->title);
        } else if (const auto* plan = std::get_if<ActionPlan>(&previewed.value)) {
            payload.steps.push_back(WorkflowStep{plan->title, plan->adapter, plan->action, plan->payload, plan->expectedCount});
            titles.push_back(plan->title);
            if (!plan->preview.empty()) previews.push_back(plan->preview);
            if (plan->expectedCount) expected += *plan->expectedCount;
            risk = std::max(risk, plan->risk);
        } else if (std::holds_alternative<Turn::Success>(previewed.value)) {
            return Turn::failure("Kestrune couldn't build that sequence.");
        } else {
            return previewed;
        }
    }
    if (payload.steps.empty()) return Turn::answer(Text::join(titles, " "), "");
    if (payload.steps.size() == 1) {
        const auto& step = payload.steps.front();
        return Turn::proposal(ActionPlan{step.title, "1 step", Text::join(previews, "\n\n"), risk, step.adapter, step.action, step.payload,
                                         step.expectedCount});
    }
    std::string encoded;
    try {
        encoded = JSONBox::encode(payload);
    } catch (const KestruneError&) {
        // A payload that cannot be written stays empty; applying it then answers that the plan is
        // unreadable instead of running half a sequence.
    }
    return Turn::proposal(ActionPlan{Text::formatCount(static_cast<std::int64_t>(payload.steps.size())) + " steps.", Text::join(titles, "\n"),
                                     Text::join(previews, "\n\n"), risk, "workflow", "workflow", std::move(encoded),
                                     expected > 0 ? std::optional<std::int64_t>(expected) : std::nullopt});
}

}  // namespace kestrune
