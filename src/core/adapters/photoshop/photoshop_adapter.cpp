/*
 * Carries one JavaScript edit from proposal to undo as a JSON payload, so the same Edit value
 * passes through preview, apply and undo and no edit is held here in between. preview checks the
 * script and packs it with marker -1; apply unpacks it, checks it again, runs it wrapped by
 * guarded and writes the marker into the undo payload; undo sends that marker back. Scripts answer
 * in plain text, where a leading "ERR" means failure, and scriptError turns such a reply into the
 * user's sentence. documentSummary stands apart and only reads.
 */
#include "core/adapters/photoshop/photoshop_adapter.h"

#include <cassert>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/access/osa.h"
#include "core/access/photoshop_script.h"
#include "core/model/host_context.h"
#include "core/model/intent.h"
#include "core/model/json_box.h"
#include "core/model/json_fields.h"
#include "core/planning/tool_loop/task_settling.h"
#include "core/planning/tool_loop/tool_run.h"
#include "platform/application_hosts.h"
#include "platform/kestrune_error.h"
#include "platform/regex.h"
#include "platform/text.h"
#include "platform/uuid.h"

namespace kestrune {
namespace {

constexpr std::size_t longestScript = 12'000;
constexpr std::string_view unitSeparator = "\x1f";
constexpr std::string_view noImage = "Open the image in Photoshop first.";
constexpr std::string_view cannotUndo = "Kestrune can't undo that image change.";

// What the model's JavaScript may not name. They are compared with every space taken out, on
// both sides, because JavaScript lets a space stand between a name and its parenthesis or around
// a dot ("File (p)", "app . system(") without changing what runs.
constexpr std::string_view outsideReaches[] = {
    "doshell",   "osascript", "newfile", "file(",              "folder(",   "bridgetalk",
    "evalfile",  "app.system", "socket(", "system.callsystem(", ".execute(", "eval(",
};

// The edit inside a function of its own, so its `return` and its variables stay apart from the
// guard's; the guard answers the history index taken before it ran, or the edit's error.
std::string guarded(std::string_view javascript) {
    // The line feeds around the inserted code matter: a script ending in a // comment would
    // otherwise swallow the closing "})();". Dialogs are switched off so that the run doesn't stop
    // to wait for a click. The marker is a zero-based index, so an image with five history states
    // gives 4 and the reply "OK 4".
    return "(function () {\n"
           "if (app.documents.length < 1) return \"ERR Open an image in Photoshop first.\";\n"
           "app.displayDialogs = DialogModes.NO;\n"
           "var doc = app.activeDocument;\n"
           "var marker = doc.historyStates.length - 1;\n"
           "try {\n"
           "(function () {\n" +
           std::string(javascript) +
           "\n"
           "})();\n"
           "} catch (err) {\n"
           "return \"ERR \" + err.message;\n"
           "}\n"
           "return \"OK \" + marker;\n"
           "})()";
}

std::string summaryScript() {
    // documentSummary picks these seven fields by position, so the two must change together. A
    // control character joins them because document and layer names may themselves hold commas and
    // spaces.
    return PhotoshopScript::tell("(function () {\n"
                                 "if (app.documents.length < 1) return \"ERR\";\n"
                                 "var doc = app.activeDocument;\n"
                                 "var layer = doc.activeLayer;\n"
                                 "return [doc.name, Math.round(doc.width.as(\"px\")), Math.round(doc.height.as(\"px\")), String(doc.mode), "
                                 "doc.layers.length, layer.name, layer.isBackgroundLayer ? \"background\" : \"layer\"].join(\"" +
                                 std::string(unitSeparator) +
                                 "\");\n"
                                 "})()");
}

bool photoshopRuns(const ApplicationHosts& hosts) {
    return OSA::isRunning(PhotoshopScript::bundleID, hosts.workspace);
}

}  // namespace

void PhotoshopAdapter::to_json(nlohmann::json& out, const Edit& value) {
    out = {{"summary", value.summary}, {"code", value.code}, {"marker", value.marker}};
}

void PhotoshopAdapter::from_json(const nlohmann::json& in, Edit& value) {
    // All three fields are read before value is assigned, so a missing one throws and leaves value
    // as it was.
    value = Edit{
        .summary = JsonFields::required<std::string>(in, "summary"),
        .code = JsonFields::required<std::string>(in, "code"),
        .marker = JsonFields::required<std::int64_t>(in, "marker"),
    };
}

const ApplicationAdapter& PhotoshopAdapter::registration() {
    static const ApplicationAdapter* const row = SkillRegistry::adapter(adapterID);
    // Looked up on the first call and kept for the rest of the program, so the registry's row must
    // stay where it is.
    assert(row && "the skill registry lists the Photoshop adapter");
    return *row;
}

std::optional<std::string> PhotoshopAdapter::rejection(std::string_view javascript) {
    static const Regex whiteSpace("\\s+");
    const auto trimmed = Text::trim(javascript);
    if (trimmed.empty()) return "The engine didn't write the edit.";
    // The byte length is a cheap first test, as a text never has more characters than bytes;
    // characters are counted only when it is exceeded. 7,000 two-byte letters make 14,000 bytes
    // and still pass.
    if (trimmed.size() > longestScript && Text::count(trimmed) > longestScript) return "That edit is too large.";
    // The needles must be lower-case and without spaces, or they could never match this text.
    // "File (p)" becomes "file(p)", which holds "file(".
    const auto squeezed = whiteSpace.replaceAll(Text::lower(trimmed), "");
    // A needle counts wherever it stands, even inside a longer name.
    for (const auto needle : outsideReaches)
        if (squeezed.find(needle) != std::string::npos) return "Kestrune won't let the engine touch files or other applications.";
    return std::nullopt;
}

std::optional<std::string> PhotoshopAdapter::scriptError(std::string_view reply) {
    const auto trimmed = Text::trim(reply);
    if (!trimmed.starts_with("ERR")) return std::nullopt;
    // "ERR no layer" gives "no layer". A bare "ERR" gives an empty string, which is still a
    // failure and not the same as none, so callers supply a sentence of their own for it.
    return Text::trimSpacesAndTabs(std::string_view(trimmed).substr(3));
}

Turn PhotoshopAdapter::preview(const Intent& intent, const HostContext& context, const ApplicationHosts& hosts) {
    if (intent.tool != "photoshop.edit") return Turn::failure("Kestrune doesn't have that Photoshop action.");
    auto code = ModelPlanner::argument(intent.arguments, "code");
    if (auto refused = rejection(code)) return Turn::failure(std::move(*refused));
    if (!photoshopRuns(hosts)) return Turn::failure(std::string(noImage));
    // Nothing has run yet, so there is no history index to keep: -1 stands in for it, and undo
    // refuses any negative marker.
    const Edit edit{ModelPlanner::headline(ModelPlanner::argument(intent.arguments, "summary"), "Update the image."), std::move(code), -1};
    return Turn::proposal(ActionPlan{
        .title = edit.summary,
        .detail = context.windowTitle.value_or("The open image."),
        .preview = "",
        .risk = Risk::document,
        .adapter = std::string(adapterID),
        .action = "edit",
        .payload = JSONBox::encodeOrEmpty(edit),
        .expectedCount = 1,
    });
}

Turn PhotoshopAdapter::apply(const ActionPlan& plan, const ApplicationHosts& hosts) {
    auto edit = JSONBox::decodeOrNone<Edit>(plan.payload);
    if (!edit) return Turn::failure("Kestrune lost the image change.");
    // The payload has left this code's hands since preview, so the script is checked again right
    // before it runs.
    if (auto refused = rejection(edit->code)) return Turn::failure(std::move(*refused));
    if (!photoshopRuns(hosts)) return Turn::failure(std::string(noImage));
    std::string reply;
    try {
        reply = OSA::run(PhotoshopScript::tell(guarded(edit->code)), 90, hosts);
    } catch (const KestruneError& error) {
        // The runner reports its failures by throwing, and the message is turned into a failure
        // here because callers expect a Turn and no exception.
        return Turn::failure(error.what());
    }
    // This must come before the marker is read, or a reply of "ERR" would pass as an edit that
    // merely lacks a marker.
    if (auto thrown = scriptError(reply)) return Turn::failure(thrown->empty() ? "Photoshop couldn't make that edit." : std::move(*thrown));
    // Without a marker the edit stands, but its undo will say it can't be undone.
    edit->marker = PhotoshopScript::markerIn(Text::trim(reply)).value_or(-1);
    // Encoded only now that the marker is set; the plan's own payload still says -1 and would be
    // useless to undo.
    UndoRecord undo{Uuid::make(), edit->summary, std::string(adapterID), "edit", JSONBox::encodeOrEmpty(*edit)};
    return Turn::success(edit->summary, "Undo puts the image back.", std::move(undo));
}

Turn PhotoshopAdapter::undo(const UndoRecord& record, const ApplicationHosts& hosts) {
    const auto edit = JSONBox::decodeOrNone<Edit>(record.payload);
    // An unreadable payload and a missing marker get the same answer, before Photoshop is asked
    // anything.
    if (!edit || edit->marker < 0) return Turn::failure(std::string(cannotUndo));
    if (!photoshopRuns(hosts)) return Turn::failure("Open Photoshop to undo that.");
    std::string reply;
    try {
        reply = OSA::run(PhotoshopScript::undoScript(edit->marker), 30, hosts);
    } catch (const KestruneError& error) {
        return Turn::failure(error.what());
    }
    // The script always names what went wrong; a bare "ERR" still must not read as a restore.
    if (auto refused = scriptError(reply)) return Turn::failure(refused->empty() ? std::string(cannotUndo) : std::move(*refused));
    return Turn::success("Restored the image.", "");
}

std::optional<std::string> PhotoshopAdapter::documentSummary(const ApplicationHosts& hosts) {
    if (!photoshopRuns(hosts)) return std::nullopt;
    std::string reply;
    try {
        reply = Text::trim(OSA::run(summaryScript(), 20, hosts));
    } catch (const KestruneError&) {  // the summary is a courtesy: without an answer there is none
        return std::nullopt;
    }
    if (reply.empty() || reply.starts_with("ERR")) return std::nullopt;
    const auto pieces = Text::split(reply, unitSeparator, true);
    // The seventh field is read below, so a shorter reply can't be taken apart and is handed on
    // whole.
    if (pieces.size() < 7) return reply;
    const auto& kind = pieces[6];
    // The fields cat.psd, 800, 600, DocumentMode.RGB, 3, Sky and layer read: cat.psd, 800×600 px,
    // RGB, 3 layers. The active layer "Sky" is a layer.
    return pieces[0] + ", " + pieces[1] + "×" + pieces[2] + " px, " + Text::replaceAll(pieces[3], "DocumentMode.", "") + ", " +
           pieces[4] + " layers. The active layer \"" + pieces[5] + "\" is " + (kind == "background" ? "a background layer" : "a layer") +
           ".";
}

Turn PhotoshopAdapter::Skills::preview(const Intent& intent, const HostContext& context) {
    // The qualified name is needed in these three methods: a plain preview would find the member
    // itself, which takes no hosts.
    return PhotoshopAdapter::preview(intent, context, hosts_);
}

Turn PhotoshopAdapter::Skills::apply(const ActionPlan& plan, const HostContext&) {
    return PhotoshopAdapter::apply(plan, hosts_);
}

Turn PhotoshopAdapter::Skills::undo(const UndoRecord& record, const HostContext&) {
    return PhotoshopAdapter::undo(record, hosts_);
}

}  // namespace kestrune
