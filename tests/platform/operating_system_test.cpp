#include "platform/operating_system.h"

#include <gtest/gtest.h>

#include "platform/regex.h"

namespace kestrune {
namespace {

TEST(OperatingSystemTest, ReadsTheLeadingNumbersOfARelease) {
    struct Case { std::string_view release, version; };
    const Case cases[] = {
        {"6.1.0-18-amd64", "6.1.0"},
        {"5.15", "5.15.0"},          // a missing patch number is 0
        {"6", "6.0.0"},
        {"6.1.0.7", "6.1.0"},        // only three numbers
        {"6..1", "6.0.0"},           // a dot without a number ends the version
        {"6.1-rc2", "6.1.0"},
        {"007.02.3", "7.2.3"},       // numbers are written in decimal
        {"", "0.0.0"},
        {"generic", "0.0.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.release);
        EXPECT_EQ(SystemOperatingSystem::versionOf(c.release), c.version);
    }
}

TEST(OperatingSystemTest, TheRunningSystemHasThreeNumbers) {
    SystemOperatingSystem system;
    EXPECT_TRUE(Regex("[0-9]+\\.[0-9]+\\.[0-9]+").matchesWhole(system.version())) << system.version();
}

}  // namespace
}  // namespace kestrune
