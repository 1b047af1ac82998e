#pragma once

#include <string_view>
#include <utility>

#include "core/adapters/writing/writing_hosts.h"
#include "core/model/turn.h"
#include "core/planning/policy/skill_registry.h"

namespace kestrune {

struct HostContext;
struct Intent;

// The writing adapter: it writes paragraphs into, and restyles the text of, the front document of
// Pages or TextEdit, all through scripts sent to the application. It keeps nothing between calls:
// every preview reads the document anew, and apply and undo find all they need in the payload.
// Every operation answers a Turn and never throws.
namespace WritingAdapter {

inline constexpr std::string_view adapterID = "writing";

// This adapter's row of the skill registry: "writing", Pages' then TextEdit's bundle identifier,
// and its six skills from "writing.compose" to "writing.edit".
const ApplicationAdapter& registration();

// The proposal for an intent, by its tool: "writing.fill" and "writing.write" turn the model's
// text into paragraphs; "writing.styleShare", "writing.styleNames" and "writing.edit" restyle a
// share, the names or chosen phrases; every other tool composes a draft in the document's type.
Turn preview(const Intent& intent, const HostContext& context, const Hosts& hosts);
// Applies a confirmed plan of this adapter: a style change for the action "styleShare", else a
// paragraph insertion.
Turn apply(const ActionPlan& plan, const HostContext& context, const Hosts& hosts);
// Undoes a record of this adapter: a style change for the action "styleShare", else a paragraph
// insertion.
Turn undo(const UndoRecord& record, const HostContext& context, const Hosts& hosts);

// The writing adapter as the session registers it, over the stand-ins given when it is made; each
// request's context names the front document's application.
class Skills final : public SkillAdapter {
public:
    // The owner keeps the stand-ins alive while the object is used.
    explicit Skills(Hosts hosts) : hosts_(std::move(hosts)) {}

    std::string_view id() const override { return adapterID; }
    Turn preview(const Intent& intent, const HostContext& context) override;
    Turn apply(const ActionPlan& plan, const HostContext& context) override;
    Turn undo(const UndoRecord& record, const HostContext& context) override;

private:
    Hosts hosts_;
};

}  // namespace WritingAdapter
}  // namespace kestrune
