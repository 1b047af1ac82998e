#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/action_plan.h"
#include "core/model/host_context.h"
#include "core/model/intent.h"
#include "core/model/turn.h"
#include "core/model/undo_record.h"

namespace kestrune {

// A short action an adapter's plans and undo records name, and the skill it stands for.
struct PlanAction {
    std::string action;
    std::string skillID;

    bool operator==(const PlanAction&) const = default;
};

// What every application adapter answers for: its name, the applications it drives, the skills it
// performs and which of its plans' actions stand for which skill. Each adapter takes its own row
// from SkillRegistry::adapters(), and the authorization engine reads the actions from there, so
// the list of what may run without a model, what the adapters claim and what is checked before a
// plan runs can never drift apart.
struct ApplicationAdapter {
    std::string adapterID;
    std::vector<std::string> bundleIDs;
    std::vector<std::string> skillIDs;  // "adapter.action" identifiers
    // The adapter name its plans and undo records carry when it is not the identifier: the layout
    // program's say "indesign". Empty for every other adapter.
    std::string planAdapter;
    // Only these actions reach a skill; an action of no row (and a skill without an action, such
    // as a read that only answers) is never applied.
    std::vector<PlanAction> actions;

    bool operator==(const ApplicationAdapter&) const = default;

    // The adapter name on its plans and undo records.
    std::string_view plansAs() const { return planAdapter.empty() ? adapterID : planAdapter; }
    // The row of this action (compared exactly), or null.
    const PlanAction* actionRow(std::string_view action) const;
};

// One application adapter as the session drives it. Each adapter (in its own folder above this
// one) implements it, and the session reaches them only through SkillRegistry::Registered.
//
// The three calls take only what every adapter has: the intent to preview, the confirmed plan to
// apply or the record to undo, and the host context of the request (the Glyphs adapter reads the
// application's name and bundle identifier from it, the writing adapter the front document's
// application, the Finder its selection). What an adapter needs beyond that is its own state, given
// when it is made: the application stand-ins, the font styler, the Finder's stash folder and
// metadata reader, the link to the Glyphs plugin. An adapter answers for the tools its row names
// and words its own refusal for a tool or action of its family it lacks ("Kestrune doesn't have
// that Finder action."); every call answers a Turn and never throws.
class SkillAdapter {
public:
    virtual ~SkillAdapter() = default;

    // The identifier it is registered under, which names its row of SkillRegistry::adapters();
    // an adapter with no row ("perform") has no skills and is reached by its identifier alone.
    virtual std::string_view id() const = 0;
    virtual Turn preview(const Intent& intent, const HostContext& context) = 0;
    virtual Turn apply(const ActionPlan& plan, const HostContext& context) = 0;
    virtual Turn undo(const UndoRecord& record, const HostContext& context) = 0;
};

// The one list of skills a plan or a stored procedure may name. A skill identifier is an adapter
// name, a dot and an action name ("finder.rename").
namespace SkillRegistry {

// The seven adapters in the order they are consulted, 41 skills in all; built once, never changed.
const std::vector<ApplicationAdapter>& adapters();
// The row whose adapter identifier is exactly this text, or null when no adapter has it.
const ApplicationAdapter* adapter(std::string_view adapterID);
// The identifier trimmed of white space and line breaks when it is well formed, free of script
// fragments and quotes, and registered by an adapter (case-sensitive); none otherwise, and callers
// word the refusal themselves.
std::optional<std::string> accepted(std::string_view rawSkillID);
bool contains(std::string_view rawSkillID);
// The row whose plans carry this adapter name and name this action (both compared exactly), or
// null when no row has the pair.
const ApplicationAdapter* owner(std::string_view planAdapter, std::string_view action);

// The adapters one session works through, each under its identifier. The owner keeps every
// registered adapter alive while this object is used.
class Registered {
public:
    // Registers the adapter under its identifier, in place of one registered under the same.
    void add(SkillAdapter& adapter);
    // The adapter registered under exactly this identifier, or null.
    SkillAdapter* find(std::string_view adapterID) const;
    // The adapter that previews a tool: the one whose identifier is the whole tool ("perform",
    // "indesign.program"), else the one with a row whose name the tool begins with ("finder" for
    // "finder.rename", "finder.copy" and "finderx"); null when there is none.
    SkillAdapter* forTool(std::string_view tool) const;
    // The adapter that applies a plan or undoes a record of this adapter name and action: the one
    // whose row holds the pair (the layout program for "indesign" and "program"), else the one
    // registered under the adapter name; null when there is none.
    SkillAdapter* forPlan(std::string_view planAdapter, std::string_view action) const;

private:
    std::map<std::string, SkillAdapter*, std::less<>> adapters_;
};

}  // namespace SkillRegistry
}  // namespace kestrune
