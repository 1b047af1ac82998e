#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/adapters/glyphs/glyphs_records.h"
#include "core/model/bundle_ids.h"
#include "core/model/host_context.h"
#include "core/model/intent.h"
#include "core/adapters/glyphs/fake_glyphs_transport.h"
#include "fakes/fake_application_hosts.h"
#include "fakes/scoped_variable.h"

namespace kestrune {

// The font editor as the Glyphs previews meet it: a front window of "Glyphs 3" showing the family
// "Sans", a plugin link in memory, and the script host and workspace fakes. Glyphs runs only once
// the test launches it, so the script route's running check can be seen failing.
class GlyphsPreviewTest : public testing::Test {
protected:
    GlyphsPreviewTest() { context_.glyphsFamily = "Sans"; }

    void launchGlyphs() {
        fakes_.workspace.launch({.pid = 812, .bundleID = std::string(glyphsBundleID), .location = std::nullopt, .localizedName = "Glyphs 3"});
    }

    static Intent intent(std::string tool, std::map<std::string, std::string> arguments = {}) {
        return Intent{.tool = std::move(tool), .arguments = std::move(arguments), .thinking = ""};
    }

    static GlyphChange anchorAt(std::string glyph, std::string layer, double y) {
        return GlyphChange{.glyph = std::move(glyph), .layer = std::move(layer), .kind = "anchor", .key = "baseline", .fromNumber = y};
    }

    ScopedVariable locale_{"LC_ALL", "en_US.UTF-8"};            // counts are grouped the English way
    HostContext context_ = HostContext::make(std::string(glyphsBundleID), "Glyphs 3");
    FakeApplicationHosts fakes_;
    FakeGlyphsTransport plugin_;
};

}  // namespace kestrune
