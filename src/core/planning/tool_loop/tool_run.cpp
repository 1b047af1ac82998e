/*
 * Lookup uses find rather than operator[], so asking for an absent argument never adds it.
 */
#include "core/planning/tool_loop/tool_run.h"

namespace kestrune {

std::string ModelPlanner::argument(const ToolArguments& arguments, std::string_view key) {
    const auto found = arguments.find(std::string(key));
    return found == arguments.end() ? std::string() : found->second;
}

}  // namespace kestrune
