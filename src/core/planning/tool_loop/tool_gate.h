#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/model/host_context.h"
#include "core/model/intent.h"
#include "core/model/permission_mode.h"
#include "core/model/turn.h"
#include "core/planning/tool_loop/run_callbacks.h"
#include "core/runtime/trail.h"

namespace kestrune {

class BrowserEnvironment;
struct ApplicationHosts;

// The gate every tool call of the model passes before it runs: arguments that cannot work are
// refused back to the model, the run's one checkpoint is taken before its first change, and the
// user is asked, by risk and permission mode, before a change, an irreversible step or a read of
// a new folder. Nothing here throws.
namespace ModelPlanner {

// A tool call's arguments by name; a missing argument counts as the empty text.
using Arguments = std::map<std::string, std::string>;

// What the user allowed during one run: "counted|" and a bundle identifier (a change of the whole
// long document), a bundle identifier, "|" and an area ("document" or "file"; a destructive step is
// never granted), and "file|" and a folder (reading in it). Made empty per run and never stored.
struct Grants {
    std::set<std::string> items;
};

// The refusal sentence of a call whose arguments cannot work, as a failure; none when it may run.
// Every tool name outside the two tables is refused.
std::optional<PlanResult> validate(std::string_view tool, const Arguments& arguments, HostKind host, std::string_view appName);

// Takes the run's checkpoint into the trail just before the first script the runtime accepts as a
// change, when checkpoints are on and none was taken yet.
void arm(Runtime::Trail& trail, std::string_view name, const Arguments& arguments, bool enabled,
         const std::optional<std::string>& documentPath, const ApplicationHosts& hosts);

// The question put to the user: the summary (else the request), at most two lines each cut after
// 90 characters, and " in " and the application name when the text does not name it.
std::string proposal(std::string_view summary, std::string_view prompt, std::string_view app);

// For a browser click, typing or selection on a known control: asks, as the page rules of the
// confirmation table say under the mode, before a consequential click or typing and before every
// selection; "Cancelled." when declined, else none.
std::optional<Turn> browserGate(std::string_view name, const Arguments& arguments, const HostContext& context, std::string_view prompt,
                                PermissionMode mode, const Permit& permit, const BrowserEnvironment& browser);

// Asks the user, when the confirmation table says so for the call, and answers "Cancelled." when
// they decline, else none. Scripts are judged by what they do (a script that only reads its
// document asks nothing; one that reaches outside the document or destroys something asks every
// time, whatever the mode), long-document changes ask with the count once per application,
// controls ask by their label, and reads ask once per folder. Grants record what needs no second
// question in this run.
std::optional<Turn> authorize(std::string_view name, const Arguments& arguments, const HostContext& context, std::string_view prompt,
                              PermissionMode mode, Grants& grants, const Permit& permit, const BrowserEnvironment& browser,
                              const ApplicationHosts& hosts);

}  // namespace ModelPlanner
}  // namespace kestrune
