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

// The Photoshop adapter: the model writes a piece of Photoshop JavaScript, and the adapter runs it
// inside a guard that notes the image's history position first, so that undo can make that
// history state current again. It keeps nothing between calls and every operation answers a Turn
// (or a value) without throwing.
namespace PhotoshopAdapter {

inline constexpr std::string_view adapterID = "photoshop";

// The payload of the plan and of the undo record.
struct Edit {
    std::string summary;      // the headline of the edit
    std::string code;         // the model's JavaScript exactly as it came, untrimmed
    std::int64_t marker = -1; // the history state current before the edit; -1 in a proposal or when unread
    bool operator==(const Edit&) const = default;
};
void to_json(nlohmann::json& out, const Edit& value);
void from_json(const nlohmann::json& in, Edit& value);  // KestruneError on a missing or mistyped field

// This adapter's row of the skill registry: "photoshop", Photoshop's bundle identifier and the one
// skill "photoshop.edit".
const ApplicationAdapter& registration();

// The sentence refusing the JavaScript, or none when it may run: an empty text, one of more than
// 12,000 characters once trimmed, and anything that reaches files, the shell or other applications
// (matched with all white space removed, in any letter case).
std::optional<std::string> rejection(std::string_view javascript);

// The sentence of a script reply that begins with "ERR" (once trimmed): the rest, trimmed of
// spaces and tabs, possibly empty; none for any other reply.
std::optional<std::string> scriptError(std::string_view reply);

// The proposal for a "photoshop.edit" intent; a failure for any other tool, a refused script or
// Photoshop not running.
Turn preview(const Intent& intent, const HostContext& context, const ApplicationHosts& hosts);
// Runs the plan's JavaScript inside the history guard (90 s) and answers a success whose undo
// record holds the marker Photoshop reported; the guard's "ERR" sentence or the runner's becomes
// the failure.
Turn apply(const ActionPlan& plan, const ApplicationHosts& hosts);
// Makes the record's history state current again (30 s): "Restored the image.", or the failure the
// script or the runner words.
Turn undo(const UndoRecord& record, const ApplicationHosts& hosts);

// One sentence on the open image (name, size, mode, layers and the active layer), or none when
// Photoshop is not running, has no document or does not answer. A reply of fewer than seven
// fields is answered trimmed, as it came.
std::optional<std::string> documentSummary(const ApplicationHosts& hosts);

// The Photoshop adapter as the session registers it, over the application stand-ins given when it is
// made.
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

}  // namespace PhotoshopAdapter
}  // namespace kestrune
