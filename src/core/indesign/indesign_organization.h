#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/indesign/indesign_hosts.h"
#include "core/model/turn.h"

namespace kestrune {

struct HostContext;
struct Intent;

// The InDesign skills that tidy a document's organisation rather than its content: every image onto
// the layer "Images", every text frame onto the layer "Text", or a paragraph style renamed. They
// keep no undo record: after the change a second script reads the document back, and the change
// stands when the read-back is judged to show it.
namespace InDesignOrganization {

// The plan's payload.
struct Payload {
    std::string kind;                               // "images", "text", or any other for a style rename
    std::string from;                               // the paragraph style's name; empty for the layers
    std::string to;                                 // its new name; empty for the layers
    bool operator==(const Payload&) const = default;
};
void to_json(nlohmann::json& out, const Payload& value);
void from_json(const nlohmann::json& in, Payload& value);  // KestruneError on a missing or mistyped key

// "InDesign isn't running." first; then for "images" and "text" the move onto their layer, for any
// other kind the rename "Rename Body to Body Copy." ("Name the style and what it should be
// called." when either name is empty). The plan's detail is the window's title, empty without one.
Turn proposal(std::string_view kind, const HostContext& context, std::string_view from, std::string_view to,
              const InDesignAdapter::Hosts& hosts);
// The preview rows: the two layer moves, and the rename with the intent's "from" and "to".
Turn imagesToLayer(const Intent& intent, const HostContext& context, const InDesignAdapter::Hosts& hosts);
Turn textToLayer(const Intent& intent, const HostContext& context, const InDesignAdapter::Hosts& hosts);
Turn renameStyle(const Intent& intent, const HostContext& context, const InDesignAdapter::Hosts& hosts);

// Runs the change (120 s), then the read-back (60 s). "The plan is unreadable." for a payload that
// is no Payload, then "InDesign isn't running."; a script that fails is the failure of its
// sentence, and a change that answers "ERR" the failure of its whole reply. A read-back that
// answers "missing" or that the judge does not pass fails with "The document did not show that
// change."; else the plan's title with the read-back as detail, and no undo record.
Turn apply(const ActionPlan& plan, const InDesignAdapter::Hosts& hosts);

// The change and read-back scripts of a payload: those of the layer for "images" and "text", else
// those of the rename.
std::string changeScript(const Payload& payload);
std::string readScript(const Payload& payload);
// Moves every page item whose class holds `match` onto the layer, made first when it is missing;
// an item that cannot move is passed over. Answers "OK " and the number moved.
std::string layerScript(std::string_view name, std::string_view match);
// Answers "layer " and the layer's name, or "missing" when there is none of that name.
std::string layerRead(std::string_view name);

}  // namespace InDesignOrganization
}  // namespace kestrune
