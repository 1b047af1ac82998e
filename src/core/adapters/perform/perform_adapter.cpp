/*
 * Carries one model-written script from proposal to execution to undo. A Job, encoded as JSON, is
 * the only state passed along: the proposal stores it in the plan, applying decodes it and fills
 * in the marker, and the updated Job becomes the undo record's payload. That marker later decides
 * how undo works, through Photoshop's history or through the application's "undo" command. The
 * script is checked both when proposed and just before it runs.
 */
#include "core/adapters/perform/perform_adapter.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "core/access/osa.h"
#include "core/access/photoshop_script.h"
#include "core/adapters/photoshop/photoshop_adapter.h"
#include "core/model/host_context.h"
#include "core/model/intent.h"
#include "core/model/json_box.h"
#include "core/model/json_fields.h"
#include "core/planning/tool_loop/task_settling.h"
#include "core/planning/tool_loop/tool_run.h"
#include "core/runtime/checkpoints.h"
#include "core/runtime/script_checks.h"
#include "platform/application_hosts.h"
#include "platform/kestrune_error.h"
#include "platform/text.h"
#include "platform/uuid.h"

namespace kestrune {
namespace {

constexpr std::size_t longestScript = 20'000;
constexpr std::string_view cannotUndo = "Kestrune can't undo that.";

}  // namespace

// The four keys must stay the same as those read back below, or stored plans and undo records stop
// decoding.
void PerformAdapter::to_json(nlohmann::json& out, const Job& value) {
    out = {{"summary", value.summary}, {"code", value.code}, {"bundleID", value.bundleID}, {"marker", value.marker}};
}

void PerformAdapter::from_json(const nlohmann::json& in, Job& value) {
    // The Job is built in full before it is assigned, so a field that fails to read leaves `value`
    // as it was. The marker is required too, despite its default of -1.
    value = Job{
        .summary = JsonFields::required<std::string>(in, "summary"),
        .code = JsonFields::required<std::string>(in, "code"),
        .bundleID = JsonFields::required<std::string>(in, "bundleID"),
        .marker = JsonFields::required<std::int64_t>(in, "marker"),
    };
}

std::optional<std::string> PerformAdapter::rejection(std::string_view script) {
    // Trimming serves the checks alone; callers keep and run the untrimmed text.
    const auto trimmed = Text::trim(script);
    if (trimmed.empty()) return "The engine didn't write the edit.";
    // The byte size is the cheap test, as a text never has more characters than bytes, and
    // characters are counted only when it exceeds the limit. For example, 15,000 two-byte
    // characters take 30,000 bytes but count as 15,000 and pass.
    if (trimmed.size() > longestScript && Text::count(trimmed) > longestScript) return "That edit is too large.";
    // The runtime's test reads the script as AppleScript does, spacing and continued lines included.
    if (Runtime::reachesShell(trimmed)) return "Kestrune won't run a shell command.";
    return std::nullopt;
}

Turn PerformAdapter::preview(const Intent& intent, const HostContext& context) {
    auto code = ModelPlanner::argument(intent.arguments, "code");
    // Must come before `code` is moved into the job.
    if (auto refused = rejection(code)) return Turn::failure(std::move(*refused));
    // The marker stays -1 here, because the state to return to is known only when the change is
    // applied.
    const Job job{ModelPlanner::headline(ModelPlanner::argument(intent.arguments, "summary"), "Done."), std::move(code), context.bundleID,
                  -1};
    return Turn::proposal(ActionPlan{
        .title = job.summary,
        .detail = context.windowTitle.value_or(context.appName),
        .preview = "",
        .risk = Risk::document,
        .adapter = std::string(adapterID),
        .action = "perform",
        .payload = JSONBox::encodeOrEmpty(job),
        .expectedCount = 1,
    });
}

Turn PerformAdapter::apply(const ActionPlan& plan, const ApplicationHosts& hosts) {
    auto job = JSONBox::decodeOrNone<Job>(plan.payload);
    if (!job) return Turn::failure("Kestrune lost that edit.");
    // The script now comes from the decoded payload, so it goes through the same checks again
    // before it runs.
    if (auto refused = rejection(job->code)) return Turn::failure(std::move(*refused));
    // The marker must name the state before the change, so it is read before the script runs.
    if (job->bundleID == PhotoshopScript::bundleID) job->marker = Runtime::photoshopMarker(hosts).value_or(-1);
    try {
        // The script's reply is dropped; success means that no KestruneError was thrown.
        OSA::run(job->code, 90, hosts);
    } catch (const KestruneError& error) {
        return Turn::failure(error.what());
    }
    // Built after the script has succeeded, so a failed run leaves no undo record. It encodes the
    // job again because the marker may have changed since the plan was made.
    UndoRecord undo{Uuid::make(), job->summary, std::string(adapterID), "perform", JSONBox::encodeOrEmpty(*job)};
    return Turn::success(job->summary, job->code, std::move(undo));
}

Turn PerformAdapter::undo(const UndoRecord& record, const ApplicationHosts& hosts) {
    const auto job = JSONBox::decodeOrNone<Job>(record.payload);
    if (!job) return Turn::failure(std::string(cannotUndo));
    // Zero counts as a real history state. A Photoshop job whose marker could not be read holds -1
    // and takes the "undo" command route like any other application.
    const bool history = job->marker >= 0;
    std::string script;
    if (history) {
        script = PhotoshopScript::undoScript(job->marker);
    } else {
        // The identifier comes from the payload; only a plain one may be written into a script.
        const auto bundleID = plainIdentifier(job->bundleID);
        if (bundleID.empty()) return Turn::failure(std::string(cannotUndo));
        // For "com.apple.TextEdit" this gives a block addressed to that identifier with the single
        // command `undo`.
        script = "tell application id \"" + bundleID + "\"\nundo\nend tell";
    }
    std::string reply;
    try {
        reply = OSA::run(script, history ? 30 : 20, hosts);
    } catch (const KestruneError& error) {
        return Turn::failure(error.what());
    }
    // The history script always names what went wrong; a bare "ERR" still must not read as undone.
    if (history)
        if (auto refused = PhotoshopAdapter::scriptError(reply)) return Turn::failure(refused->empty() ? std::string(cannotUndo) : std::move(*refused));
    return Turn::success("Undone.", "");
}

Turn PerformAdapter::Skills::preview(const Intent& intent, const HostContext& context) {
    return PerformAdapter::preview(intent, context);
}

Turn PerformAdapter::Skills::apply(const ActionPlan& plan, const HostContext&) {
    return PerformAdapter::apply(plan, hosts_);
}

// The current context is ignored: the target comes from the record, so undo reaches the
// application the change was proposed for even if another is now in front.
Turn PerformAdapter::Skills::undo(const UndoRecord& record, const HostContext&) {
    return PerformAdapter::undo(record, hosts_);
}

}  // namespace kestrune
