#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/adapters/glyphs/glyphs_link.h"
#include "core/model/intent.h"
#include "core/model/turn.h"
#include "platform/cancellation.h"

namespace kestrune {

struct ApplicationHosts;
struct HostContext;

// The Glyphs skills other than the baseline check, and the entry that routes a skill identifier to
// its preview. A preview reads the open font and changes nothing; a proposal is carried out later
// by apply. Failures are turns: none of these throws.
namespace GlyphsAdapter {

// The glyphs whose first layer has no anchors: the plugin's "anchors.missing" report (its `error`,
// else "Glyphs couldn't read anchors." when it refuses), else a script, which also answers when the
// link throws. Only ever an answer or a failure.
Turn missingPreview(const HostContext& context, GlyphsTransport* transport, const ApplicationHosts& hosts, const CancelFlag& cancel = {});

// "Every glyph has anchors." over the master and family that are known, or the count of names (a
// repeated name counts twice) over a sample of them, the master and the family, one per line.
Turn missingTurn(const std::vector<std::string>& names, const std::optional<std::string>& master, const std::optional<std::string>& family);

// Proposes giving glyphs the sidebearings of the argument "reference" ("H"), as the plugin's
// "sidebearings.preview" works them out; an answer when none would change. Without a link, or with
// one that cannot reach the plugin, the plugin sentence: there is no script for this.
Turn sidebearingPreview(const Intent& intent, const HostContext& context, GlyphsTransport* transport, const CancelFlag& cancel = {});

// The glyphs whose first layer's sidebearings differ from the pair most glyphs share, read by a
// script whatever link there is. When several pairs are equally common, the first met wins. Rows
// whose numbers are not whole numbers are skipped. Only ever an answer or a failure.
Turn inconsistentSidebearings(const HostContext& context, const ApplicationHosts& hosts);

// Proposes the renames the plugin's "rename.preview" works out for the argument "pattern" (empty
// when missing); an answer when none is needed. Needs the plugin as sidebearingPreview does.
Turn renamePreview(const Intent& intent, const HostContext& context, GlyphsTransport* transport, const CancelFlag& cancel = {});

// The preview of the intent's skill, its tool compared exactly (letter case included); "Kestrune
// doesn't have that Glyphs action." for any other tool.
Turn preview(const Intent& intent, const HostContext& context, GlyphsTransport* transport, const ApplicationHosts& hosts,
             const CancelFlag& cancel = {});

}  // namespace GlyphsAdapter
}  // namespace kestrune
