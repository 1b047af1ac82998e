#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/indesign/indesign_hosts.h"
#include "core/model/turn.h"
#include "core/planning/policy/skill_registry.h"

namespace kestrune {

struct HostContext;
struct Intent;

// The InDesign adapter: it reads the open document through scripts and answers a finding or
// proposes a change, applies a confirmed change by a script whose reply lists undo rows, and undoes
// it from those rows. It keeps nothing between calls: what a change needs travels in the plan's
// payload, what an undo needs in the record's. Every operation answers a Turn and never throws.
//
// Each skill, plan action and undo action is one row of a table below; a row without its operation
// answers as an unknown one would, until the skill that fills it is built.
namespace InDesignAdapter {

// This adapter's row of the skill registry: "indesign", InDesign's bundle identifier and its 21
// skills, in the order of the preview table.
const ApplicationAdapter& registration();

// A row of the preview table.
struct Skill {
    std::string_view tool;
    // Whether preview fails with "InDesign isn't running." before the row's operation; the fill
    // alone works with InDesign closed.
    bool needsInDesign = true;
    Turn (*preview)(const Intent& intent, const HostContext& context, const Hosts& hosts) = nullptr;
};
// A row of the apply table, by plan action.
struct Change {
    std::string_view action;
    bool needsInDesign = true;                      // the fill starts InDesign itself
    Turn (*apply)(const ActionPlan& plan, const Hosts& hosts) = nullptr;
};
// A row of the undo table, by undo action; the operation gets the record's undo rows, read.
struct Restore {
    std::string_view action;
    Turn (*undo)(const UndoRecord& record, const std::vector<std::string>& rows, const Hosts& hosts) = nullptr;
};

std::span<const Skill> skills();
std::span<const Change> changes();
std::span<const Restore> restores();

// The turn for an intent, by its tool. "InDesign isn't running." unless the row does without it;
// "Kestrune doesn't have that InDesign action." for a tool of no row or of a row not built.
Turn preview(const Intent& intent, const HostContext& context, const Hosts& hosts);
// Applies a confirmed plan by its action. "InDesign isn't running." unless the row does without it;
// "Kestrune doesn't know how to run that InDesign action." for an action of no row or of a row not
// built.
Turn apply(const ActionPlan& plan, const Hosts& hosts);
// Undoes a record by its action. "InDesign isn't running." first, whatever the action; then "The
// undo record is unreadable." for a payload that is no UndoRows; then "That InDesign action can't
// be undone from here." for an action of no row or of a row not built.
Turn undo(const UndoRecord& record, const Hosts& hosts);

// The InDesign adapter as the session registers it, over the stand-ins given when it is made.
class Skills final : public SkillAdapter {
public:
    // The owner keeps the stand-ins alive while the object is used.
    explicit Skills(Hosts hosts) : hosts_(std::move(hosts)) {}

    std::string_view id() const override { return registration().adapterID; }
    Turn preview(const Intent& intent, const HostContext& context) override;
    Turn apply(const ActionPlan& plan, const HostContext& context) override;
    Turn undo(const UndoRecord& record, const HostContext& context) override;

private:
    Hosts hosts_;
};

}  // namespace InDesignAdapter
}  // namespace kestrune
