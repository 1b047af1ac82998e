#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/turn.h"
#include "core/planning/policy/skill_registry.h"

namespace kestrune {

struct ApplicationHosts;
struct HostContext;
struct Intent;

// The Keynote adapter: it moves every text item that holds a given footer text, on every slide of
// the front document, to one fixed position, and reports how many moved. Keynote's own undo is
// the only way back, so a change carries no undo record. It keeps nothing between calls, and
// every operation answers a Turn (or a value) without throwing.
namespace KeynoteAdapter {

inline constexpr std::string_view adapterID = "keynote";

// This adapter's row of the skill registry: "keynote", Keynote's bundle identifier and the one
// skill "keynote.moveFooter".
const ApplicationAdapter& registration();

// The proposal to move the intent's "text"; a failure for any other tool, an empty text or
// Keynote not running. The plan's payload is the footer text itself, as UTF-8.
Turn preview(const Intent& intent, const HostContext& context, const ApplicationHosts& hosts);
// Runs the move script (120 s), then the count script (60 s), and answers "N slides changed.";
// "The plan is unreadable." for a payload that is empty or not UTF-8, the runner's sentence when
// a script fails, and "The slides did not show that footer move." when the count reply holds no
// count.
Turn apply(const ActionPlan& plan, const ApplicationHosts& hosts);
// Always the failure "That Keynote change has to be undone in Keynote.".
Turn undo(const UndoRecord& record);

// The script that moves each text item holding the footer to 40, 700 and answers how many moved;
// it raises "No document" when Keynote has none open.
std::string moveScript(std::string_view footer);
// The script that answers how many text items hold the footer, wherever they stand.
std::string countScript(std::string_view footer);
// The last run of number characters on the last non-empty line, read as a decimal integer; none
// when there is no run, or the run holds digits other than ASCII ones or does not fit 64 bits.
std::optional<std::int64_t> changedCount(std::string_view reply);

// The Keynote adapter as the session registers it, over the application stand-ins given when it is
// made. Its undo is always the failure above: a Keynote change is undone in Keynote.
class Skills final : public SkillAdapter {
public:
    // The owner keeps the stand-ins alive while the object is used.
    explicit Skills(const ApplicationHosts& hosts) : hosts_(hosts) {}

    std::string_view id() const override { return adapterID; }
    Turn preview(const Intent& intent, const HostContext& context) override;
    Turn apply(const ActionPlan& plan, const HostContext& context) override;
    Turn undo(const UndoRecord& record, const HostContext& context) override;

private:
    const ApplicationHosts& hosts_;
};

}  // namespace KeynoteAdapter
}  // namespace kestrune
