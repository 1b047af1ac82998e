#include "core/planning/application_tools.h"

#include "core/planning/task_settling.h"

#include "core/runtime/application_reads.h"
#include "core/runtime/checkpoints.h"
#include "core/runtime/hands.h"
#include "core/runtime/script_checks.h"
#include "core/runtime/script_runs.h"

#include "core/access/page.h"
#include "core/access/script_dictionary.h"
#include "core/access/tool_result.h"

#include "platform/application_hosts.h"
#include "platform/text.h"

namespace kestrune {
namespace {

using ModelPlanner::argument;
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
    Hands::record(context.bundleID, "scripting");
    return result;
}

}  // namespace

ModelPlanner::ToolResult ModelPlanner::apply(std::string_view name, const ToolArguments& arguments, const HostContext& context,
                                             RunState& state, const Observe& observe, const Progress& progress,
                                             const ToolServices& services) {
    const auto& hosts = services.hosts;
    const auto& app = context.bundleID;
    if (name == "inspect_app") {
        const auto fresh = observe();
        state.verified = true;
        Hands::record(fresh.bundleID, "app");
        return {Runtime::inspectApp(fresh), false, std::nullopt};
    }
    if (name == "inspect_selection") return looked(Runtime::inspectSelection(app, hosts), state.verified);
    if (name == "inspect_document") return looked(Runtime::inspectDocument(app, hosts), state.verified);
    if (name == "inspect") return looked(Runtime::read(argument(arguments, "code"), hosts), state.verified);
    if (name == "read_file") {
        const auto path = argument(arguments, "path");
        progress("Reading " + leaf(path, "the file"));
        return checked(Runtime::readFile(path));
    }
    if (name == "list_folder") {
        const auto path = argument(arguments, "path");
        progress("Listing " + leaf(path, "the folder"));
        return checked(Runtime::listFolder(path));
    }
    if (name == "search_docs") {
        auto text = SoftwareBrief::lookup(app, argument(arguments, "topic"), hosts.workspace, hosts.processes);
        // Only entries found count as a dictionary that answers; the lookup's own sentences do not.
        if (!text.starts_with("Nothing") && !text.starts_with("This application") && !text.starts_with("Say which"))
            Hands::record(app, "docs");
        return {std::move(text), false, std::nullopt};
    }
    if (name == "inspect_page") {
        progress("Reading the page");
        return looked(Page::describe(app, hosts), state.verified);
    }
    if (name == "press" || name == "type_text") {
        const auto label = arguments.find("label");
        if (auto summary = Text::trim(argument(arguments, "summary")); !summary.empty()) progress(summary);
        else if (name == "type_text") progress("Typing");
        else progress("Pressing " + (label == arguments.end() ? std::string("it") : label->second));
        const auto labelText = argument(arguments, "label");
        return acted(name == "press" ? Page::press(app, labelText, hosts) : Page::type(app, labelText, argument(arguments, "text"), hosts),
                     state.verified);
    }
    if (name == "execute_script") return executeScript(arguments, context, state, progress, hosts);
    if (name == "undo" || name == "revert") {
        return {Runtime::report(true,
                                "Kestrune is holding the checkpoint. Keep going, or call done with summary Stopped if you cannot "
                                "continue safely.",
                                ""),
                false, std::nullopt};
    }
    if (name == "done") return done(arguments, context, state, hosts);
    return error("There is no saved command named " + std::string(name) + ". Write a script and run it.", true);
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
