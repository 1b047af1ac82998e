#include "platform/keychain_items.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "fakes/temp_data_home.h"
#include "platform/files.h"

namespace kestrune {
namespace {

std::filesystem::perms modeOf(const std::filesystem::path& path) {
    return std::filesystem::status(path).permissions() & std::filesystem::perms::all;
}

TEST(FileKeychainItemsTest, RoundTripsItemsPerServiceAndAccountInAnOwnerOnlyStore) {
    TempDataHome home;
    const auto folder = FileKeychainItems::standardFolder();
    EXPECT_EQ(folder, home.assistantFolder() / "keychain");
    FileKeychainItems items(folder);

    EXPECT_FALSE(items.find("app.kestrune.mac", "kestruneInstallKey"));
    ASSERT_EQ(items.replace("app.kestrune.mac", "kestruneInstallKey", "first"), 0);
    ASSERT_EQ(items.replace("app.kestrune.mac", "chatgpt", std::string("\x00\x01 bytes", 8)), 0);
    ASSERT_EQ(items.replace("another.service", "kestruneInstallKey", "other"), 0);
    ASSERT_EQ(items.replace("app.kestrune.mac", "kestruneInstallKey", "second"), 0);

    FileKeychainItems again(folder);
    EXPECT_EQ(again.find("app.kestrune.mac", "kestruneInstallKey"), "second");
    EXPECT_EQ(again.find("app.kestrune.mac", "chatgpt"), std::string("\x00\x01 bytes", 8));
    EXPECT_EQ(again.find("another.service", "kestruneInstallKey"), "other");

    again.remove("app.kestrune.mac", "kestruneInstallKey");
    again.remove("app.kestrune.mac", "never-stored");
    EXPECT_FALSE(items.find("app.kestrune.mac", "kestruneInstallKey"));
    EXPECT_EQ(items.find("another.service", "kestruneInstallKey"), "other");

    EXPECT_EQ(modeOf(folder), Files::ownerOnlyFolder);
    EXPECT_EQ(modeOf(folder / "items.json"), Files::ownerOnlyFile);
    // The secrets are never written in the clear.
    const auto stored = Files::read(folder / "items.json");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->find("second"), std::string::npos);
}

TEST(FileKeychainItemsTest, TightensAFolderThatOthersCouldEnter) {
    TempDataHome home;
    const auto folder = FileKeychainItems::standardFolder();
    Files::ensureFolder(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::all);
    FileKeychainItems items(folder);
    ASSERT_EQ(items.replace("app.kestrune.mac", "a", "secret"), 0);
    EXPECT_EQ(modeOf(folder), Files::ownerOnlyFolder);
}

TEST(FileKeychainItemsTest, UnreadableStoreIsKeptAsideOwnerOnly) {
    TempDataHome home;
    const auto folder = FileKeychainItems::standardFolder();
    Files::ensureFolder(folder, Files::ownerOnlyFolder);
    Files::writeAtomically(folder / "items.json", "not json", Files::ownerOnlyFile);
    FileKeychainItems items(folder);

    EXPECT_FALSE(items.find("app.kestrune.mac", "a"));
    ASSERT_EQ(items.replace("app.kestrune.mac", "a", "secret"), 0);
    EXPECT_EQ(items.find("app.kestrune.mac", "a"), "secret");
    int aside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.path().filename().string().starts_with("items.json.unreadable-")) continue;
        ++aside;
        EXPECT_EQ(modeOf(entry.path()), Files::ownerOnlyFile);
    }
    EXPECT_EQ(aside, 1);
}

TEST(FileKeychainItemsTest, FailedWriteAnswersAStatusAndKeepsNothingHalfDone) {
    TempDataHome home;
    // A plain file where the folder should be: nothing can be written beneath it.
    const auto folder = home.root() / "blocked";
    Files::writeAtomically(folder, "x");
    FileKeychainItems items(folder);
    // The Keychain's status number, never the system's own error number (here ENOTDIR).
    EXPECT_EQ(items.replace("app.kestrune.mac", "a", "secret"), KeychainItems::ioFailure);
    EXPECT_FALSE(items.find("app.kestrune.mac", "a"));
}

}  // namespace
}  // namespace kestrune
