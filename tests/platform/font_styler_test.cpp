#include "platform/font_styler.h"

#include <gtest/gtest.h>

#include <string_view>

namespace kestrune {
namespace {

// The DejaVu faces come with the build's font packages (see scripts/install-deps).
TEST(FontStylerTest, TurnsDejaVuFacesWithinTheirFamily) {
    SystemFontStyler styler;
    struct Case { std::string_view font; FontStyle style; std::string_view styled; };
    const Case cases[] = {
        {"DejaVuSans", FontStyle::bold, "DejaVuSans-Bold"},
        {"DejaVuSans", FontStyle::italic, "DejaVuSans-Oblique"},        // an oblique face counts as italic
        {"DejaVuSans-Bold", FontStyle::regular, "DejaVuSans"},          // back to regular
        {"DejaVuSans-BoldOblique", FontStyle::regular, "DejaVuSans"},   // regular drops both traits
        {"DejaVuSans-Oblique", FontStyle::bold, "DejaVuSans-BoldOblique"},  // bold keeps the slant
        {"DejaVuSans-Bold", FontStyle::italic, "DejaVuSans-BoldOblique"},   // italic keeps the weight
        {"DejaVuSans-Bold", FontStyle::bold, "DejaVuSans-Bold"},
        {"DejaVu Sans", FontStyle::bold, "DejaVuSans-Bold"},            // a full name
        {"DejaVu Sans Condensed", FontStyle::bold, "DejaVuSansCondensed-Bold"},  // the width stays
        {"DejaVu Serif Bold", FontStyle::italic, "DejaVuSerif-BoldItalic"},
        {"DejaVu Sans Light", FontStyle::regular, "DejaVuSans-ExtraLight"},  // a family name only; light stays light
        {"DejaVu Sans Light", FontStyle::bold, "DejaVuSans-Bold"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.font);
        EXPECT_EQ(styler.styled(c.font, c.style), c.styled);
    }
}

TEST(FontStylerTest, LeavesNamesNoInstalledFontHasUnchanged) {
    SystemFontStyler styler;
    // Fontconfig would offer a substitute for each of these; none of them is the font the text has.
    for (const std::string_view name : {"Helvetica", "No Such Font Anywhere", "dejavusans", "DejaVuSans ", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(styler.styled(name, FontStyle::bold), name);
    }
}

}  // namespace
}  // namespace kestrune
