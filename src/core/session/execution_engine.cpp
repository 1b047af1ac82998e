#include "core/session/execution_engine.h"

#include <variant>

#include "core/planning/planner/planner.h"
#include "core/planning/policy/skill_registry.h"
#include "core/release/compatibility_store.h"
#include "core/session/procedure_matcher.h"

namespace kestrune {

ExecutionEngine::Choice ExecutionEngine::choose(std::string_view prompt, const HostContext& context,
                                                const std::filesystem::path& directory, bool known) {
    if (!known) return Choice::model();
    return decide(Planner::plan(prompt, context.kind, context.appName), context, directory);
}

ExecutionEngine::Choice ExecutionEngine::decide(const PlanResult& plan, const HostContext& context,
                                                const std::filesystem::path& directory) {
    if (std::holds_alternative<PlanResult::Failure>(plan.value)) return Choice::model();
    if (const auto* intent = std::get_if<Intent>(&plan.value)) {
        if (const auto skillID = SkillRegistry::accepted(intent->tool)) {
            if (auto procedure = ProcedureMatcher::match(context.bundleID, *skillID, directory)) {
                // Only a procedure known not to work in this application version is passed over; one
                // never checked yet is trusted, as the planner that wrote its steps is.
                if (CompatibilityStore::state(procedure->id, directory) == CompatibilityStore::incompatible) return Choice::model();
                return Choice::registered(std::move(*procedure));
            }
        }
    }
    return Choice::planner();
}

}  // namespace kestrune
