#include "core/planning/tool_loop/tool_gate.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "core/access/browser_environment.h"
#include "core/access/page_snapshot.h"
#include "core/model/confirmation.h"
#include "core/model/risk.h"
#include "core/planning/tool_loop/tool_specs.h"
#include "core/runtime/application_reads.h"
#include "core/runtime/checkpoints.h"
#include "core/runtime/layout_sketch.h"
#include "core/runtime/script_checks.h"
#include "platform/application_hosts.h"
#include "platform/file_name.h"
#include "platform/text.h"

namespace kestrune {
namespace {

using ModelPlanner::Arguments;

constexpr std::size_t longestProposalLine = 90;
constexpr std::size_t proposalLines = 2;

const std::string& argument(const Arguments& arguments, std::string_view name) {
    static const std::string none;
    const auto found = arguments.find(std::string(name));
    return found == arguments.end() ? none : found->second;
}

// The control number of the text: an optional sign and decimal digits, nothing else, within the
// 64-bit range; none otherwise.
std::optional<std::int64_t> controlNumber(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    // from_chars takes a minus sign but no plus sign.
    const std::string_view parsed = text.front() == '+' ? digits : text;
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(parsed.data(), parsed.data() + parsed.size(), number);
    if (error != std::errc() || end != parsed.data() + parsed.size()) return std::nullopt;
    return number;
}

std::optional<PlanResult> refused(std::string sentence) {
    return PlanResult{PlanResult::Failure{std::move(sentence)}};
}

// The refusal of the argument's check, or none when the argument can work.
std::optional<PlanResult> checked(const ToolArgument& rule, const Arguments& arguments, const ToolSpec& tool) {
    const auto& text = argument(arguments, rule.name);
    bool works = true;
    switch (rule.check) {
    case ToolArgument::Check::nonBlank:
        works = !Text::trim(text).empty();
        break;
    case ToolArgument::Check::nonEmpty:
        works = !text.empty();
        break;
    case ToolArgument::Check::controlNumber:
        works = controlNumber(text).has_value();
        break;
    case ToolArgument::Check::webAddress: {
        // Not trimmed: an address that begins with a space is no address.
        const auto address = Text::lower(text);
        works = address.starts_with("http://") || address.starts_with("https://");
        break;
    }
    case ToolArgument::Check::readScript:
    case ToolArgument::Check::changeScript: {
        const auto use = rule.check == ToolArgument::Check::readScript ? Runtime::Use::read : Runtime::Use::change;
        if (auto sentence = Runtime::refusal(text, use)) return refused(std::move(*sentence));
        break;
    }
    }
    return works ? std::nullopt : refused(tool.refusal);
}

Turn cancelled() {
    return Turn::answer("Cancelled.", "");
}

// Asks the question when the one table says so for the step under the mode, unless the run
// already holds the key of a step it remembers, and remembers that key once the step may go on.
// The question is worded only when it is asked. "Cancelled." when the user declines.
std::optional<Turn> confirm(const Confirmation::Step& step, std::string key, const std::function<std::string()>& question,
                            PermissionMode mode, ModelPlanner::Grants* grants, const ModelPlanner::Permit& permit) {
    const auto decision = Confirmation::decide(step, mode);
    const bool remembered = decision.remembered && grants;
    if (remembered && grants->items.contains(key)) return std::nullopt;
    if (decision.asks && !permit(question())) return cancelled();
    if (remembered) grants->items.insert(std::move(key));
    return std::nullopt;
}

}  // namespace

std::optional<PlanResult> ModelPlanner::validate(std::string_view tool, const Arguments& arguments, HostKind, std::string_view appName) {
    const auto* spec = ToolSpec::find(tool);
    if (!spec) return refused("Kestrune has no saved command for that. The engine writes the edit in " + std::string(appName) + ".");
    for (const auto& rule : spec->required)
        if (auto refusal = checked(rule, arguments, *spec)) return refusal;
    return std::nullopt;
}

void ModelPlanner::arm(Runtime::Trail& trail, std::string_view name, const Arguments& arguments, bool enabled,
                       const std::optional<std::string>& documentPath, const ApplicationHosts& hosts) {
    const auto* tool = ToolSpec::find(name);
    if (!enabled || !tool || tool->authority != ToolAuthority::script || !trail.strategy.empty()) return;
    if (Runtime::refusal(argument(arguments, "code"), Runtime::Use::change)) return;
    // A checkpoint always has a strategy, so the trail takes at most one per run.
    const auto checkpoint = Runtime::capture(trail.bundleID, documentPath, hosts);
    trail.strategy = checkpoint.strategy;
    trail.marker = checkpoint.marker;
    trail.copyPath = checkpoint.copyPath;
    trail.sourcePath = checkpoint.sourcePath;
}

std::string ModelPlanner::proposal(std::string_view summary, std::string_view prompt, std::string_view app) {
    auto text = Text::trim(summary);
    if (text.empty()) text = Text::trim(prompt);
    std::vector<std::string> kept;
    for (const auto line : Text::lines(text)) {
        if (line.empty()) continue;
        kept.push_back(Text::count(line) > longestProposalLine ? Text::prefix(line, longestProposalLine - 1) + "…" : std::string(line));
        if (kept.size() == proposalLines) break;
    }
    auto question = Text::join(kept, "\n");
    // An empty name is never found, so a question for a nameless application still says where.
    if (app.empty() || !Text::mentions(question, Text::lower(app))) question += " in " + std::string(app) + ".";
    return question;
}

std::optional<Turn> ModelPlanner::browserGate(std::string_view name, const Arguments& arguments, const HostContext& context,
                                              std::string_view prompt, PermissionMode mode, const Permit& permit,
                                              const BrowserEnvironment& browser) {
    const auto* tool = ToolSpec::find(name);
    if (context.kind != HostKind::browser || !tool || tool->authority != ToolAuthority::pageControl) return std::nullopt;
    const auto id = controlNumber(argument(arguments, "element"));
    if (!id) return std::nullopt;
    const auto control = browser.control(*id);
    if (!control) return std::nullopt;
    const auto& summary = argument(arguments, "summary");
    // A click is judged by the control; what is typed can make the step consequential ("card
    // number", a password), so it is judged too; a choice in a menu is always consequential.
    bool consequential = true;
    if (name == "click") consequential = PageSnapshot::consequential(control->role, control->label, summary);
    if (name == "type") consequential = PageSnapshot::consequential("field", control->label, summary + " " + argument(arguments, "text"));
    const Confirmation::Step step{Confirmation::Kind::pageControl, consequential ? Risk::destructive : Risk::read, consequential};
    auto described = Text::trim(summary);
    if (described.empty()) described = control->label;
    return confirm(step, "", [&] { return proposal(described, prompt, context.appName); }, mode, nullptr, permit);
}

std::optional<Turn> ModelPlanner::authorize(std::string_view name, const Arguments& arguments, const HostContext& context,
                                            std::string_view prompt, PermissionMode mode, Grants& grants, const Permit& permit,
                                            const BrowserEnvironment& browser, const ApplicationHosts& hosts) {
    if (auto turn = browserGate(name, arguments, context, prompt, mode, permit, browser)) return turn;

    const auto* tool = ToolSpec::find(name);
    const auto authority = tool ? tool->authority : ToolAuthority::none;
    if (authority == ToolAuthority::fileRead) {
        // The grant names the folder the path really reaches, so "~/Desktop/.." or a relative path
        // cannot borrow the grant of the folder its text seems to name. A private path gets no
        // question: the read itself refuses it.
        const auto location = Runtime::allowed(Text::trim(argument(arguments, "path")), hosts.dataFolder);
        if (!location) return std::nullopt;
        return confirm({Confirmation::Kind::fileRead, Risk::read, false}, "file|" + location->parent_path().string(),
                       [&] { return "Kestrune needs access to " + FileName::last(*location) + "."; }, mode, &grants, permit);
    }

    Confirmation::Step step;
    if (authority == ToolAuthority::script) {
        const auto& script = argument(arguments, "code");
        if (Runtime::refusal(script, Runtime::Use::change)) return std::nullopt;
        // Sending, exporting, saving or publishing need not use a changing verb, so every accepted
        // script is judged by what it does; only a plain read of the document passes unasked.
        step = Runtime::classify(script);
        if (Runtime::mutates(script) && Runtime::longDocument(prompt)) {
            const auto counted = confirm({Confirmation::Kind::wholeDocument, Risk::document, false}, "counted|" + context.bundleID,
                                         [&] {
                                             const auto count = Runtime::targetCount(context.bundleID, hosts);
                                             return count ? std::to_string(*count) + " items." : "This changes the whole document.";
                                         },
                                         mode, &grants, permit);
            if (counted) return counted;
        }
    } else if (authority == ToolAuthority::control) {
        const auto label = Text::trim(argument(arguments, "label"));
        if (label.empty()) return std::nullopt;
        step = Runtime::classifyControl(label);
    } else {
        return std::nullopt;
    }

    // A plain document change is described by the request itself; anything further by the model's summary.
    const bool plain = step == Confirmation::Step{Confirmation::Kind::action, Risk::document, false};
    const auto question = proposal(plain ? "" : argument(arguments, "summary"), prompt, context.appName);
    const auto area = step.kind == Confirmation::Kind::fileWrite ? "file" : "document";
    return confirm(step, context.bundleID + "|" + area, [&] { return step.external ? "This can't be undone. " + question : question; },
                   mode, &grants, permit);
}

}  // namespace kestrune
