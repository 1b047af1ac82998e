/*
 * Turns a named page call into an environment action, performs it in the browser and reports the
 * outcome. A call is first matched to its row in the tool table, then its control number is looked
 * up among the controls of the last page read, and only then is the action formed and sent. The
 * check and the action table parse numbers through the same helper, so the control that was
 * checked is the one acted on. The caller's run flags are touched only after a report that did not
 * fail.
 */
#include "core/planning/tool_loop/browser_tools.h"

#include "core/access/browser_bridge.h"
#include "core/access/browser_environment.h"
#include "core/access/page_snapshot.h"
#include "core/model/tool_result.h"
#include "core/planning/tool_loop/tool_specs.h"

#include "platform/decimal.h"
#include "platform/text.h"

#include <algorithm>

namespace kestrune {
namespace {

constexpr std::int64_t defaultWait = 400;
constexpr std::int64_t longestWait = 3000;

// None stands for a number that is absent or unreadable, and each caller picks its own substitute:
// 0 for click, type and select, the default for wait, and still none for scroll.
std::optional<std::int64_t> number(const ModelPlanner::ToolArguments& arguments, std::string_view key) {
    return Decimal::parse(ModelPlanner::argument(arguments, key));
}

// The one line the user sees while the action runs, or none.
std::optional<std::string> progressLine(std::string_view name, const ModelPlanner::ToolArguments& arguments,
                                        const std::optional<PageControl>& control) {
    if (name == "observe") return "Reading the page…";
    if (name == "screenshot") return "Looking at the page";
    // This comes before the remaining names, so a scroll aimed at a listed control shows its
    // summary or label instead of the general scrolling line.
    if (control) {
        if (auto summary = Text::trim(ModelPlanner::argument(arguments, "summary")); !summary.empty()) return summary;
        return "Opening " + control->label + "…";
    }
    if (name == "navigate") return "Opening the page…";
    if (name == "back") return "Going back…";
    if (name == "scroll") return "Looking further down…";
    // A wait shows nothing, and neither does a click, type or select whose number matched no
    // control.
    return std::nullopt;
}

}  // namespace

std::optional<ModelPlanner::ToolResult> ModelPlanner::browserStep(std::string_view name, const ToolArguments& arguments,
                                                                  const HostContext& context, bool& verified, bool& changed,
                                                                  const Progress& progress, const ToolServices& services) {
    const auto* tool = ToolSpec::find(name);
    // None tells the caller that this is not a page call. It differs from a result marked as an
    // error, which means the call was taken on and failed.
    if (context.kind != HostKind::browser || !tool || tool->runner != ToolRunner::page) return std::nullopt;
    // The environment refuses a browser the extension does not run in; it reads the identifier from here.
    services.bridge.setBundleID(context.bundleID);

    const auto element = number(arguments, "element");
    const auto control = element ? services.browser.control(*element) : std::nullopt;
    // A number the last page did not list would act on whatever holds it now, if anything does.
    const bool needsControl = std::any_of(tool->required.begin(), tool->required.end(),
                                          [](const ToolArgument& rule) { return rule.check == ToolArgument::Check::controlNumber; });
    // Only an unlisted number is refused, and only where the tool's row demands a control number.
    // A call without a readable number passes and goes out with the substitute from the action
    // table.
    if (element && !control && needsControl) {
        return ToolResult{Runtime::report(false, "", "Element " + std::to_string(*element) + " is not on the page. Observe it again."),
                          true, std::nullopt};
    }

    const auto action = browserAction(name, arguments);
    if (const auto line = progressLine(name, arguments, control)) progress(*line);
    auto report = services.browser.perform(action);
    if (Runtime::failed(report)) return ToolResult{std::move(report), true, std::nullopt};

    // Both flags are only ever raised here, never cleared, so a later read of the page does not
    // wipe out the record of an earlier change.
    verified = true;
    if (name == "observe") {
        // The title is known only once the report is in, so it follows the reading line as a
        // second progress message.
        if (const auto title = PageSnapshot::title(report)) progress("Found " + *title);
    } else if (tool->changesPage) {
        changed = true;
    }
    return ToolResult{std::move(report), false, std::nullopt};
}

const std::map<std::string_view, ModelPlanner::PageAction>& ModelPlanner::pageActions() {
    // The keys view string literals, which live as long as the program, and the lambdas capture
    // nothing, which is what lets them convert to plain function pointers.
    static const std::map<std::string_view, PageAction> table = {
        {"observe", [](const ToolArguments&) -> EnvironmentAction { return EnvironmentAction::Observe{}; }},
        {"click",
         [](const ToolArguments& arguments) -> EnvironmentAction { return EnvironmentAction::Click{number(arguments, "element").value_or(0)}; }},
        {"type",
         [](const ToolArguments& arguments) -> EnvironmentAction {
             return EnvironmentAction::Type{number(arguments, "element").value_or(0), argument(arguments, "text")};
         }},
        {"select",
         [](const ToolArguments& arguments) -> EnvironmentAction {
             return EnvironmentAction::Select{number(arguments, "element").value_or(0), argument(arguments, "value")};
         }},
        {"scroll", [](const ToolArguments& arguments) -> EnvironmentAction { return EnvironmentAction::Scroll{number(arguments, "element")}; }},
        {"navigate", [](const ToolArguments& arguments) -> EnvironmentAction { return EnvironmentAction::Navigate{argument(arguments, "url")}; }},
        {"back", [](const ToolArguments&) -> EnvironmentAction { return EnvironmentAction::Back{}; }},
        // Only the upper bound is held, so that no wait stalls the run; a negative one goes out as written.
        {"wait",
         [](const ToolArguments& arguments) -> EnvironmentAction {
             // For example, "5000" becomes 3000, a missing number becomes 400 and "-20" stays -20.
             return EnvironmentAction::Wait{std::min(number(arguments, "ms").value_or(defaultWait), longestWait)};
         }},
        {"screenshot", [](const ToolArguments&) -> EnvironmentAction { return EnvironmentAction::Screenshot{}; }},
    };
    return table;
}

EnvironmentAction ModelPlanner::browserAction(std::string_view name, const ToolArguments& arguments) {
    const auto& actions = pageActions();
    const auto action = actions.find(name);
    // A page tool that has a row in the tool table but no entry above would read the page instead
    // of acting, so the two tables must be kept in step.
    return action == actions.end() ? EnvironmentAction::Observe{} : action->second(arguments);
}

}  // namespace kestrune
