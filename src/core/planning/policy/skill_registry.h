#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// What every application adapter answers for: its name, the applications it drives and the
// skills it performs. Each adapter takes its own row from SkillRegistry::adapters(), so the list
// of what may run without a model and what the adapters claim can never drift apart.
struct ApplicationAdapter {
    std::string adapterID;
    std::vector<std::string> bundleIDs;
    std::vector<std::string> skillIDs;  // "adapter.action" identifiers

    bool operator==(const ApplicationAdapter&) const = default;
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

}  // namespace SkillRegistry
}  // namespace kestrune
