#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/host_context.h"
#include "core/model/turn.h"
#include "core/planning/tool_loop/run_callbacks.h"
#include "core/runtime/trail.h"

namespace kestrune {

struct ApplicationHosts;
class BrowserBridge;
class BrowserEnvironment;

// One run's tool calls: what a call answers, what the run remembers from one call to the next,
// and the services the tools reach.
namespace ModelPlanner {

// The arguments of a tool call exactly as the model sent them.
using ToolArguments = std::map<std::string, std::string>;

// The outcome of one tool call.
struct ToolResult {
    std::string text;          // what the model reads back; empty when `turn` is present
    bool failed = false;       // whether the call counts as failed
    std::optional<Turn> turn;  // when present, the run ends with this turn
    bool operator==(const ToolResult&) const = default;
};

// What a run remembers between its tool calls. The loop makes one per run and hands it to every
// call; the tools change it in place but never reset `changed` or `excuses`.
struct RunState {
    Runtime::Trail trail;      // the run's change scripts and their checkpoint
    bool verified = false;     // the model has looked at the result since the last change
    bool changed = false;      // a page action has changed the browser page
    std::int64_t excuses = 0;  // times the model was told not to explain a scripting limit
    bool operator==(const RunState&) const = default;
};

// The services a run's tools reach, bundled once per run by whoever owns them (the desktop side's
// own, or a test's). They must outlive the run.
struct ToolServices {
    const ApplicationHosts& hosts;  // scripts, window controls and scripting dictionaries
    BrowserEnvironment& browser;    // page actions and the controls of the last page read
    BrowserBridge& bridge;          // told which browser the page actions are for
};

// A fresh look at the front application.
using Observe = std::function<HostContext()>;

// The argument as the model sent it; a missing one reads as the empty text.
std::string argument(const ToolArguments& arguments, std::string_view key);

}  // namespace ModelPlanner
}  // namespace kestrune
