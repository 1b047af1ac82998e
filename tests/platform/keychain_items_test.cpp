/*
 * Exercises FileKeychainItems against a real folder, where items are kept in items.json under a
 * service and then an account. Several store objects, threads and processes share that one file,
 * so a change must build on what is on disk at that moment and not on an earlier copy. Changes
 * report a status, with 0 for success, while a lookup that finds nothing usable answers empty. The
 * tests also inspect the folder itself for permissions, files set aside and leftovers.
 */
#include "platform/keychain_items.h"

#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fakes/file_faults.h"
#include "fakes/forked_processes.h"
#include "fakes/temp_data_home.h"
#include "platform/data_paths.h"
#include "platform/files.h"

namespace kestrune {
namespace {

// Masks with perms::all, so bits such as set-group-ID don't disturb the comparison with the
// expected permissions.
std::filesystem::perms modeOf(const std::filesystem::path& path) {
    return std::filesystem::status(path).permissions() & std::filesystem::perms::all;
}

TEST(FileKeychainItemsTest, RoundTripsItemsPerServiceAndAccountInAnOwnerOnlyStore) {
    TempDataHome home;
    const auto folder = FileKeychainItems::standardFolder(home.assistantFolder());
    EXPECT_EQ(folder, home.assistantFolder() / "keychain");
    // With HOME as the sole variable given, the data folder falls under .local/share in that home.
    EXPECT_EQ(FileKeychainItems::standardFolder(DataPaths::assistantFolder({{"HOME", "/home/u"}})),
              "/home/u/.local/share/Kestrune/keychain");
    FileKeychainItems items(folder);

    EXPECT_FALSE(items.find("app.kestrune.mac", "kestruneInstallKey"));
    ASSERT_EQ(items.replace("app.kestrune.mac", "kestruneInstallKey", "first"), 0);
    // The length is given because the value starts with a zero byte: built from the literal alone,
    // the string would end there and be empty. The eight bytes are the two control bytes, a space
    // and "bytes".
    ASSERT_EQ(items.replace("app.kestrune.mac", "chatgpt", std::string("\x00\x01 bytes", 8)), 0);
    ASSERT_EQ(items.replace("another.service", "kestruneInstallKey", "other"), 0);
    // The same service and account as the first item, so this overwrites "first" and leaves the
    // other two items alone.
    ASSERT_EQ(items.replace("app.kestrune.mac", "kestruneInstallKey", "second"), 0);

    // A second object over the same folder has to get the values from disk, not from the memory of
    // the one that wrote them.
    FileKeychainItems again(folder);
    EXPECT_EQ(again.find("app.kestrune.mac", "kestruneInstallKey"), "second");
    EXPECT_EQ(again.find("app.kestrune.mac", "chatgpt"), std::string("\x00\x01 bytes", 8));
    EXPECT_EQ(again.find("another.service", "kestruneInstallKey"), "other");

    again.remove("app.kestrune.mac", "kestruneInstallKey");
    // Removing an account that was not stored must leave the other items untouched.
    again.remove("app.kestrune.mac", "never-stored");
    // The older object has to notice a removal made through the newer one.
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
    const auto folder = FileKeychainItems::standardFolder(home.assistantFolder());
    Files::ensureFolder(folder);
    // Opens an existing folder to everybody, so the replace below has to tighten it rather than
    // rely on the mode given at creation.
    std::filesystem::permissions(folder, std::filesystem::perms::all);
    FileKeychainItems items(folder);
    ASSERT_EQ(items.replace("app.kestrune.mac", "a", "secret"), 0);
    EXPECT_EQ(modeOf(folder), Files::ownerOnlyFolder);
}

TEST(FileKeychainItemsTest, UnreadableStoreIsKeptAsideOwnerOnly) {
    TempDataHome home;
    const auto folder = FileKeychainItems::standardFolder(home.assistantFolder());
    Files::ensureFolder(folder, Files::ownerOnlyFolder);
    Files::writeAtomically(folder / "items.json", "not json", Files::ownerOnlyFile);
    FileKeychainItems items(folder);

    // Damaged content reads as no item. The file is set aside by the change that follows, which
    // then starts a new table.
    EXPECT_FALSE(items.find("app.kestrune.mac", "a"));
    ASSERT_EQ(items.replace("app.kestrune.mac", "a", "secret"), 0);
    EXPECT_EQ(items.find("app.kestrune.mac", "a"), "secret");
    int aside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        // Skips the new items.json and anything else in the folder, leaving the damaged copy to be
        // counted and checked for its mode.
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

TEST(FileKeychainItemsTest, AStoreThatCannotBeReadNowFailsTheChangeAndStaysAsItIs) {
    TempDataHome home;
    const auto folder = FileKeychainItems::standardFolder(home.assistantFolder());
    FileKeychainItems items(folder);
    ASSERT_EQ(items.replace("app.kestrune.mac", "chatgpt.plan", "signed in"), 0);
    // Taken before the failures, so that after them the file can be compared byte for byte.
    const auto stored = Files::read(folder / "items.json");
    for (const auto& failure : passingFailures("items.json")) {
        SCOPED_TRACE(failure.label);
        // The failure is in force just while this callback runs. The checks after it read the
        // folder normally and see what the refused change left behind.
        failure.under([&] { EXPECT_EQ(items.replace("app.kestrune.mac", "kestruneInstallKey", "key"), KeychainItems::ioFailure); });
        EXPECT_EQ(Files::read(folder / "items.json"), stored);  // nothing moved aside, nothing replaced
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 2);  // the items and their lock
        EXPECT_EQ(items.find("app.kestrune.mac", "chatgpt.plan"), "signed in");
    }
    // The same object works again once the failures have passed, and the earlier item is still
    // there beside the new one.
    ASSERT_EQ(items.replace("app.kestrune.mac", "kestruneInstallKey", "key"), 0);
    EXPECT_EQ(items.find("app.kestrune.mac", "chatgpt.plan"), "signed in");
}

TEST(FileKeychainItemsTest, StoresOverOneFolderLoseNoneOfEachOthersItems) {
    TempDataHome home;
    const auto folder = FileKeychainItems::standardFolder(home.assistantFolder());
    // Two objects in one process, as two parts of the desktop side would hold them.
    FileKeychainItems first(folder), second(folder);
    std::vector<std::thread> threads;
    for (auto* items : {&first, &second})
        threads.emplace_back([items] {
            // The object's address in the account name keeps the two threads' keys apart. Two
            // times 200 distinct keys must give 400 entries, so a change overwritten by the other
            // thread shows up as a lower count.
            for (int i = 0; i < 200; ++i)
                EXPECT_EQ(items->replace("app.kestrune.mac", std::to_string(reinterpret_cast<std::uintptr_t>(items)) + "-" + std::to_string(i), "x"), 0);
        });
    for (auto& thread : threads) thread.join();
    // And two processes.
    ASSERT_TRUE(inProcesses(2, [&](int process) {
        FileKeychainItems items(folder);
        // Throws instead of using an expectation, since a failure recorded inside a child process
        // would not reach the parent's test result.
        for (int i = 0; i < 100; ++i)
            if (items.replace("other.service", std::to_string(process) + "-" + std::to_string(i), "y") != 0) throw std::runtime_error("refused");
    }));
    // Parses the file itself rather than asking a store, which also shows that the concurrent
    // writes left one whole JSON value.
    const auto table = nlohmann::json::parse(*Files::read(folder / "items.json"));
    EXPECT_EQ(table["app.kestrune.mac"].size(), 400u);
    EXPECT_EQ(table["other.service"].size(), 200u);
}

}  // namespace
}  // namespace kestrune
