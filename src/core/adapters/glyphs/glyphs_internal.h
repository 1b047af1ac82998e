#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/adapters/glyphs/glyphs_link.h"
#include "core/adapters/glyphs/glyphs_records.h"
#include "core/model/turn.h"
#include "platform/cancellation.h"

namespace kestrune {

struct ApplicationHosts;
struct HostContext;

// What the Glyphs adapter's apply, undo and previews share: the frame of the scripts that work on
// the open font, the reading of their replies, and the plugin call worded as a turn.
namespace GlyphsAdapter {

// Every script that changes or reads the whole font may take this long.
inline constexpr double fontScriptTimeout = 90;

// The script aimed at the application: "tell application", the guard that answers "ERR", a line
// feed and "No font is open." when no document is open, the font of the front window as `f`, the
// body (whole lines, each ending in a line feed) and "end tell".
std::string fontScript(std::string_view appName, std::string_view body);

// The message of an "ERR" reply: the lines after the marker joined by single spaces.
std::string errorMessage(const std::vector<std::string_view>& lines);

// The plugin's report, or the failure turn: the plugin sentence with no link or a link that cannot
// reach the plugin, else the sentence of whatever the call threw ("Stopped." once cancelled).
std::variant<GlyphsReport, Turn> invokePlugin(GlyphsTransport* transport, std::string_view action, const nlohmann::json::object_t& payload,
                                              std::string_view appName, const CancelFlag& cancel);

// The plugin's report for a preview that has a script to fall back on: none when there is no link
// or the call threw, whatever it threw, since the script then answers instead.
std::optional<GlyphsReport> reportOrNone(GlyphsTransport* transport, std::string_view action, const nlohmann::json::object_t& payload,
                                         const CancelFlag& cancel);

// Runs a preview's script when the application runs. Answers the reply, or the failure turn: the
// application's "didn't answer" sentence, "Stopped." once cancelled (no script starts then) when it is not running or the script throws, and an
// "ERR" reply's message (`silentRefusal` when the reply names none).
std::variant<std::string, Turn> runPreviewScript(const HostContext& context, const std::string& script, const ApplicationHosts& hosts,
                                                 const CancelFlag& cancel, std::string_view silentRefusal = "");

// The shape every Glyphs proposal shares: adapter "glyphs", risk document, no expected count, and
// the encoded GlyphPayload as given.
ActionPlan proposal(std::string title, std::string detail, std::string preview, std::string_view action, std::string payload);

}  // namespace GlyphsAdapter
}  // namespace kestrune
