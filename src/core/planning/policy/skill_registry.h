#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// A short action an adapter's plans and undo records name, and the skill it stands for.
struct PlanAction {
    std::string action;
    std::string skillID;

    bool operator==(const PlanAction&) const = default;
};

// What every application adapter answers for: its name, the applications it drives, the skills it
// performs and which of its plans' actions stand for which skill. Each adapter takes its own row
// from SkillRegistry::adapters(), and the authorization engine reads the actions from there, so
// the list of what may run without a model, what the adapters claim and what is checked before a
// plan runs can never drift apart.
struct ApplicationAdapter {
    std::string adapterID;
    std::vector<std::string> bundleIDs;
    std::vector<std::string> skillIDs;  // "adapter.action" identifiers
    // The adapter name its plans and undo records carry when it is not the identifier: the layout
    // program's say "indesign". Empty for every other adapter.
    std::string planAdapter;
    // Only these actions reach a skill; an action of no row (and a skill without an action, such
    // as a read that only answers) is never applied.
    std::vector<PlanAction> actions;

    bool operator==(const ApplicationAdapter&) const = default;

    // The adapter name on its plans and undo records.
    std::string_view plansAs() const { return planAdapter.empty() ? adapterID : planAdapter; }
    // The row of this action (compared exactly), or null.
    const PlanAction* actionRow(std::string_view action) const;
};

// The one list of skills a plan or a stored procedure may name. A skill identifier is an adapter
// name, a dot and an action name ("finder.rename").
namespace SkillRegistry {

// The seven adapters in the order they are consulted, 41 skills in all; built once, never changed.
const std::vector<ApplicationAdapter>& adapters();
// The row whose adapter identifier is exactly this text, or null when no adapter has it.
const ApplicationAdapter* adapter(std::string_view adapterID);
// The identifier trimmed of white space and line breaks when it is well formed, free of script
// fragments and quotes, and registered by an adapter (case-sensitive); none otherwise, and callers
// word the refusal themselves.
std::optional<std::string> accepted(std::string_view rawSkillID);
bool contains(std::string_view rawSkillID);
// The row whose plans carry this adapter name and name this action (both compared exactly), or
// null when no row has the pair.
const ApplicationAdapter* owner(std::string_view planAdapter, std::string_view action);

}  // namespace SkillRegistry
}  // namespace kestrune
