/*
 * Takes a typed request down one of two roads: a local run of known steps, or the model tool loop.
 * A request passes the refusals, then its learned stage decides; below "trusted" it goes straight
 * to modelRoad. A trusted one tries a stored procedure first and a freshly compiled plan second,
 * falling back to the model when neither can be used. Local runs end in settleLocal, which reports
 * them to learning and the release log, while the model road returns its turn without passing
 * there.
 */
#include "core/session/kestrune_session.h"

#include "core/session/procedure_matcher.h"
#include "core/session/router.h"
#include "core/session/session_cloud.h"
#include "core/access/request_refusals.h"
#include "core/model/model_vendor.h"
#include "core/model/permission_mode.h"
#include "core/model/settings_store.h"
#include "core/planning/planner/planner.h"
#include "core/planning/policy/skill_registry.h"
#include "core/planning/tool_loop/intent_compiler.h"
#include "core/planning/tool_loop/work_memory.h"
#include "core/release/compatibility_store.h"
#include "core/runtime/fast_path.h"
#include "platform/clock.h"
#include "platform/kestrune_error.h"
#include "platform/text.h"

namespace kestrune {

namespace {

// True once a run has ended in a success or a failure, the two results that settleLocal has
// something to record about.
bool settled(const Turn& turn) {
    return std::holds_alternative<Turn::Success>(turn.value) || std::holds_alternative<Turn::Failure>(turn.value);
}

}  // namespace

// Services holds mostly references, so the copy still reaches the owner's objects; the desktop
// settings are owned here.
KestruneSession::KestruneSession(Services services, DesktopSettings desktop) : services_(services), desktop_(std::move(desktop)) {}

Turn KestruneSession::inspect(std::string_view prompt, const HostContext& context, const ModelPlanner::Observe& observe,
                              const ModelPlanner::Permit& permit, const ModelPlanner::Handoff& handoff,
                              const ModelPlanner::Progress& progress, const CancelFlag& cancel) {
    // The trimmed text is what every later step sees, so a prompt of blanks alone counts as empty.
    const auto request = Text::trim(prompt);
    if (request.empty()) return Turn::failure("Say what you want done.");
    // A refusal from the router ends as a failure, one from SoftwareBrief as an ordinary answer;
    // both return before learning or the store is touched.
    if (auto refusal = Router::hold(Router::select(request))) return Turn::failure(std::move(*refusal));
    if (auto refusal = SoftwareBrief::refuse(request, context)) return Turn::answer(std::move(*refusal), "");

    auto& learning = services_.learning;
    // Noted before the stage is read below, so the correction comes first even within the same
    // request.
    if (learning.looksLikeCorrection(request)) learning.noteCorrection(context.bundleID, std::nullopt);
    const auto operation = WorkMemory::operation(request);
    const auto& folder = desktop_.dataFolder;
    // Must come before the matcher and the compatibility check, which read from this same folder.
    Product::prepareStore(folder, services_.sources.clock, services_.migrations);
    ReleaseTrace::host(context, folder, services_.sources);
    if (learning.stage(context.bundleID, operation, std::nullopt) != "trusted")
        return modelRoad(request, context, observe, permit, handoff, progress, cancel);

    const auto planned = Planner::plan(request, context.kind, context.appName);
    if (const auto* one = std::get_if<Intent>(&planned.value)) {
        const auto skill = SkillRegistry::accepted(one->tool);
        // Without an accepted skill no lookup is made, and the request falls through to the
        // compiled plan, as it does when the plan is not a single intent.
        if (const auto procedure = skill ? ProcedureMatcher::match(context.bundleID, *skill, folder) : std::nullopt) {
            // A procedure that failed on this version of the application is left to the model.
            if (CompatibilityStore::state(procedure->id, folder) == CompatibilityStore::incompatible)
                return modelRoad(request, context, observe, permit, handoff, progress, cancel);
            progress("Known procedure");
            // Taken before the run: the run is an argument of settleLocal, so it has finished by
            // the time the elapsed time is measured there.
            const auto started = services_.sources.clock.now();
            return settleLocal(runRegistered(*procedure, request, context), operation, context, request, started, procedure->id);
        }
    }
    const auto plan = compiled(request, context);
    if (!plan) return modelRoad(request, context, observe, permit, handoff, progress, cancel);
    // Nothing has been applied yet, so the proposal goes back without being recorded.
    if (confirms(*plan)) return Turn::proposal(*plan);
    progress("Known procedure");
    const auto started = services_.sources.clock.now();
    // The empty identifier marks a run with no stored procedure behind it.
    return settleLocal(act(*plan, context), operation, context, request, started, "");
}

Turn KestruneSession::modelRoad(const std::string& prompt, const HostContext& context, const ModelPlanner::Observe& observe,
                                const ModelPlanner::Permit& permit, const ModelPlanner::Handoff& handoff,
                                const ModelPlanner::Progress& progress, const CancelFlag& cancel) {
    auto& cloud = services_.cloud;
    const auto& settings = services_.settings;
    try {
        const auto token = cloud.token();
        // A missing token and an empty one are treated alike: only the local-open switch lets the
        // request continue, by opening the account first.
        if (!token || token->empty()) {
            if (!desktop_.localOpen) return Turn::failure("Sign in to Kestrune.");
            cloud.open(cancel);
        }
        const auto vendor = settings.vendor();
        const auto chatgptToken = cloud.readyToken(vendor, services_.sources.clock.now(), cancel);
        const Collaboration request{prompt,           context,                      settings.permission(), settings.automaticCheckpoints(),
                                    settings.model(), std::string(rawValue(settings.vendor())), settings.localOnly(), chatgptToken};
        return cloud.collaborate(request, observe, permit, handoff, progress, cancel);
    } catch (const Cancelled&) {
        // A stop is an answer rather than a failure, unlike the errors caught below.
        return Turn::answer("Stopped.", "");
    } catch (const KestruneError& error) {
        return Turn::failure(error.what());
    }
}

Turn KestruneSession::settleLocal(const Turn& turn, std::string_view operation, const HostContext& context, std::string_view prompt,
                                  std::chrono::system_clock::time_point started, std::string_view procedureID) {
    if (!settled(turn)) return turn;
    auto& learning = services_.learning;
    auto& clock = services_.sources.clock;
    // A local run does not check its outcome, so a success is only "unknown".
    const std::string verification = std::holds_alternative<Turn::Failure>(turn.value) ? "failed" : "unknown";
    // Ambiguity is tested first, so a request that is both ambiguous and crossing gets "P6", not
    // "P5"; one that is neither gets "P0".
    const auto lowered = Text::lower(prompt);
    const std::string difficulty = learning.ambiguous(lowered) ? "P6" : learning.crosses(lowered) ? "P5" : "P0";
    const auto intent = IntentCompiler::compile(prompt);
    // Measured before learning and the log do their work, so their time is not counted as part of
    // the run.
    const auto elapsed = FastPath::milliseconds(started, clock);

    FinishedTask task;
    task.operation = std::string(operation);
    task.context = context;
    task.tools = {"compiled"};
    task.started = started;
    task.verification = verification;
    task.difficulty = difficulty;
    task.invented = !learning.authored(prompt);
    task.at = clock.now();
    task.intent = intent.render();
    task.objective = intent.objective;
    task.steps = intent.steps();
    task.pace = "compiled";
    task.timed = TaskPace{"compiled", -1, -1, -1, elapsed, 0, 0, 0};
    learning.study(task, std::nullopt, {});

    // Gets the same verification and elapsed time as learning did, so the two records of one run
    // agree.
    ReleaseTrace::execution(desktop_.dataFolder, procedureID, operation, context.bundleID, context.appName, verification, elapsed,
                            false, services_.sources);
    return turn;
}

}  // namespace kestrune
