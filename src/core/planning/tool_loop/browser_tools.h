#pragma once

#include <map>
#include <optional>
#include <string_view>

#include "core/access/environment_action.h"
#include "core/planning/tool_loop/tool_run.h"

namespace kestrune::ModelPlanner {

// Carries out a page action ("observe", "click", "type", "select", "scroll", "navigate", "back",
// "wait", "screenshot") when the front application is a browser; none at once, touching nothing,
// for any other call. A numbered control the last page read did not list is refused before
// anything is sent. Sets `verified` after every action that worked and `changed` after one that
// changed the page; a failed action changes neither. Never throws.
std::optional<ToolResult> browserStep(std::string_view name, const ToolArguments& arguments, const HostContext& context,
                                      bool& verified, bool& changed, const Progress& progress, const ToolServices& services);

// Forms the page action of a call from its arguments.
using PageAction = EnvironmentAction (*)(const ToolArguments& arguments);
// The page actions by exact name, each the runner of its row in the browser table. Built once,
// never changed.
const std::map<std::string_view, PageAction>& pageActions();

// The page action for a call. A control number is an optional sign and decimal digits: click,
// type and select use 0 without one, scroll none; wait is 400 ms without a number and at most
// 3000 ms; an unknown name observes the page.
EnvironmentAction browserAction(std::string_view name, const ToolArguments& arguments);

}  // namespace kestrune::ModelPlanner
