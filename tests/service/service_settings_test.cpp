/*
 * Checks how a map of environment variables becomes the service's port, address, keys, provider
 * URLs and data folder. The tests pass the map in rather than change the process environment, once
 * nearly full and once empty, and the KESTRUNE_..._BASE_URL macros supply the URLs expected by
 * default.
 */
#include "service/service_settings.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(ServiceSettingsTest, TakesEverySettingFromOneSnapshot) {
    const auto settings = ServiceSettings::from({
        {"PORT", "8080"},
        {"KESTRUNE_ADMIN", " board key "},
        {"GEMINI_API_KEY", "AIza-key"},
        {"OPENAI_API_KEY", "sk-key"},
        {"ANTHROPIC_API_KEY", ""},
        {"KESTRUNE_GEMINI_URL", "http://127.0.0.1:5001//"},  // a relay in front of the API, its slashes dropped
        {"KESTRUNE_OPENAI_URL", ""},                         // empty: the build's own
        {"KESTRUNE_CHATGPT_URL", "http://127.0.0.1:5002"},
        {"KESTRUNE_DEV_OPEN", "1"},
        {"XDG_DATA_HOME", "/srv/data"},
        {"HOME", "/home/kestrune"},
    });
    EXPECT_EQ(settings.port, 8080);
    // No variable names the address. With this map the service listens on every interface, with an
    // empty one on the loopback address alone.
    EXPECT_EQ(settings.address, "0.0.0.0");
    EXPECT_EQ(settings.adminKey, " board key ");  // as it stands: the header's value is compared with it
    EXPECT_TRUE(settings.localOpen);
    EXPECT_EQ(settings.gemini, (ServiceSettings::Provider{"AIza-key", "http://127.0.0.1:5001"}));
    EXPECT_EQ(settings.openAI, (ServiceSettings::Provider{"sk-key", KESTRUNE_OPENAI_BASE_URL}));
    // A key that is present but empty reads the same as an absent one.
    EXPECT_EQ(settings.anthropic, (ServiceSettings::Provider{"", KESTRUNE_ANTHROPIC_BASE_URL}));
    // Key and URL are settled separately: a relay URL is kept even though no key goes with it.
    EXPECT_EQ(settings.chatGPT, (ServiceSettings::Provider{"", "http://127.0.0.1:5002"}));
    // An absolute XDG_DATA_HOME wins over HOME, and the service adds its own folder name to it.
    EXPECT_EQ(settings.folder, std::filesystem::path("/srv/data/KestruneCloud"));
    // A data home that is not absolute gives way to the home's.
    EXPECT_EQ(ServiceSettings::from({{"XDG_DATA_HOME", "data"}, {"HOME", "/home/kestrune"}}).folder,
              std::filesystem::path("/home/kestrune/.local/share/KestruneCloud"));
}

TEST(ServiceSettingsTest, AnEmptyEnvironmentListensAtHomeWithoutKeys) {
    const auto settings = ServiceSettings::from({});
    // The port used when PORT is absent.
    EXPECT_EQ(settings.port, 47640);
    EXPECT_EQ(settings.address, "127.0.0.1");
    EXPECT_EQ(settings.adminKey, "");
    EXPECT_FALSE(settings.localOpen);
    EXPECT_EQ(settings.gemini, (ServiceSettings::Provider{"", KESTRUNE_GEMINI_BASE_URL}));
    EXPECT_EQ(settings.openAI, (ServiceSettings::Provider{"", KESTRUNE_OPENAI_BASE_URL}));
    EXPECT_EQ(settings.anthropic, (ServiceSettings::Provider{"", KESTRUNE_ANTHROPIC_BASE_URL}));
    EXPECT_EQ(settings.chatGPT, (ServiceSettings::Provider{"", KESTRUNE_CHATGPT_BASE_URL}));
}

}  // namespace
}  // namespace kestrune
