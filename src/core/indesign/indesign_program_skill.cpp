#include "core/indesign/indesign_program_skill.h"

#include <cassert>
#include <optional>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/access/osa.h"
#include "core/indesign/indesign_frame.h"
#include "core/indesign/indesign_program_read.h"
#include "core/model/count_text.h"
#include "core/model/intent.h"
#include "core/model/json_box.h"
#include "core/model/json_fields.h"
#include "platform/kestrune_error.h"
#include "platform/text.h"
#include "platform/uuid.h"

namespace kestrune {
namespace {

using namespace InDesignProgram;

constexpr std::string_view adapterID = "indesign.program";
// Plans and undo records keep the InDesign adapter's name; the session tells them apart by this.
constexpr std::string_view action = "program";
// Seconds the apply and the undo script may take.
constexpr double scriptTimeout = 90;
// The most characters a title shows whole.
constexpr std::size_t longestHeadline = 80;

std::string argument(const Intent& intent, const std::string& name) {
    const auto found = intent.arguments.find(name);
    return found == intent.arguments.end() ? std::string() : found->second;
}

// The steps of a script inside its tell block, one tab in.
std::string told(std::string_view body) {
    return "tell application id " + appleQuoted(InDesignAdapter::bundleID) + "\n" + indentedScript(body, 1) + "\nend tell";
}

std::string moveLine(const Change& change, std::int64_t page) {
    return "move page item id " + std::to_string(change.item) + " of docRef to page id " + std::to_string(page) + " of docRef";
}

std::string boundsLine(const Change& change, double top, double left, double bottom, double right) {
    return "set geometric bounds of page item id " + std::to_string(change.item) + " of docRef to {" + formatReal(top) + ", " +
           formatReal(left) + ", " + formatReal(bottom) + ", " + formatReal(right) + "}";
}

template <class T>
const Failure* failed(const Outcome<T>& outcome) {
    return std::get_if<Failure>(&outcome);
}

// The changes of a whole program run over the model, as preview and explain run it: an empty
// environment, no spread scope and no current item.
Outcome<std::vector<Change>> changesOf(const Body& statements, const Model& model) {
    Environment env;
    return run(statements, model, env, std::nullopt, std::nullopt);
}

// The script's reply, or the failure sentence of a run that threw.
std::variant<std::string, Failure> runScript(const std::string& script, const ApplicationHosts& hosts) {
    try {
        return OSA::run(script, scriptTimeout, hosts);
    } catch (const KestruneError& error) {
        return Failure{std::string(error.sentence())};
    }
}

}  // namespace

const ApplicationAdapter& InDesignProgram::registration() {
    static const ApplicationAdapter* const row = SkillRegistry::adapter(adapterID);
    assert(row && "the skill registry lists the layout program");
    return *row;
}

void InDesignProgram::to_json(nlohmann::json& out, const Job& job) {
    out = {{"summary", job.summary}, {"program", job.program}, {"changes", job.changes}};
}

void InDesignProgram::from_json(const nlohmann::json& in, Job& job) {
    job = Job{
        .summary = JsonFields::required<std::string>(in, "summary"),
        .program = JsonFields::required<std::string>(in, "program"),
        .changes = JsonFields::required<std::vector<Change>>(in, "changes"),
    };
}

Turn InDesignProgram::preview(const Intent& intent, const HostContext&, const ApplicationHosts& hosts) {
    auto program = argument(intent, "program");
    const auto parsed = parse(program);
    if (const auto* failure = failed(parsed)) return Turn::failure(failure->message);
    if (!InDesignAdapter::isRunning(hosts)) return Turn::failure("Open the document in InDesign.");
    Model model;
    try {
        model = readModel(hosts);
    } catch (const KestruneError& error) {
        return Turn::failure(std::string(error.sentence()));
    }
    auto ran = changesOf(std::get<Body>(parsed), model);
    if (const auto* failure = failed(ran)) return Turn::failure(failure->message);
    auto& changes = std::get<std::vector<Change>>(ran);
    if (changes.empty()) return Turn::answer("Nothing in the document matched.", "");

    const auto count = static_cast<std::int64_t>(changes.size());
    Job job{headline(argument(intent, "summary")), program, std::move(changes)};
    auto detail = std::to_string(count) + (count == 1 ? " change" : " changes");
    auto payload = JSONBox::encodeOrEmpty(job);
    return InDesignAdapter::proposal(std::move(job.summary), std::move(detail), std::move(program), action, std::move(payload), count);
}

Turn InDesignProgram::apply(const ActionPlan& plan, const ApplicationHosts& hosts) {
    auto job = JSONBox::decodeOrNone<Job>(plan.payload);
    if (!job || job->changes.empty()) return Turn::failure("Kestrune lost that program.");
    if (!InDesignAdapter::isRunning(hosts)) return Turn::failure("Open the document in InDesign.");
    auto outcome = runScript(applyScript(job->changes), hosts);
    if (auto* failure = std::get_if<Failure>(&outcome)) {
        // The script stopped part-way (an InDesign error, the time-out) after making some of the
        // changes, and a failed apply leaves no undo record. Its undo script puts back whatever
        // was done, passing over each step that finds nothing to undo, so the document is as it
        // was. A failure of this clean-up is dropped: the user is told of the apply's failure.
        runScript(undoScript(job->changes), hosts);
        return Turn::failure(std::move(failure->message));
    }
    // An "ERR" reply comes from the document guard, before anything moved.
    if (auto message = errorMessage(std::get<std::string>(outcome))) return Turn::failure(std::move(*message));
    auto payload = JSONBox::encodeOrEmpty(*job);
    return Turn::success(job->summary, job->program,
                         UndoRecord{
                             .id = Uuid::make(),
                             .summary = job->summary,
                             .adapter = std::string(InDesignAdapter::adapterID),
                             .action = std::string(action),
                             .payload = std::move(payload),
                         });
}

Turn InDesignProgram::undo(const UndoRecord& record, const ApplicationHosts& hosts) {
    const auto job = JSONBox::decodeOrNone<Job>(record.payload);
    if (!job) return Turn::failure("Kestrune can't undo that.");
    if (!InDesignAdapter::isRunning(hosts)) return Turn::failure("Open InDesign to undo that.");
    auto outcome = runScript(undoScript(job->changes), hosts);
    if (auto* failure = std::get_if<Failure>(&outcome)) return Turn::failure(std::move(failure->message));
    return Turn::success("Undone.", "");
}

std::string InDesignProgram::headline(std::string_view summary) {
    const auto trimmed = Text::trim(summary);
    if (trimmed.empty()) return "Updated the document.";
    // The first line keeps the spaces before its break: only the whole summary is trimmed.
    std::string line(Text::lines(trimmed).front());
    if (Text::count(line) > longestHeadline) return Text::prefix(line, longestHeadline - 1) + "…";
    if (!line.ends_with('.')) line += '.';
    return line;
}

Outcome<std::vector<std::string>> InDesignProgram::explain(std::string_view program, const Model& model) {
    const auto parsed = parse(program);
    if (const auto* failure = failed(parsed)) return *failure;
    const auto ran = changesOf(std::get<Body>(parsed), model);
    if (const auto* failure = failed(ran)) return *failure;
    std::vector<std::string> lines;
    for (const auto& change : std::get<std::vector<Change>>(ran)) {
        lines.push_back(change.fromPage == change.toPage
                            ? "resize " + std::to_string(change.item)
                            : "move " + std::to_string(change.item) + " to page " + std::to_string(change.toPage));
    }
    return lines;
}

std::string InDesignProgram::applyScript(const std::vector<Change>& changes) {
    std::string body = "if (count documents) is 0 then return \"ERR Open a document in InDesign.\"\n"
                       "set docRef to active document\n";
    for (const auto& change : changes) {
        std::vector<std::string> steps;
        if (change.fromPage != change.toPage) steps.push_back(moveLine(change, change.toPage));
        if (change.nextTop != change.top || change.nextLeft != change.left || change.nextBottom != change.bottom ||
            change.nextRight != change.right)
            steps.push_back(boundsLine(change, change.nextTop, change.nextLeft, change.nextBottom, change.nextRight));
        body += Text::join(steps, "\n") + "\n";
    }
    return told(body + "return \"OK\"");
}

std::string InDesignProgram::undoScript(const std::vector<Change>& changes) {
    // No document guard: without a document "active document" fails, and undo reports that.
    std::string body = "set docRef to active document\n";
    for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
        body += "try\n\t" + moveLine(*change, change->fromPage) + "\nend try\n";
        body += "try\n\t" + boundsLine(*change, change->top, change->left, change->bottom, change->right) + "\nend try\n";
    }
    return told(body + "return \"OK\"");
}

Turn InDesignProgram::Skills::preview(const Intent& intent, const HostContext& context) {
    return InDesignProgram::preview(intent, context, hosts_);
}

Turn InDesignProgram::Skills::apply(const ActionPlan& plan, const HostContext&) {
    return InDesignProgram::apply(plan, hosts_);
}

Turn InDesignProgram::Skills::undo(const UndoRecord& record, const HostContext&) {
    return InDesignProgram::undo(record, hosts_);
}

}  // namespace kestrune
