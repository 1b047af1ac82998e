#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/model/turn.h"
#include "core/planning/tool_loop/run_callbacks.h"

namespace kestrune {

class BrowserBridge;
class KestruneEnvironment;
class Notifier;
struct HostContext;

namespace ModelPlanner {

// The notification that asks the desktop application to help the user load the browser extension.
inline constexpr std::string_view browserNeeded = "kestrune.browserNeeded";

// The page a browser run starts from, or the turn that ends the run before any model round.
struct PageStart {
    std::string page;          // the page text read once before the first round; empty when none
    std::optional<Turn> turn;  // set when the run ends here
    bool operator==(const PageStart&) const = default;
};

// For a browser: starts the bridge for the front browser; when the extension has not been heard
// from lately, posts `browserNeeded` and waits for the user to load it (declined: "Cancelled.");
// then reads the open page through `browser`. Any other application answers an empty page at once,
// touching nothing. Never throws: a page that could not be read comes back as its error report.
PageStart initialPage(const HostContext& context, const Handoff& handoff, const Progress& progress, BrowserBridge& bridge,
                      KestruneEnvironment& browser, Notifier& notifier);

}  // namespace ModelPlanner
}  // namespace kestrune
