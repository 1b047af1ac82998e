/*
 * Tidies layers and style names in two stages. `proposal` stores the kind and names as a JSON
 * payload, and `apply` later decodes it, runs the change script and then a separate read script
 * whose reply decides success. The kind alone picks the path: one found in the layer table uses
 * the layer scripts, any other the rename scripts, and the proposal, change and read-back all use
 * that same lookup. Scripts run through a local helper that turns a thrown error into a failure
 * turn but does not look for "ERR" in the reply.
 */
#include "core/indesign/indesign_organization.h"

#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/access/osa.h"
#include "core/indesign/indesign_frame.h"
#include "core/model/host_context.h"
#include "core/model/intent.h"
#include "core/model/json_box.h"
#include "core/model/json_fields.h"
#include "core/planning/procedures/verification_engine.h"
#include "core/planning/tool_loop/tool_run.h"
#include "platform/kestrune_error.h"
#include "platform/text.h"

namespace kestrune {
namespace {

// Seconds the read-back may take: it only looks for one layer or style.
constexpr double readBackTimeout = 60;

// The layer skills, by payload kind; any other kind renames a paragraph style.
struct Layer {
    std::string_view kind;
    std::string_view action;
    std::string_view title;
    std::string_view name;                          // the layer the items go onto
    std::string_view match;                         // what the class of an item that goes there holds
};
// One row supplies the title, the action and both scripts of a layer skill. Kinds must differ,
// since the first match wins.
constexpr Layer layers[] = {
    {"images", "imagesToLayer", "Move images onto the Images layer.", "Images", "image"},
    {"text", "textToLayer", "Move text frames onto the Text layer.", "Text", "text frame"},
};

// The pointer leads into the constant table, so it stays valid and nobody frees it. Null is not an
// error: callers take it to mean a style rename.
const Layer* layerOf(std::string_view kind) {
    for (const auto& layer : layers)
        if (layer.kind == kind) return &layer;
    return nullptr;
}

// A script told to the front document: the error "No document" without one, the statements (each
// line already indented for the document block) inside "tell document 1", then `end` after it.
std::string documentScript(std::string_view statements, std::string_view end) {
    // `end` runs only when the statements neither raise an error nor return first. The read
    // scripts rely on this: they return when they find the name, and "missing" is reached
    // otherwise. Each statement must bring its own line feed, or it would run into "end tell".
    return "tell application id " + appleQuoted(InDesignAdapter::bundleID) + "\n"
           "    if not (exists document 1) then error \"No document\"\n"
           "    tell document 1\n" +
           std::string(statements) +
           "    end tell\n"
           "    " + std::string(end) + "\n"
           "end tell";
}

// The check for the style comes before the rename, so a missing one stops the script with "No
// style" and "OK" is answered only after the name was set.
std::string renameScript(std::string_view from, std::string_view to) {
    const auto style = "paragraph style " + appleQuotedLine(from);
    return documentScript("        if not (exists " + style + ") then error \"No style\"\n"
                          "        set name of " + style + " to " + appleQuotedLine(to) + "\n",
                          "return \"OK\"");
}

// Looks for the name given and answers, for example, "style Body Copy".
std::string styleRead(std::string_view name) {
    const auto quoted = appleQuotedLine(name);
    return documentScript("        if exists paragraph style " + quoted + " then return \"style \" & " + quoted + "\n", "return \"missing\"");
}

// The reply of a script, or the failure turn of its sentence when the run throws.
std::variant<std::string, Turn> run(std::string_view script, double timeout, const InDesignAdapter::Hosts& hosts) {
    // The caller tells a reply from a failure by the type held, so no reply text has to be
    // reserved for errors.
    try {
        return OSA::run(script, timeout, hosts.applications);
    } catch (const KestruneError& error) {
        return Turn::failure(std::string(error.sentence()));
    }
}

}  // namespace

// nlohmann finds this pair by argument-dependent lookup, so both must stay in the namespace of
// `Payload`. The keys must match those read below.
void InDesignOrganization::to_json(nlohmann::json& out, const Payload& value) {
    out = {{"kind", value.kind}, {"from", value.from}, {"to", value.to}};
}

void InDesignOrganization::from_json(const nlohmann::json& in, Payload& value) {
    // The whole value is built before it is assigned, so a key that throws leaves `value` as it
    // was.
    value = Payload{
        .kind = JsonFields::required<std::string>(in, "kind"),
        .from = JsonFields::required<std::string>(in, "from"),
        .to = JsonFields::required<std::string>(in, "to"),
    };
}

Turn InDesignOrganization::proposal(std::string_view kind, const HostContext& context, std::string_view from, std::string_view to,
                                    const InDesignAdapter::Hosts& hosts) {
    // Only asks whether InDesign runs; a proposal does not start it.
    if (!InDesignAdapter::isRunning(hosts.applications)) return Turn::failure(std::string(InDesignAdapter::notRunning));
    std::string title;
    // Stands for any kind that is not in the layer table. The names are checked only on that path,
    // because the layer skills pass both empty.
    std::string_view action = "renameStyle";
    if (const auto* layer = layerOf(kind)) {
        title = layer->title;
        action = layer->action;
    } else if (from.empty() || to.empty()) {
        return Turn::failure("Name the style and what it should be called.");
    } else {
        title = "Rename " + std::string(from) + " to " + std::string(to) + ".";
    }
    return InDesignAdapter::proposal(std::move(title), context.windowTitle.value_or(""), "", action,
                                     JSONBox::encodeOrEmpty(Payload{std::string(kind), std::string(from), std::string(to)}));
}

Turn InDesignOrganization::imagesToLayer(const Intent&, const HostContext& context, const InDesignAdapter::Hosts& hosts) {
    return proposal("images", context, "", "", hosts);
}

Turn InDesignOrganization::textToLayer(const Intent&, const HostContext& context, const InDesignAdapter::Hosts& hosts) {
    return proposal("text", context, "", "", hosts);
}

// "style" has no row in the layer table, which is what leads `proposal` to the rename.
Turn InDesignOrganization::renameStyle(const Intent& intent, const HostContext& context, const InDesignAdapter::Hosts& hosts) {
    return proposal("style", context, ModelPlanner::argument(intent.arguments, "from"), ModelPlanner::argument(intent.arguments, "to"), hosts);
}

Turn InDesignOrganization::apply(const ActionPlan& plan, const InDesignAdapter::Hosts& hosts) {
    const auto payload = JSONBox::decodeOrNone<Payload>(plan.payload);
    if (!payload) return Turn::failure("The plan is unreadable.");
    // Asked again because InDesign may have quit since the proposal was made.
    if (!InDesignAdapter::isRunning(hosts.applications)) return Turn::failure(std::string(InDesignAdapter::notRunning));
    auto changed = run(changeScript(*payload), InDesignAdapter::changeTimeout, hosts);
    if (auto* failed = std::get_if<Turn>(&changed)) return std::move(*failed);
    // `run` hands back any reply unread, so the marker has to be tested here, before the read-back
    // starts.
    if (auto& reply = std::get<std::string>(changed); reply.starts_with("ERR")) return Turn::failure(std::move(reply));
    // The change script has finished by now. A failure from here on is only reported; nothing is
    // put back.
    auto readReply = run(readScript(*payload), readBackTimeout, hosts);
    if (auto* failed = std::get_if<Turn>(&readReply)) return std::move(*failed);
    auto& readBack = std::get<std::string>(readReply);
    // "missing" is the read-back's own word for a layer or style that is not there; it holds none
    // of the words the judge fails on, so it is refused here.
    if (Text::trim(readBack) == "missing" || VerificationEngine::judge(plan.title, readBack).status != "passed")
        return Turn::failure("The document did not show that change.");
    return Turn::success(plan.title, std::move(readBack));
}

std::string InDesignOrganization::changeScript(const Payload& payload) {
    if (const auto* layer = layerOf(payload.kind)) return layerScript(layer->name, layer->match);
    return renameScript(payload.from, payload.to);
}

// Looks for the state after the change, so a rename is read back by its new name, `to`, not by
// `from`.
std::string InDesignOrganization::readScript(const Payload& payload) {
    if (const auto* layer = layerOf(payload.kind)) return layerRead(layer->name);
    return styleRead(payload.to);
}

// The layer is made before the loop because items can only be set to a layer that exists, and a
// second run finds it and makes no other. The "try" inside the loop lets one failing item pass
// without ending the rest. The count goes up after each move and includes items that were already
// on the layer; three of them give "OK 3".
std::string InDesignOrganization::layerScript(std::string_view name, std::string_view match) {
    const auto layer = appleQuotedLine(name);
    return documentScript("        if not (exists layer " + layer + ") then make layer with properties {name:" + layer + "}\n"
                          "        set movedCount to 0\n"
                          "        repeat with itemRef in all page items\n"
                          "            try\n"
                          "                if (class of itemRef as string) contains " + appleQuotedLine(match) + " then\n"
                          "                    set item layer of itemRef to layer " + layer + "\n"
                          "                    set movedCount to movedCount + 1\n"
                          "                end if\n"
                          "            end try\n"
                          "        end repeat\n",
                          "return \"OK \" & movedCount");
}

// The name in the reply is read from the document's layer, as in "layer Images", not echoed from
// the argument.
std::string InDesignOrganization::layerRead(std::string_view name) {
    const auto layer = appleQuotedLine(name);
    return documentScript("        if exists layer " + layer + " then return \"layer \" & (name of layer " + layer + ")\n", "return \"missing\"");
}

}  // namespace kestrune
