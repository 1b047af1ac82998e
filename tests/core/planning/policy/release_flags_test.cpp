#include "core/planning/policy/release_flags.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(ReleaseFlagsTest, BlocksByEntryForm) {
    struct Case {
        std::string body, skill;
        std::int64_t adapterVersion;
        std::string bundle, appVersion;
        bool blocked;
    };
    const std::string ps = "com.adobe.Photoshop", finder = "com.apple.finder";
    const Case cases[] = {
        {"", "finder.resize", 1, finder, "14.0", false},
        {"\n\n", "finder.resize", 1, finder, "14.0", false},
        // Bare skill lines, trimmed of spaces, tabs and Unicode spaces but never of line breaks.
        {"finder.resize", "finder.resize", 1, finder, "14.0", true},
        {" \tfinder.resize\t ", "finder.resize", 1, finder, "14.0", true},
        {"\u00A0finder.resize\u00A0", "finder.resize", 1, finder, "14.0", true},
        {"finder.rename\nfinder.resize\n", "finder.resize", 1, finder, "14.0", true},
        {"finder.resize\n", "finder.rename", 1, finder, "14.0", false},
        {"Finder.resize", "finder.resize", 1, finder, "14.0", false},
        {"finder.resize\r\n", "finder.resize", 1, finder, "14.0", false},              // the CR stays on the line
        {"x\r\nfinder.resize", "finder.resize", 1, finder, "14.0", false},             // CR LF does not split
        {"finder.resize\r\nfinder.rename\r\n", "finder.rename", 1, finder, "14.0", false},
        // Skill entries: fields are not trimmed, and empty fields are dropped.
        {"skill:finder.resize", "finder.resize", 1, finder, "14.0", true},
        {"skill::finder.resize:", "finder.resize", 1, finder, "14.0", true},
        {"skill: finder.resize", "finder.resize", 1, finder, "14.0", false},
        {"Skill:finder.resize", "finder.resize", 1, finder, "14.0", false},
        {"skill:finder.resize:extra", "finder.resize", 1, finder, "14.0", false},      // three fields: no entry
        // Adapter entries: a positive version equal to the entry's, the fragment found in any case.
        {"adapter:photoshop:3", "photoshop.edit", 3, ps, "25.0", true},
        {"adapter:photoshop:3", "anything.atAll", 3, ps, "25.0", true},
        {"adapter:InDesign:3", "indesign.bold", 3, "com.adobe.InDesign", "19.0", true},
        {"adapter:photoshop:+3", "photoshop.edit", 3, ps, "25.0", true},
        {"adapter:photoshop:03", "photoshop.edit", 3, ps, "25.0", true},
        {"adapter:photoshop:3", "photoshop.edit", 2, ps, "25.0", false},
        {"adapter:photoshop:3", "photoshop.edit", 3, finder, "25.0", false},
        {"adapter:photoshop:0", "photoshop.edit", 0, ps, "25.0", false},                // only versions from 1
        {"adapter:photoshop:-2", "photoshop.edit", -2, ps, "25.0", false},
        {"adapter:photoshop:three", "photoshop.edit", 3, ps, "25.0", false},
        {"adapter:photoshop: 3", "photoshop.edit", 3, ps, "25.0", false},
        {"adapter:photoshop:3.0", "photoshop.edit", 3, ps, "25.0", false},
        {"adapter:photoshop:99999999999999999999", "photoshop.edit", 3, ps, "25.0", false},
        {"adapter:photoshop:9223372036854775807", "photoshop.edit", INT64_MAX, ps, "25.0", true},
        // Combo entries: application, version text and skill all exact.
        {"combo:com.apple.finder:14.0:finder.resize", "finder.resize", 1, finder, "14.0", true},
        {"combo:com.apple.finder:14.0:finder.resize", "finder.resize", 1, finder, "14.0.1", false},
        {"combo:com.apple.finder:14.0:finder.resize", "finder.rename", 1, finder, "14.0", false},
        {"combo:com.apple.Finder:14.0:finder.resize", "finder.resize", 1, finder, "14.0", false},
        {"combo:com.apple.finder:14.0:finder.resize", "finder.resize", 1, finder, "14", false},
        // Shapes that fit no entry.
        {"block:finder.resize", "finder.resize", 1, finder, "14.0", false},
        {"combo:com.apple.finder:finder.resize", "finder.resize", 1, finder, "14.0", false},
        {"a:b:c:d:e", "finder.resize", 1, finder, "14.0", false},
        {"nonsense\nskill:finder.resize", "finder.resize", 1, finder, "14.0", true},  // later lines still count
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << testing::PrintToString(c.body) << " / " << c.skill << " v" << c.adapterVersion
                                        << " " << c.bundle << " " << c.appVersion);
        EXPECT_EQ(ReleaseFlags::blocked(c.body, c.skill, c.adapterVersion, c.bundle, c.appVersion), c.blocked);
    }
}

}  // namespace
}  // namespace kestrune
