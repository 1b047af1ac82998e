/*
 * Tries the browser tools first, then picks between the user hand-off and the application tools by
 * the runner in the tool table. A result that carries a turn ends the run in the calling loop; one
 * without a turn gives its text back to the model.
 */
#include "core/planning/tool_loop/tool_dispatch.h"

#include "core/planning/tool_loop/application_tools.h"
#include "core/planning/tool_loop/browser_tools.h"
#include "core/planning/tool_loop/tool_specs.h"

#include "core/model/tool_result.h"

#include "platform/text.h"

namespace kestrune {

ModelPlanner::ToolResult ModelPlanner::step(std::string_view name, const ToolArguments& arguments, const HostContext& context,
                                            RunState& state, const Observe& observe, const Handoff& handoff,
                                            const Progress& progress, const ToolServices& services) {
    // An empty result means the browser tools did not take the call, so it falls through to the
    // table.
    if (auto result = browserStep(name, arguments, context, state.verified, state.changed, progress, services)) return *result;
    const auto* tool = ToolSpec::find(name);
    // A name without a row also goes to the application tools, so the code below always has a
    // hand-off tool.
    if (!tool || tool->runner != ToolRunner::handoff) return apply(name, arguments, context, state, observe, progress, services);

    // A question of only spaces trims to empty and gets the default sentence, so the user is not
    // shown a blank request.
    auto question = Text::trim(argument(arguments, "question"));
    if (question.empty()) question = "Finish this step, and I'll continue.";
    progress("Waiting for you");
    // Declining is the user's choice, not a failed call: the run ends without anything counted against it.
    if (!handoff(question)) return {"", false, Turn::answer("Cancelled.", "")};
    // With no turn set the run goes on, and the model is told to look again because the user may
    // have changed the page.
    return {Runtime::report(true, "The user finished that step. Inspect the page and continue.", ""), false, std::nullopt};
}

}  // namespace kestrune
