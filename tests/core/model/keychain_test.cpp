/*
 * Checks saving, loading and deleting of secrets by account name. Most tests hand Keychain a fake
 * item store whose contents and refusals they set or read directly, so what was stored can be
 * checked apart from what load reports. The last test uses the file-backed store on a temporary
 * folder to see how a real failure is worded.
 */
#include "core/model/keychain.h"

#include <gtest/gtest.h>

#include "fakes/fake_keychain_items.h"
#include "fakes/temp_data_home.h"
#include "platform/files.h"
#include "platform/kestrune_error.h"
#include "platform/keychain_items.h"

namespace kestrune {
namespace {

TEST(KeychainTest, SavesLoadsAndDeletesUnderTheAssistantsService) {
    FakeKeychainItems items;
    EXPECT_FALSE(Keychain::load(items, "chatgpt"));
    Keychain::save(items, "chatgpt", "token-1");
    EXPECT_EQ(Keychain::load(items, "chatgpt"), "token-1");
    // The fake's key is service then account. Looking there pins the service name, which a save
    // followed by a load could not show.
    EXPECT_EQ(items.items.count({"app.kestrune.mac", "chatgpt"}), 1u);
    Keychain::save(items, "chatgpt", "token-2");
    EXPECT_EQ(Keychain::load(items, "chatgpt"), "token-2");
    Keychain::remove(items, "chatgpt");
    // The second removal finds nothing to delete and must still return without throwing.
    Keychain::remove(items, "chatgpt");
    EXPECT_FALSE(Keychain::load(items, "chatgpt"));
}

TEST(KeychainTest, EmptyOrNonTextDataLoadsAsNothing) {
    FakeKeychainItems items;
    Keychain::save(items, "empty", "");
    EXPECT_FALSE(Keychain::load(items, "empty"));
    // The byte 0xFF never occurs in valid UTF-8, so this item exists but cannot be read as text.
    items.items[{"app.kestrune.mac", "binary"}] = "\xff\xfe";
    EXPECT_FALSE(Keychain::load(items, "binary"));
    // The same account name under another service must not be found.
    items.items[{"other.service", "chatgpt"}] = "foreign";
    EXPECT_FALSE(Keychain::load(items, "chatgpt"));
}

TEST(KeychainTest, RefusedSaveThrowsTheStatusAndKeepsTheOldSecret) {
    FakeKeychainItems items;
    Keychain::save(items, "chatgpt", "old");
    for (const int status : {-25299, KeychainItems::diskFull}) {
        items.refusal = status;
        try {
            Keychain::save(items, "chatgpt", "new");
            // Reached only when save returns normally; without it a save that never throws would
            // skip the sentence check and pass.
            ADD_FAILURE() << "saved despite the refusal";
        } catch (const KestruneError& error) {
            EXPECT_EQ(error.sentence(), "Couldn't save the sign-in (" + std::to_string(status) + ").");
        }
        EXPECT_EQ(Keychain::load(items, "chatgpt"), "old");
    }
}

// The user reads the Keychain's status number, whatever failed underneath.
TEST(KeychainTest, RefusedSaveOfTheRealStoreNamesTheKeychainsStatus) {
    TempDataHome home;
    // A plain file takes the path the store needs as a folder, so the save fails in the file
    // system.
    Files::writeAtomically(home.root() / "blocked", "a file where the store's folder belongs");
    FileKeychainItems items(home.root() / "blocked");
    try {
        Keychain::save(items, "chatgpt", "token");
        ADD_FAILURE() << "saved despite the refusal";
    } catch (const KestruneError& error) {
        EXPECT_EQ(error.sentence(), "Couldn't save the sign-in (-36).");
    }
}

}  // namespace
}  // namespace kestrune
