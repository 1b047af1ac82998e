/*
 * Rebuilds one operation's record for one application by counting over the full trace list, then
 * puts it in the place of the old record or at the end. The newest trace must already be in
 * `traces`, or the counts lag one task behind. The stage is worked out from those same traces and
 * the candidates on file.
 */
#include "core/learning/remembered_procedure.h"

#include "core/learning/learning_files.h"
#include "core/learning/learning_rules_internal.h"
#include "core/model/host_context.h"
#include "core/planning/procedures/procedure.h"
#include "platform/text.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace kestrune {

void LearningEngine::rememberProcedure(std::string_view operation, const HostContext& context, std::string_view rung,
                                       const std::vector<std::string>& tools, const std::vector<ExecutionTrace>& traces,
                                       const LockedFolder& files) {
    // The traces carry the trimmed bundle identifier, so the context's is trimmed to find them.
    const auto bundleID = Text::trim(context.bundleID);
    if (bundleID.empty()) return;
    std::int64_t attempts = 0, undos = 0;
    std::vector<std::int64_t> latencies;
    for (const auto& trace : traces) {
        if (!isOf(trace, bundleID, operation)) continue;
        ++attempts;
        if (trace.userUndo) ++undos;
        // Only accepted traces give a latency, so the list's length is also the number of
        // successes. Four traces, three of them accepted at 900, 1200 and 1500 ms, give 4
        // attempts, 3 successes and a median of 1200.
        if (accepted(trace)) latencies.push_back(trace.latencyMs);
    }
    if (attempts == 0) return;

    const auto shape = style(operation);
    const auto candidates = files.read<SkillCandidate>(candidatesFile).records;
    // The counts cover all traces, but executor, steps and application name come from this call,
    // even after a failed task. Without tools the rung is the one step, so steps is not empty. A
    // median of 0 beside 0 successes means nothing was measured.
    Procedure procedure{
        .id = Text::lower(operation) + "." + bundleID,
        .verb = shape.verb,
        .object = shape.object,
        .property = shape.property,
        .appName = context.appName,
        .bundleID = bundleID,
        .parameters = shape.parameters,
        .executor = std::string(rung),
        .steps = tools.empty() ? std::vector{std::string(rung)} : tools,
        .stage = stageName(operation, bundleID, traces, candidates),
        .attempts = attempts,
        .successes = static_cast<std::int64_t>(latencies.size()),
        .medianLatencyMs = median(latencies).value_or(0),
        .undos = undos,
    };

    auto procedures = files.read<Procedure>(proceduresFile);
    const auto found = std::ranges::find_if(procedures.records, [&](const Procedure& each) {
        return Text::equivalent(each.bundleID, procedure.bundleID) && Text::equivalent(each.id, procedure.id);
    });
    // Every field is recounted from the traces, so the new record replaces the old one whole.
    if (found == procedures.records.end()) {
        procedures.records.push_back(std::move(procedure));
    } else {
        *found = std::move(procedure);
    }
    keep(files, proceduresFile, procedures);
}

}  // namespace kestrune
