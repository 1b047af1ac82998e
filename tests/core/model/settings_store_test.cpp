/*
 * Exercises typed settings kept over a key-value defaults store, which a fake stands in for so
 * that tests can plant and inspect raw values. Each getter reads the defaults again and falls back
 * to a default when the value is absent, mistyped or unknown. Setters write through at once, and a
 * value whose write is refused is held in the store object instead, taking precedence until a
 * later write of it succeeds. Vendor, model and the ChatGPT preference depend on each other, so
 * several tests follow them together.
 */
#include "core/model/settings_store.h"

#include <gtest/gtest.h>

#include "fakes/fake_user_defaults.h"
#include "platform/text.h"

namespace kestrune {
namespace {

TEST(SettingsStoreTest, EmptyDefaultsGiveTheTableDefaults) {
    FakeUserDefaults defaults;
    const SettingsStore settings(defaults);
    EXPECT_EQ(settings.vendor(), ModelVendor::gemini);
    EXPECT_EQ(settings.model(), "gemini-3.5-flash");
    EXPECT_EQ(settings.engineTitle(), "Gemini 3.5 Flash");
    EXPECT_EQ(settings.permission(), PermissionMode::agent);
    EXPECT_TRUE(settings.automaticCheckpoints());
    EXPECT_TRUE(settings.alwaysOnTop());
    EXPECT_TRUE(settings.keepTaskHistory());
    // The flags that default to off are checked as one group; a failure here does not say which
    // flag it was.
    for (const bool off : {settings.preferChatGPT(), settings.launchAtLogin(), settings.showInDock(), settings.sharePatterns(),
                           settings.localOnly(), settings.developerMode(), settings.shareDiagnostics()})
        EXPECT_FALSE(off);
    EXPECT_EQ(settings.seenBuild(), 0);
    EXPECT_EQ(settings.seenRelease(), "");
    EXPECT_EQ(settings.updateSnoozeUntil(), 0);
    // The first three bytes are the UTF-8 form of U+2318, the Command key sign, followed by a
    // slash.
    EXPECT_EQ(SettingsStore::shortcut, "\xE2\x8C\x98/");
    EXPECT_TRUE(defaults.values.empty());  // reading writes nothing
}

TEST(SettingsStoreTest, MistypedOrUnknownStoredValuesReadAsDefaults) {
    FakeUserDefaults defaults;
    // Each entry is wrong in its own way: "OpenAI" differs from the raw value "openAI" only in
    // case, "false" and "57" are strings where a boolean and a number belong, and the empty model
    // counts as not set.
    defaults.values = {{"vendor", "OpenAI"},   {"permission", "always"}, {"alwaysOnTop", "false"},
                       {"seenBuild", "57"},    {"kestruneSeenRelease", 3}, {"updateSnoozeUntil", "soon"},
                       {"model", ""},          {"localOnly", 1}};
    const SettingsStore settings(defaults);
    EXPECT_EQ(settings.vendor(), ModelVendor::gemini);
    EXPECT_EQ(settings.permission(), PermissionMode::agent);
    // The stored text "false" is not converted, so the default of true stands.
    EXPECT_TRUE(settings.alwaysOnTop());
    // Likewise the number 1 is not taken for true.
    EXPECT_FALSE(settings.localOnly());
    EXPECT_EQ(settings.seenBuild(), 0);
    EXPECT_EQ(settings.seenRelease(), "");
    EXPECT_EQ(settings.updateSnoozeUntil(), 0);
    EXPECT_EQ(settings.model(), "gemini-3.5-flash");
}

TEST(SettingsStoreTest, WritesEachPropertyUnderItsKeyInItsType) {
    FakeUserDefaults defaults;
    SettingsStore settings(defaults);
    settings.setVendor(ModelVendor::openAI);
    settings.setPermission(PermissionMode::autoSafe);
    settings.setAlwaysOnTop(false);
    settings.setAutomaticCheckpoints(false);
    settings.setKeepTaskHistory(false);
    settings.setDeveloperMode(true);
    settings.setSeenBuild(57);
    settings.setSeenRelease("1.4.2");
    settings.setUpdateSnoozeUntil(86400.5);
    // These look at the raw keys and JSON types. Changing a key or a type would make values
    // already stored read as defaults.
    EXPECT_EQ(defaults.values.at("vendor"), "openAI");
    EXPECT_EQ(defaults.values.at("permission"), "autoSafe");
    EXPECT_EQ(defaults.values.at("alwaysOnTop"), false);
    // This key differs from the property's name, unlike the others checked here.
    EXPECT_EQ(defaults.values.at("kestruneSeenRelease"), "1.4.2");
    EXPECT_EQ(defaults.values.at("seenBuild"), 57);

    // A second store over the same defaults sees every value: nothing is cached.
    const SettingsStore other(defaults);
    EXPECT_EQ(other.vendor(), ModelVendor::openAI);
    // No model was ever stored, so the answer is the default belonging to the stored vendor,
    // openAI, not the Gemini one.
    EXPECT_EQ(other.model(), "gpt-4.1-mini");
    EXPECT_EQ(other.permission(), PermissionMode::autoSafe);
    EXPECT_FALSE(other.alwaysOnTop());
    EXPECT_FALSE(other.automaticCheckpoints());
    EXPECT_FALSE(other.keepTaskHistory());
    EXPECT_TRUE(other.developerMode());
    EXPECT_EQ(other.seenBuild(), 57);
    EXPECT_EQ(other.seenRelease(), "1.4.2");
    EXPECT_EQ(other.updateSnoozeUntil(), 86400.5);
}

TEST(SettingsStoreTest, SelectingEnginesStoresVendorModelAndPreference) {
    FakeUserDefaults defaults;
    SettingsStore settings(defaults);
    // Selecting by title writes three keys together: vendor, model and preferChatGPT.
    settings.select("GPT-4o");
    EXPECT_EQ(defaults.values.at("vendor"), "openAI");
    EXPECT_EQ(defaults.values.at("model"), "gpt-4o");
    EXPECT_EQ(defaults.values.at("preferChatGPT"), false);
    EXPECT_EQ(settings.engineTitle(), "GPT-4o");

    settings.select("ChatGPT");
    EXPECT_EQ(defaults.values.at("vendor"), "chatgpt");
    EXPECT_EQ(defaults.values.at("preferChatGPT"), true);
    // Selecting ChatGPT leaves "model" alone. ChatGPT's own model lives under "chatgptModel", so
    // the earlier choice for the other vendors survives.
    EXPECT_EQ(defaults.values.at("model"), "gpt-4o");
    // Nothing is stored under "chatgptModel" yet, so this is the default for that vendor.
    EXPECT_EQ(settings.model(), "gpt-6.1-sol");
    EXPECT_EQ(settings.engineTitle(), "ChatGPT");
    // With ChatGPT as the vendor, setModel writes to "chatgptModel"; the next checks show "model"
    // untouched.
    settings.setModel("gpt-6.1-mini");
    EXPECT_EQ(defaults.values.at("chatgptModel"), "gpt-6.1-mini");
    EXPECT_EQ(defaults.values.at("model"), "gpt-4o");
    EXPECT_EQ(settings.model(), "gpt-6.1-mini");

    // A copy of the whole map, so that a write to any key by an unknown title would show.
    const auto before = defaults.values;
    settings.select("gpt-4o");  // titles match exactly
    settings.select("Gemini");
    EXPECT_EQ(defaults.values, before);
}

TEST(SettingsStoreTest, StoredModelFollowsAChangeOfVendorAlone) {
    FakeUserDefaults defaults;
    SettingsStore settings(defaults);
    settings.select("Claude Haiku 4.5");
    settings.setVendor(ModelVendor::openAI);
    // The stored identifier is returned as it is, even though it belongs to the previous vendor;
    // only the title is matched against the new vendor's rows.
    EXPECT_EQ(settings.model(), "claude-haiku-4-5");
    EXPECT_EQ(settings.engineTitle(), "GPT-4o");  // the vendor's first row when the model is not its own
}

TEST(SettingsStoreTest, HostIdentifierIsKeptOnlyInAKnownForm) {
    FakeUserDefaults defaults;
    SettingsStore settings(defaults);
    defaults.values["chatgptHostID"] = "did:key:z6Mk";
    EXPECT_EQ(settings.chatgptHostID(), "did:key:z6Mk");
    defaults.values["chatgptHostID"] = "urn:ietf:params:oauth:jwk-thumbprint:sha-256:abc";
    EXPECT_EQ(settings.chatgptHostID(), "urn:ietf:params:oauth:jwk-thumbprint:sha-256:abc");

    // Text in an unknown form, empty text and a number are each replaced by a new identifier.
    for (const nlohmann::json& odd : {nlohmann::json("host-1"), nlohmann::json(""), nlohmann::json(7)}) {
        defaults.values["chatgptHostID"] = odd;
        const auto made = settings.chatgptHostID();
        EXPECT_TRUE(made.starts_with("urn:uuid:"));
        // The prefix "urn:uuid:" has 9 characters and a UUID in text form has 36, so 45 in all.
        EXPECT_EQ(made.size(), 9u + 36u);
        EXPECT_EQ(made, Text::lower(made));
        // The getter writes what it makes back to the defaults. Without that, each read would give
        // a different identifier.
        EXPECT_EQ(defaults.values.at("chatgptHostID"), made);
        EXPECT_EQ(settings.chatgptHostID(), made);
    }
    // A missing key is treated like a malformed one.
    defaults.values.erase("chatgptHostID");
    EXPECT_TRUE(settings.chatgptHostID().starts_with("urn:uuid:"));
}

// Settings never fail: with the defaults refusing every write (a full disk), each value set still
// counts for this process, and each refusal is one line on standard error.
TEST(SettingsStoreTest, AValueThatCannotBeSavedHoldsForTheProcess) {
    FakeUserDefaults defaults;
    SettingsStore settings(defaults);
    defaults.refuseWrites = true;
    // Capturing starts before the first refused write and ends after the last, so the count of
    // printed lines below is exact.
    testing::internal::CaptureStderr();
    settings.setPermission(PermissionMode::askAlways);
    settings.setAutomaticCheckpoints(false);
    settings.select("GPT-4o");  // vendor, preference and model: three writes
    // This read is a write as well, because no identifier is stored yet and the new one must be
    // saved.
    const auto host = settings.chatgptHostID();
    const auto printed = testing::internal::GetCapturedStderr();

    // Nothing reached the defaults, so the values read below can only be the ones the store holds
    // itself.
    EXPECT_TRUE(defaults.values.empty());
    EXPECT_EQ(settings.permission(), PermissionMode::askAlways);
    EXPECT_FALSE(settings.automaticCheckpoints());
    EXPECT_EQ(settings.vendor(), ModelVendor::openAI);
    EXPECT_EQ(settings.model(), "gpt-4o");
    EXPECT_EQ(settings.engineTitle(), "GPT-4o");
    EXPECT_TRUE(host.starts_with("urn:uuid:"));
    EXPECT_EQ(settings.chatgptHostID(), host);  // the same identifier on every read
    std::string expected;
    // Six refused writes: one for the permission, one for checkpoints, three for the selection and
    // one for the host identifier.
    for (int line = 0; line < 6; ++line) expected += "Kestrune couldn't save defaults.json: No space left on device.\n";
    EXPECT_EQ(printed, expected);

    // Once the defaults take writes again, a value set is stored and no longer held.
    defaults.refuseWrites = false;
    // The successful write must also drop the held askAlways, or it would go on hiding what the
    // defaults contain.
    settings.setPermission(PermissionMode::autoSafe);
    EXPECT_EQ(defaults.values.at("permission"), "autoSafe");
    defaults.values["permission"] = "agent";  // as another store over the same defaults would write
    EXPECT_EQ(settings.permission(), PermissionMode::agent);
    // Accepting writes again does not by itself save the held values; the default would be true
    // here.
    EXPECT_FALSE(settings.automaticCheckpoints());  // still held: never saved
}

}  // namespace
}  // namespace kestrune
