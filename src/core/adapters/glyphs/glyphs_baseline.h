#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/adapters/glyphs/glyphs_link.h"
#include "core/adapters/glyphs/glyphs_records.h"
#include "core/model/intent.h"
#include "core/model/turn.h"
#include "platform/cancellation.h"

namespace kestrune {

struct ApplicationHosts;
struct HostContext;

// What a baseline script answered: the font's name and one "anchor" change per matching anchor.
struct AnchorLines {
    std::optional<std::string> family;
    std::vector<GlyphChange> changes;
    bool operator==(const AnchorLines&) const = default;
};

// The baseline check: finds the anchors named "baseline" or "_baseline" whose y position lies
// below, above or at a value, and with a target and "eq" proposes moving them there. The plugin
// may check more than anchors and names what it checked; the script route reads anchors only.
namespace GlyphsAdapter {

// Whether the plugin answered the check, or the script stood in for it (no link, or a link that
// threw): the answers that find nothing then invite installing the plugin.
enum class Bridge { up, down };

// Reads the arguments "compare" ("eq"), "value" (-1 when missing or not a number) and "to" (the
// target, none when missing or not a number) and answers through the plugin's "baseline.preview",
// else through the script. An answer, a proposal of action "baseline", or a failure: the plugin's
// or the script's "ERR" message, else "Glyphs couldn't read the font.", or the application's
// "didn't answer" sentence. A link that throws is not shown: the script is tried instead, except
// after a cancellation, which answers "Stopped.". Never throws.
Turn baselinePreview(const Intent& intent, const HostContext& context, GlyphsTransport* transport, const ApplicationHosts& hosts,
                     const CancelFlag& cancel = {});

// The script that answers "OK", the font's name, then one row per matching anchor of every layer
// (glyph, 1-based layer index, anchor name, y, split by tabs). "below" selects y < value, "above"
// y > value, any other text y within 0.01 of the value, bounds excluded.
std::string baselineScript(std::string_view appName, std::string_view compare, double value);

// The family and changes of a baseline script's reply. A reply whose first line is not "OK", or
// that has no second line, holds neither; rows with fewer than four fields, or whose y is not a
// finite number, are skipped.
AnchorLines parseAnchorLines(std::string_view text);

// Words a baseline report. Changes without a toNumber take the destination. With a destination and
// compare "eq", the glyphs found make a proposal whose payload goes `via` the given route;
// otherwise the answer counts the distinct glyphs found. Never throws.
Turn baselineTurn(const GlyphsReport& report, std::string_view compare, double value, std::optional<double> destination,
                  std::string_view via, Bridge bridge);

}  // namespace GlyphsAdapter
}  // namespace kestrune
