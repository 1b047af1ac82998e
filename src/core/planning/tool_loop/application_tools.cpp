#include "core/planning/tool_loop/application_tools.h"

#include "core/planning/tool_loop/task_settling.h"

#include "core/runtime/application_reads.h"
#include "core/runtime/checkpoints.h"
#include "core/runtime/hands.h"
#include "core/runtime/script_checks.h"
#include "core/runtime/script_runs.h"

#include "core/access/page.h"
#include "core/access/script_dictionary.h"
#include "core/model/tool_result.h"

#include "platform/application_hosts.h"
#include "platform/text.h"

namespace kestrune {
namespace {

using ModelPlanner::argument;
using ModelPlanner::ToolCall;
using ModelPlanner::ToolResult;

// A progress line holds at most 42 characters; a longer text keeps 41 and an ellipsis.
std::string shortLine(std::string text) {
    if (Text::count(text) < 43) return text;
    return Text::prefix(text, 41) + "…";
}

// The answer as it stands, failed when it is an error block.
ToolResult checked(std::string text) {
    const bool failed = Runtime::failed(text);
    return {std::move(text), failed, std::nullopt};
}

// A read of the application: `verified` is set only when the read worked.
ToolResult looked(std::string text, bool& verified) {
    auto result = checked(std::move(text));
    if (!result.failed) verified = true;
    return result;
}

// A press or a typing: a change the model has not yet seen, when it worked.
ToolResult acted(std::string text, bool& verified) {
    auto result = checked(std::move(text));
    if (!result.failed) verified = false;
    return result;
}

ToolResult error(std::string_view sentence, bool failed) {
    return {Runtime::report(false, "", sentence), failed, std::nullopt};
}

// "done": a stop, a scripting excuse, a reminder to look, or the closing turn.
ToolResult done(const ModelPlanner::ToolArguments& arguments, const HostContext& context, ModelPlanner::RunState& state,
                const ApplicationHosts& hosts) {
    const auto summary = argument(arguments, "summary");
    if (Text::lower(Text::trim(summary)).starts_with("stopped")) {
        if (state.trail.steps < 1) return {"", false, Turn::failure("Couldn't do that.")};
        // The model gave up after changing the document: put it back as it was before the run.
        Runtime::restore(state.trail, hosts);
        return {"", false, Turn::failure("Couldn't finish.")};
    }
    if (Runtime::explainsALimit(summary) && state.trail.steps < 1 && !state.changed) {
        if (state.excuses >= 1) return {"", false, Turn::answer("Couldn't change that.", "")};
        ++state.excuses;
        return error("Do not tell the user what scripting cannot do. Read the page and press or type the control that makes "
                     "the change. summary is the change.",
                     false);
    }
    if ((state.trail.steps >= 1 || state.changed) && !state.verified) {
        return error(context.kind == HostKind::browser ? "The last page does not confirm it yet. Look once more, then call done."
                                                        : "The last result does not confirm it yet. Check once, then call done.",
                     false);
    }
    return {"", false, ModelPlanner::finish(summary, state.trail)};
}

ToolResult holdingTheCheckpoint() {
    return {Runtime::report(true,
                            "Kestrune is holding the checkpoint. Keep going, or call done with summary Stopped if you cannot "
                            "continue safely.",
                            ""),
            false, std::nullopt};
}

ToolResult executeScript(const ModelPlanner::ToolArguments& arguments, const HostContext& context, ModelPlanner::RunState& state,
                         const ModelPlanner::Progress& progress, const ApplicationHosts& hosts) {
    // Without a saved file the only checkpoint is the application's undo, which takes back one
    // script at most, so a second script could not be put back.
    if (state.trail.steps >= 1 && state.trail.strategy == "undo" && state.trail.copyPath.empty())
        return error("The document has no saved file. One script has to do the change.", true);
    const auto code = argument(arguments, "code");
    if (Runtime::mutates(code)) progress(ModelPlanner::spoken(argument(arguments, "summary")));
    auto result = checked(Runtime::run(code, state.trail, hosts));
    if (result.failed) return result;
    state.verified = false;
    Hands::record(context.bundleID, "scripting", hosts.dataFolder);
    return result;
}

}  // namespace

const std::map<std::string_view, ModelPlanner::ApplicationTool>& ModelPlanner::applicationTools() {
    static const std::map<std::string_view, ApplicationTool> table = {
        {"inspect_app",
         [](const ToolCall& call) -> ToolResult {
             const auto fresh = call.observe();
             call.state.verified = true;
             Hands::record(fresh.bundleID, "app", call.services.hosts.dataFolder);
             return {Runtime::inspectApp(fresh), false, std::nullopt};
         }},
        {"inspect_selection",
         [](const ToolCall& call) {
             return looked(Runtime::inspectSelection(call.context.bundleID, call.services.hosts), call.state.verified);
         }},
        {"inspect_document",
         [](const ToolCall& call) {
             return looked(Runtime::inspectDocument(call.context.bundleID, call.services.hosts), call.state.verified);
         }},
        {"inspect",
         [](const ToolCall& call) {
             return looked(Runtime::read(argument(call.arguments, "code"), call.services.hosts), call.state.verified);
         }},
        {"read_file",
         [](const ToolCall& call) {
             const auto path = argument(call.arguments, "path");
             call.progress("Reading " + ModelPlanner::leaf(path, "the file"));
             return checked(Runtime::readFile(path, call.services.hosts.dataFolder));
         }},
        {"list_folder",
         [](const ToolCall& call) {
             const auto path = argument(call.arguments, "path");
             call.progress("Listing " + ModelPlanner::leaf(path, "the folder"));
             return checked(Runtime::listFolder(path, call.services.hosts.dataFolder));
         }},
        {"search_docs",
         [](const ToolCall& call) -> ToolResult {
             const auto& app = call.context.bundleID;
             const auto& hosts = call.services.hosts;
             auto text = SoftwareBrief::lookup(app, argument(call.arguments, "topic"), hosts.workspace, hosts.processes);
             // Only entries found count as a dictionary that answers; the lookup's own sentences do not.
             if (!text.starts_with("Nothing") && !text.starts_with("This application") && !text.starts_with("Say which"))
                 Hands::record(app, "docs", hosts.dataFolder);
             return {std::move(text), false, std::nullopt};
         }},
        {"inspect_page",
         [](const ToolCall& call) {
             call.progress("Reading the page");
             return looked(Page::describe(call.context.bundleID, call.services.hosts), call.state.verified);
         }},
        {"press",
         [](const ToolCall& call) {
             const auto label = call.arguments.find("label");
             if (auto summary = Text::trim(argument(call.arguments, "summary")); !summary.empty()) call.progress(summary);
             else call.progress("Pressing " + (label == call.arguments.end() ? std::string("it") : label->second));
             return acted(Page::press(call.context.bundleID, argument(call.arguments, "label"), call.services.hosts),
                          call.state.verified);
         }},
        {"type_text",
         [](const ToolCall& call) {
             if (auto summary = Text::trim(argument(call.arguments, "summary")); !summary.empty()) call.progress(summary);
             else call.progress("Typing");
             return acted(Page::type(call.context.bundleID, argument(call.arguments, "label"), argument(call.arguments, "text"),
                                     call.services.hosts),
                          call.state.verified);
         }},
        {"execute_script", [](const ToolCall& call) { return executeScript(call.arguments, call.context, call.state, call.progress, call.services.hosts); }},
        // The run keeps its one checkpoint for the loop's own endings, so nothing is undone here. No
        // tool table offers these two names, so in a run the gate refuses them before they come here.
        {"undo", [](const ToolCall&) { return holdingTheCheckpoint(); }},
        {"revert", [](const ToolCall&) { return holdingTheCheckpoint(); }},
        {"done", [](const ToolCall& call) { return done(call.arguments, call.context, call.state, call.services.hosts); }},
    };
    return table;
}

ModelPlanner::ToolResult ModelPlanner::apply(std::string_view name, const ToolArguments& arguments, const HostContext& context,
                                             RunState& state, const Observe& observe, const Progress& progress,
                                             const ToolServices& services) {
    const auto& tools = applicationTools();
    const auto tool = tools.find(name);
    if (tool == tools.end()) return error("There is no saved command named " + std::string(name) + ". Write a script and run it.", true);
    return tool->second({arguments, context, state, observe, progress, services});
}

std::string ModelPlanner::leaf(std::string_view path, std::string_view fallback) {
    // A path of slashes alone names the root, whose component "/" is no name either.
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    const auto component = Text::trim(slash == std::string_view::npos || path == "/" ? path : path.substr(slash + 1));
    if (component.empty() || component == "." || component == "/") return std::string(fallback);
    return shortLine(component);
}

std::string ModelPlanner::spoken(std::string_view summary) {
    const auto line = Text::trim(Text::replaceAll(summary, "\n", " "));
    if (line.empty()) return "Making the change";
    // A summary that reads like script says nothing to the user.
    const auto lowered = Text::lower(line);
    for (std::string_view start : {"get ", "set ", "tell ", "delete ", "make ", "end ", "* "})
        if (lowered.starts_with(start)) return "Making the change";
    if (lowered.find(" of ") != std::string::npos) return "Making the change";
    return shortLine(line);
}

}  // namespace kestrune
