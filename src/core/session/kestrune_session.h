#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/action_plan.h"
#include "core/model/host_context.h"
#include "core/model/intent.h"
#include "core/model/turn.h"
#include "core/model/undo_record.h"
#include "core/planning/policy/skill_registry.h"
#include "core/planning/procedures/product.h"
#include "core/planning/tool_loop/learning.h"
#include "core/planning/tool_loop/run_callbacks.h"
#include "core/planning/tool_loop/tool_run.h"
#include "core/release/release_trace.h"
#include "core/session/desktop_settings.h"
#include "platform/cancellation.h"

namespace kestrune {

struct ApplicationHosts;
class SessionCloud;
class SettingsStore;

// The desktop side's entry for one typed request, a confirmed change and an undo. Every operation
// answers a Turn and never throws. The session keeps no state between calls: settings, learning,
// the procedures store and the compatibility records are read afresh each time, so a copy of the
// session shares everything that matters through the objects it refers to.
class KestruneSession {
public:
    // What the session reaches; the owner keeps every object alive while the session is used.
    struct Services {
        SettingsStore& settings;
        SessionCloud& cloud;
        const SkillRegistry::Registered& adapters;  // every preview, change and undo of an application goes to one of these
        Learning& learning;
        const ApplicationHosts& hosts;              // for the runtime's restore of a model change
        ReleaseTrace::Sources sources;              // installed applications, system version and the clock
        Product::MigrationAttempts& migrations;     // the procedure store's moves tried while the program runs
    };

    // `desktop` is what the owner read from the environment where the program started: its
    // local-open switch lets the model road sign in to the password-less local account when there
    // is no token, its remote key signs the switches that turn skills off, and its data folder holds
    // the procedure store and the release records.
    KestruneSession(Services services, DesktopSettings desktop);

    // One typed request to one Turn: refusals first, then a trusted stored procedure or compiled
    // plan, else the model tool loop. A cancellation answers "Stopped.".
    Turn inspect(std::string_view prompt, const HostContext& context, const ModelPlanner::Observe& observe,
                 const ModelPlanner::Permit& permit, const ModelPlanner::Handoff& handoff, const ModelPlanner::Progress& progress,
                 const CancelFlag& cancel = {});

    // Runs a stored procedure's steps in order, applying those that need no confirmation; the
    // first failure undoes the steps applied before it.
    Turn runRegistered(const Product::Procedure& procedure, std::string_view prompt, const HostContext& context);
    // The planner's proposal for the request, or none when the planner or the adapter has none.
    std::optional<ActionPlan> compiled(std::string_view prompt, const HostContext& context);
    // Whether the plan needs the user's confirmation under the current permission mode, at the
    // risk it would be applied at: its own, raised to what the cards of its skills enforce.
    bool confirms(const ActionPlan& plan) const;
    // The preview of the adapter that owns the intent's tool; "Kestrune doesn't have that action."
    // when no registered adapter does.
    Turn preview(const Intent& intent, const HostContext& context);
    // The previews of several intents joined into one proposal (a workflow for two or more).
    Turn previewWorkflow(const std::vector<Intent>& intents, const HostContext& context);

    // The one gate through which a change reaches an adapter: skill, card and remote switches are
    // checked and the risk raised to the card's. Asks the user nothing.
    Turn act(const ActionPlan& plan, const HostContext& context);
    // Applies a workflow's steps through act(); a failing step undoes the steps before it.
    Turn applyWorkflow(const ActionPlan& plan, const HostContext& context);

    // Undoes a record and, when that worked, tells learning.
    Turn undo(const UndoRecord& record, const HostContext& context);
    // Undoes a record without telling learning.
    Turn undoNow(const UndoRecord& record, const HostContext& context);
    // Undoes a workflow's records, last first.
    Turn undoWorkflow(const UndoRecord& record, const HostContext& context);

    // Records a finished local run (learning, compatibility of a stored procedure, the release
    // log) and answers the turn unchanged; answers and proposals record nothing.
    Turn settleLocal(const Turn& turn, std::string_view operation, const HostContext& context, std::string_view prompt,
                     std::chrono::system_clock::time_point started, std::string_view procedureID);

private:
    Turn modelRoad(const std::string& prompt, const HostContext& context, const ModelPlanner::Observe& observe,
                   const ModelPlanner::Permit& permit, const ModelPlanner::Handoff& handoff, const ModelPlanner::Progress& progress,
                   const CancelFlag& cancel);
    Turn dispatch(const ActionPlan& plan, const HostContext& context);
    // The plan's risk raised to the enforced risk of its skill's card (of every step's, for a
    // workflow), as `act` raises it; a plan whose skill has no card keeps its own, since `act`
    // refuses it anyway.
    static Risk appliedRisk(const ActionPlan& plan);
    // Undoes applied records last first, ignoring their outcome: the caller answers its own failure.
    void rollBack(const std::vector<UndoRecord>& applied, const HostContext& context);

    Services services_;
    DesktopSettings desktop_;
};

}  // namespace kestrune
