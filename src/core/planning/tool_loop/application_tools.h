#pragma once

#include <map>
#include <string>
#include <string_view>

#include "core/planning/tool_loop/tool_run.h"

namespace kestrune::ModelPlanner {

// What one application tool is handed for a call.
struct ToolCall {
    const ToolArguments& arguments;
    const HostContext& context;
    RunState& state;
    const Observe& observe;
    const Progress& progress;
    const ToolServices& services;
};
using ApplicationTool = ToolResult (*)(const ToolCall& call);

// The application tools by exact name, each the runner of its row in the application table, and
// "undo" and "revert", which hold the checkpoint and have no row. Built once, never changed.
const std::map<std::string_view, ApplicationTool>& applicationTools();

// Carries out a tool call in the front application: its reads, the reads of files and folders,
// the scripting dictionary, pressing and typing into named controls, the change script and
// "done", by the tool of that name. Updates the trail, `verified` and `excuses` of the run (it
// only reads `changed`). An unknown name answers "There is no saved command named <name>. Write a
// script and run it."; the services' failures come back as error blocks, so nothing is thrown.
ToolResult apply(std::string_view name, const ToolArguments& arguments, const HostContext& context, RunState& state,
                 const Observe& observe, const Progress& progress, const ToolServices& services);

// The last component of the path (trailing slashes ignored), trimmed, for a progress line: the
// fallback when that is empty, "." or "/", else at most 42 characters (longer: 41 and "…").
std::string leaf(std::string_view path, std::string_view fallback);

// The progress line shown while a change script runs: its summary on one line, trimmed, at most
// 42 characters (longer: 41 and "…"), or "Making the change" when it is empty or reads like script.
std::string spoken(std::string_view summary);

}  // namespace kestrune::ModelPlanner
