#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/model/host_context.h"

// The texts with which a task instructs the language model: the system text, the tool
// declarations and the opening user message. No state; safe on any thread.
//
// `fast` sends the model straight to the change (no inspection tools, the short ability list);
// `controls` limits it to the named controls the request lists, with no script. `controls` wins
// over `fast`, and in the system text also over the host kind.
namespace kestrune::Prompt {

// The system text for the context's application: role, abilities, application hint, situation,
// remembered hands, session lines and working rules. Reads only bundleID, appName, kind,
// windowTitle, focus and session of the context, and hands.json. Never throws.
std::string system(const HostContext& context, bool fast, bool controls);

// One declaration per offered tool, in table order: {"name", "description", "parameters"} where
// "parameters" is {"type": "OBJECT", "properties": {<argument>: {"type": "STRING"}, ...}} and no
// argument is required. Never throws.
std::vector<nlohmann::json> declarations(const HostContext& context, bool fast, bool controls);

// The request, then "What is open:" and the note, then "Current page:" and the page only when
// there is one. Nothing is trimmed. Never throws.
std::string opening(std::string_view prompt, std::string_view note, std::string_view page);

// The session section of the system text: "" when the context has no session or only white
// space; else the trimmed lines under their heading and the rule for continuing them.
std::string remembered(const HostContext& context);

}  // namespace kestrune::Prompt
