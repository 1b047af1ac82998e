#pragma once

#include <array>
#include <span>

#include "core/model/permission_mode.h"
#include "core/model/risk.h"

namespace kestrune {

// Whether the user is asked before something happens: one table of rules, side by side, that
// every place that asks reads. Whoever knows the step says what it is (a plan by its risk, a
// script or a control by what it does, a read by its folder, a page step by its control); only
// the table says whether to ask. Nothing here keeps state or throws.
namespace Confirmation {

// What is about to happen, by who asks for it.
enum class Kind {
    plan,           // a compiled plan or a stored procedure's step, proposed to the user
    action,         // a script or a window control of the model
    fileWrite,      // a script of the model that exports, saves or writes a file
    wholeDocument,  // a change script of the model that addresses the whole of a long document
    fileRead,       // a read of a file or a folder by the model
    pageControl,    // a click, typing or choice of the model on a numbered control of a browser page
};

// One step as the table reads it. A step that reaches outside (it sends, pays, publishes, opens
// a file or an application) is external: nothing brings it back, so it counts as destructive.
struct Step {
    Kind kind = Kind::action;
    Risk risk = Risk::read;
    bool external = false;

    bool operator==(const Step&) const = default;
};

// One rule: whether a step of this kind, risk and reach is asked, under each permission mode in
// the order of `allPermissionModes`, and whether the run remembers it once allowed (or let
// through unasked) so that the same step is not asked again in that run.
struct Rule {
    Kind kind;
    Risk risk;
    bool external;
    std::array<bool, 3> asks;  // askAlways, autoSafe, agent
    bool remembered;

    bool operator==(const Rule&) const = default;
};

struct Decision {
    bool asks = true;
    bool remembered = false;

    bool operator==(const Decision&) const = default;
};

// Every rule, side by side; built once, never changed.
std::span<const Rule> rules();

// The rule of the step under the mode. A step that no rule names is asked, and not remembered.
Decision decide(const Step& step, PermissionMode mode);

}  // namespace Confirmation
}  // namespace kestrune
