#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/model/turn.h"
#include "core/planning/policy/skill_registry.h"

namespace kestrune {

struct ApplicationHosts;
struct HostContext;
struct Intent;

// The generic road for a change no other adapter knows: one AppleScript the model wrote, run in
// the front application as a confirmed change, and undone through the application's own "undo"
// command or, in Photoshop, by making the history state before it current again. It has no skill
// of its own, so it is not in the skill registry. It keeps nothing between calls, and every
// operation answers a Turn without throwing.
namespace PerformAdapter {

inline constexpr std::string_view adapterID = "perform";

// The payload of the plan and of the undo record.
struct Job {
    std::string summary;      // the headline of the change, not the model's raw summary
    std::string code;         // the AppleScript exactly as the model wrote it, untrimmed
    std::string bundleID;     // the front application when the change was proposed
    std::int64_t marker = -1; // the Photoshop history state to go back to; -1 when there is none
    bool operator==(const Job&) const = default;
};
void to_json(nlohmann::json& out, const Job& value);
void from_json(const nlohmann::json& in, Job& value);  // KestruneError on a missing or mistyped field

// The sentence refusing the script, or none when it may run: an empty script, one of more than
// 20,000 characters once trimmed, and one that reaches a shell or code outside the application
// (read as the runtime's checks read scripts: any letter case, any spacing, continued lines).
std::optional<std::string> rejection(std::string_view script);

// The proposal for the intent's "code" and "summary" arguments (the tool is not read), for the
// application of the context; a refused script is the failure.
Turn preview(const Intent& intent, const HostContext& context);
// Runs the plan's script (90 s) as it stands; for Photoshop the history marker is read first
// (20 s). A success carries the undo record; the runner's sentence is the failure.
Turn apply(const ActionPlan& plan, const ApplicationHosts& hosts);
// Sends "undo" to the job's application (20 s), or puts Photoshop's marked history state back
// (30 s): "Undone.", or the failure the runner or the script words.
Turn undo(const UndoRecord& record, const ApplicationHosts& hosts);

// The script adapter as the session registers it, over the application stand-ins given when it is
// made. It has no row in the skill registry: its one tool is "perform", and its plans and records
// are of the adapter "perform".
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

}  // namespace PerformAdapter
}  // namespace kestrune
