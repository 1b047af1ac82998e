#include "core/session/desktop_settings.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(DesktopSettingsTest, TakesEverySettingFromOneSnapshot) {
    const auto settings = DesktopSettings::from({
        {"KESTRUNE_DEV_OPEN", "1"},
        {"KESTRUNE_REMOTE_KEY", " a key of sixteen bytes "},  // as it stands: the switches' tag is checked with it
        {"KESTRUNE_EXTENSION_ORIGIN", "chrome-extension://abc"},
        {"HOME", "/home/u"},
    });
    EXPECT_EQ(settings, (DesktopSettings{true, " a key of sixteen bytes ", "chrome-extension://abc"}));
    // Only the exact text "1" opens the local account; nothing set reads as empty.
    EXPECT_EQ(DesktopSettings::from({{"KESTRUNE_DEV_OPEN", "true"}}), (DesktopSettings{false, "", ""}));
}

}  // namespace
}  // namespace kestrune
