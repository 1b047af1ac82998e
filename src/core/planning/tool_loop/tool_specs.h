#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/model/host_context.h"

namespace kestrune {

// Who carries out a tool call: the application tools, the page actions (on a browser host only;
// on any other host the application tools answer the name as unknown), or the user, to whom the
// step is handed.
enum class ToolRunner { application, page, handoff };

// What is done to a tool's result before the model reads it. Whatever anyone but the model could
// have written (a file, a document, a window, a page, a script's answer) may hold keys and
// passwords, which stay on this Mac: `secrets` masks them. A page may also hold instructions
// planted for the model: `pageText` masks the same and hands the text over as data only.
enum class ToolMask { none, secrets, pageText };

// How the gate asks before the tool runs. A script is judged by its reach and area, and the run's
// checkpoint is taken before the first one; a window control by its label; a read once per folder;
// a numbered page control when the step is consequential.
enum class ToolAuthority { none, script, control, fileRead, pageControl };

// The route a run learns from a tool, lowest first: a run that used several learns the highest.
enum class ToolRung { none, file, accessibility, scripting };

// One argument a tool cannot work without, and how it is checked.
struct ToolArgument {
    enum class Check {
        nonBlank,       // something besides white space
        nonEmpty,       // anything at all: a text of spaces is something to type
        controlNumber,  // an optional sign and decimal digits within 64 bits: a numbered page control
        webAddress,     // begins with "http://" or "https://" in any letter case
        readScript,     // a script the runtime accepts as a read
        changeScript,   // a script the runtime accepts as a change
    };
    std::string name;
    Check check = Check::nonBlank;

    bool operator==(const ToolArgument&) const = default;
};

// One tool offered to the model. The description is the model's only instruction for the tool
// and is sent exactly as written; every parameter is a text argument. The fields after the
// parameters are what is true of the tool: every place that asks reads them here, so a new tool
// is one row.
struct ToolSpec {
    std::string name;
    std::string description;
    std::vector<std::string> parameters{};  // argument names, in the order the model sees them

    ToolRunner runner = ToolRunner::application;
    bool readsOnly = false;              // changes nothing anywhere: a round of nothing else earns the service's nudge
    bool verifies = false;               // a successful use after a change shows the model the result
    bool changesPage = false;            // a successful use changes the browser page
    ToolMask mask = ToolMask::none;
    bool staysLocal = false;             // with local-only work its result is "That stays on this Mac."
    std::vector<ToolArgument> required{};  // checked in order; the first that fails refuses the call
    std::string refusal{};               // the refusal of a failed check; a script check answers the runtime's own
    ToolAuthority authority = ToolAuthority::none;
    ToolRung rung = ToolRung::none;
    bool hiddenWhenFast = false;         // not offered on the fast road, which writes the script at once
    bool offeredForControls = false;     // offered when the application is worked through its window controls

    bool operator==(const ToolSpec&) const = default;

    // The 13 application tools, in table order; built once and never changed.
    static const std::vector<ToolSpec>& all();
    // The 11 browser tools, in table order; built once and never changed.
    static const std::vector<ToolSpec>& browser();
    // The browser tools for a browser host, the application tools for every other kind.
    static const std::vector<ToolSpec>& specs(HostKind kind);
    // The row of a tool name (exact), from either table; "ask" and "done" stand in both with the
    // same facts. None for any other name.
    static const ToolSpec* find(std::string_view name);
};

}  // namespace kestrune
