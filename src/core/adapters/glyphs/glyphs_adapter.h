#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/adapters/glyphs/glyphs_link.h"
#include "core/adapters/glyphs/glyphs_records.h"
#include "core/model/action_plan.h"
#include "core/model/turn.h"
#include "core/model/undo_record.h"
#include "core/planning/policy/skill_registry.h"
#include "platform/application_hosts.h"
#include "platform/cancellation.h"

// The Glyphs font-editor adapter. It reaches the open font through the Kestrune plugin when the
// caller hands it a transport, or through AppleScript sent to the application. It keeps no state:
// everything an undo needs travels in the undo record, whose payload is the plan's own, so a
// change is reversed by the same route that made it. A transport of null means there is no plugin
// link, and the plugin route is not tried.
namespace kestrune::GlyphsAdapter {

inline constexpr std::string_view adapterID = "glyphs";

// This adapter's row of the skill registry: "glyphs", the Glyphs bundle identifier and its five
// skills, "glyphs.baseline" first and "glyphs.rename" last.
const ApplicationAdapter& registration();

// "The Kestrune plugin in <appName> isn't running. Install it from the menu bar, then restart
// Glyphs.": the plugin route found no link, or the link could not reach the plugin.
std::string pluginNotRunning(std::string_view appName);
// "<appName> didn't answer. Open a font and try again.": the script route found the application
// not running, or could not reach it.
std::string notAnswering(std::string_view appName);

// What the front Glyphs window shows: the plugin's "context" report when it answers with `ok`,
// else, for an application whose lower-cased name begins with "glyphs", the open font's name and
// glyph count read by a script (no master, no selection: an empty list and 0). None on every
// failure, and without running a script once the flag is set. Never throws.
std::optional<GlyphsReport> snapshot(std::string_view appName, GlyphsTransport* transport, const ApplicationHosts& hosts,
                                     const CancelFlag& cancel = {});

// Applies a confirmed Glyphs plan through the route its payload names: the plugin ("bridge") with
// the payload's applyAction, else a script that moves anchors. A success is titled by the action
// and the number of glyphs changed, and carries an undo record holding the plan's payload bytes.
// Every failure is a failure turn; never throws.
Turn apply(const ActionPlan& plan, std::string_view appName, std::string_view bundleID, GlyphsTransport* transport,
           const ApplicationHosts& hosts, const CancelFlag& cancel = {});

// Reverses an applied change by the route that made it: the plugin's "restore" with the changes as
// they were applied, or the anchor script with the numbers swapped. A success is titled "Undone"
// with the record's summary as detail and no undo record. Never throws.
Turn undo(const UndoRecord& record, std::string_view appName, std::string_view bundleID, GlyphsTransport* transport,
          const ApplicationHosts& hosts, const CancelFlag& cancel = {});

// Which way the anchor script moves anchors: to the changes' toNumber, or back to their fromNumber.
enum class AnchorMove { apply, restore };

// The AppleScript that moves the anchors of the "anchor" changes (others are ignored, and so is a
// change whose glyph, layer or anchor name holds a tab, carriage return or line feed) in the font
// of the front window and answers "OK", a line feed and the number of distinct glyphs changed, or
// "ERR", a line feed and "No font is open.". An anchor moves only while it still sits within 0.01
// of the expected y, so a second run or a later edit is left alone.
std::string mutateScript(std::string_view appName, const std::vector<GlyphChange>& changes, AnchorMove move);

// The Glyphs adapter as the session registers it: the application stand-ins and the link to the
// plugin (null: none) are its own, given when it is made; the application's name and bundle
// identifier come from each request's context.
class Skills final : public SkillAdapter {
public:
    // The owner keeps `hosts` and the transport alive while the object is used.
    Skills(const ApplicationHosts& hosts, GlyphsTransport* transport) : hosts_(hosts), transport_(transport) {}

    std::string_view id() const override { return adapterID; }
    Turn preview(const Intent& intent, const HostContext& context) override;
    Turn apply(const ActionPlan& plan, const HostContext& context) override;
    Turn undo(const UndoRecord& record, const HostContext& context) override;

private:
    const ApplicationHosts& hosts_;
    GlyphsTransport* transport_;
};

}  // namespace kestrune::GlyphsAdapter
