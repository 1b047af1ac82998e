#pragma once

#include <string_view>

#include "core/planning/tool_loop/tool_run.h"

namespace kestrune::ModelPlanner {

// Carries out one tool call of the model, after the loop's gate and permission: a page action on
// a browser host goes to the browser tools, "ask" hands the step to the user (showing "Waiting
// for you"), and everything else goes to the application tools. A declined hand-off ends the run
// with the answer "Cancelled." and changes nothing. Blocks while the tools work; never throws.
ToolResult step(std::string_view name, const ToolArguments& arguments, const HostContext& context, RunState& state,
                const Observe& observe, const Handoff& handoff, const Progress& progress, const ToolServices& services);

}  // namespace kestrune::ModelPlanner
