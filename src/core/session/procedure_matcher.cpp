/*
 * Finds a stored procedure by scanning the loaded file in order. A request in words is first
 * turned into one registered skill by the planner, and that skill then goes through the same scan.
 */
#include "core/session/procedure_matcher.h"

#include <algorithm>
#include <variant>

#include "core/planning/planner/planner.h"
#include "core/planning/policy/skill_registry.h"

namespace kestrune {

std::optional<Product::Procedure> ProcedureMatcher::match(std::string_view bundleID, std::string_view skillID,
                                                          const std::filesystem::path& directory) {
    const auto file = Product::load(directory);
    if (!file) return std::nullopt;
    for (const auto& procedure : file->procedures) {
        if (procedure.bundleID != bundleID) continue;
        // One matching step is enough, wherever it stands: with steps A then B, asking for B
        // returns the whole procedure, A included.
        const bool serves = std::any_of(procedure.steps.begin(), procedure.steps.end(),
                                        [&](const Product::ProcedureStep& step) { return step.skillID() == skillID; });
        // Returned as a copy, so it stays valid after the loaded file goes out of scope.
        if (serves) return procedure;
    }
    return std::nullopt;
}

std::optional<Product::Procedure> ProcedureMatcher::covers(std::string_view prompt, const HostContext& context,
                                                           const std::filesystem::path& directory) {
    const auto plan = Planner::plan(prompt, context.kind, context.appName);
    // A plan of several intents holds a vector instead, so this pointer is null and the request
    // finds nothing.
    const auto* intent = std::get_if<Intent>(&plan.value);
    if (!intent) return std::nullopt;
    const auto skillID = SkillRegistry::accepted(intent->tool);
    if (!skillID) return std::nullopt;
    return match(context.bundleID, *skillID, directory);
}

}  // namespace kestrune
