#include "core/planning/tool_loop/task_settling.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "core/model/json_box.h"
#include "core/model/undo_record.h"
#include "core/planning/tool_loop/learning.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "platform/uuid.h"

namespace kestrune {
namespace {

constexpr std::size_t longestHeadline = 80;
constexpr std::size_t longestDetail = 8000;

// The verdict of a run's final turn; none for a turn that is not settled (an answer or a proposal).
std::optional<std::string> verdict(const Turn& turn, bool verified) {
    if (std::holds_alternative<Turn::Failure>(turn.value)) return "failed";
    if (std::holds_alternative<Turn::Success>(turn.value)) return verified ? "passed" : "unknown";
    return std::nullopt;
}

}  // namespace

std::string ModelPlanner::headline(std::string_view summary, std::string_view empty) {
    const auto trimmed = Text::trim(summary);
    if (trimmed.empty()) return std::string(empty);
    const std::string line(Text::lines(trimmed).front());
    if (Text::count(line) > longestHeadline) return Text::prefix(line, longestHeadline - 1) + "…";
    return line.ends_with('.') ? line : line + ".";
}

Turn ModelPlanner::finish(std::string_view summary, const Runtime::Trail& trail) {
    auto title = headline(summary);
    // Nothing ran successfully, so nothing changed and there is nothing to undo.
    if (trail.steps < 1) return Turn::answer(std::move(title), "");
    auto detail = Text::count(trail.script) > longestDetail ? Text::prefix(trail.script, longestDetail) + "…" : trail.script;
    UndoRecord undo{Uuid::make(), title, "runtime", "undo", JSONBox::encodeOrEmpty(trail)};
    return Turn::success(std::move(title), std::move(detail), std::move(undo));
}

Turn ModelPlanner::settle(const Turn& turn, const RunRecord& run, Learning& learning, const ReleaseTrace::Sources& sources,
                          const std::filesystem::path& dataFolder) {
    const auto judged = verdict(turn, run.verified);
    if (!judged) return turn;
    const auto& bundleID = run.context.bundleID;
    const bool familiarNow = learning.familiar(bundleID, run.operation, std::nullopt).has_value();
    const bool promoted = learning.promoted(bundleID, run.operation, std::nullopt);
    const bool encountered = learning.encountered(bundleID, std::nullopt);
    // Whether the run was adapted depends on what was known when it began, not on what it taught.
    const std::string route = run.familiar ? "adapted" : "novel";

    FinishedTask task;
    task.operation = run.operation;
    task.context = run.context;
    task.tools = run.tools;
    task.started = run.started;
    task.verification = *judged;
    task.modelCalls = run.modelCalls;
    task.replans = run.replans;
    task.difficulty = learning.classify(run.prompt, run.context.appName, bundleID, familiarNow, promoted, encountered);
    task.invented = !learning.authored(run.prompt);
    task.at = sources.clock.now();
    task.intent = run.intent.render();
    task.objective = run.intent.objective;
    task.steps = run.intent.steps();
    task.pace = route;
    task.timed = run.pace;
    task.timed->kind = route;
    learning.study(task, std::nullopt, {});

    try {
        // A phase that did not run is -1 in the pace; the event log counts untimed as 0.
        ReleaseTrace::execution(dataFolder, "", run.operation, bundleID, run.context.appName, *judged,
                                std::max<std::int64_t>(run.pace.actMs, 0), run.modelCalls >= 1, sources);
    } catch (const std::filesystem::filesystem_error&) {
        // No data folder can be found: the event is lost, and the user's outcome stands.
    }
    return turn;
}

}  // namespace kestrune
