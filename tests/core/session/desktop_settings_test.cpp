#include "core/session/desktop_settings.h"

#include "core/client/chatgpt_oauth.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(DesktopSettingsTest, TakesEverySettingFromOneSnapshot) {
    const auto settings = DesktopSettings::from({
        {"KESTRUNE_DEV_OPEN", "1"},
        {"KESTRUNE_REMOTE_KEY", " a key of sixteen bytes "},  // as it stands: the switches' tag is checked with it
        {"KESTRUNE_EXTENSION_ORIGIN", "chrome-extension://abc"},
        {"KESTRUNE_CHATGPT_SIGNIN_URL", "http://127.0.0.1:5001/"},
        {"HOME", "/home/u"},
        {"LANG", "de_DE.UTF-8"},
    });
    EXPECT_EQ(settings, (DesktopSettings{true, " a key of sixteen bytes ", "chrome-extension://abc", "http://127.0.0.1:5001",
                                         "/home/u/.local/share/Kestrune", "de_DE"}));
    // Only the exact text "1" opens the local account; nothing set reads as empty, the sign-in
    // service is the build's, the data folder is under the current folder and counts are English.
    EXPECT_EQ(DesktopSettings::from({{"KESTRUNE_DEV_OPEN", "true"}}),
              (DesktopSettings{false, "", "", ChatGPTOAuth::issuer({}), std::filesystem::current_path() / ".local/share/Kestrune",
                               std::nullopt}));
}

}  // namespace
}  // namespace kestrune
