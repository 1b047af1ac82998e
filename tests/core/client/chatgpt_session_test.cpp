/*
 * Checks how a sign-in is stored, judged and disconnected. A session becomes JSON text under one
 * keychain item, and the tests read or overwrite that text in a fake keychain to see both
 * directions. load() gives nothing for text that is not a whole record, while save() throws a
 * sentence and leaves the old item in place. One test goes through the file-backed keychain
 * instead, in a temporary data folder.
 */
#include "core/client/chatgpt_session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/client/chatgpt_account.h"
#include "core/client/chatgpt_session_fixture.h"
#include "core/model/keychain.h"
#include "fakes/failure_sentence.h"
#include "fakes/fake_keychain_items.h"
#include "fakes/temp_data_home.h"

namespace kestrune {
namespace {

// The store's own key. It must match the one ChatGPTStore uses, or the tests would plant and read
// text that the store never sees.
const std::pair<std::string, std::string> item{"app.kestrune.mac", "chatgpt.plan"};

class ChatGPTStoreTest : public testing::Test {
protected:
    // Declared before the store, which is built from it: members are initialised in this order.
    FakeKeychainItems items_;
    ChatGPTStore store_ = ChatGPTStore::keychain(items_);
};

TEST_F(ChatGPTStoreTest, SavesTheNineKeysAndLoadsThemBack) {
    store_.save(connectedSession());
    const auto stored = nlohmann::json::parse(items_.items.at(item));
    // A member added to the session's record changes this count.
    EXPECT_EQ(stored.size(), 9u);
    // Half a second is exact in a double, so plain equality holds after the trip through text.
    EXPECT_EQ(stored["expiresAt"], 1'700'003'600.5);
    EXPECT_EQ(stored["scopes"], nlohmann::json({"openid", "chatgpt.tokens.use.direct"}));
    EXPECT_EQ(store_.load(), connectedSession());
    EXPECT_EQ(ChatGPTAccount::load(store_), connectedSession());

    // Key order and spacing are the writer's business; an integral expiry reads as a number too.
    items_.items[item] = R"({ "scopes": [], "expiresAt": 0, "refreshToken": "", "accessToken": "", "idToken": "",
        "hostID": "h", "clientID": "c", "subject": "", "email": "" })";
    ChatGPTSession bare;
    bare.clientID = "c";
    bare.hostID = "h";
    EXPECT_EQ(store_.load(), bare);
}

TEST_F(ChatGPTStoreTest, AnythingButTheWholeRecordLoadsAsNone) {
    // Each of the three records is whole but for one key: one missing, one expiry given as text
    // and one scope list given as a single string.
    nlohmann::json eightKeys = connectedSession();
    eightKeys.erase("subject");
    nlohmann::json textExpiry = connectedSession();
    textExpiry["expiresAt"] = "1";
    nlohmann::json textScopes = connectedSession();
    textScopes["scopes"] = "openid";
    // The first two texts are not JSON, the next two are JSON but no record, and the last is two
    // bytes that are not UTF-8.
    const std::string stored[] = {"", "{", "[]", "null", eightKeys.dump(), textExpiry.dump(), textScopes.dump(),
                                  std::string("\xff\xfe", 2)};
    EXPECT_EQ(store_.load(), std::nullopt);  // nothing stored at all
    for (const auto& text : stored) {
        SCOPED_TRACE(text);
        items_.items[item] = text;
        EXPECT_EQ(store_.load(), std::nullopt);
        EXPECT_EQ(items_.items.at(item), text);  // left in place for the next save to replace
    }
    // Unreadable text does not block a later save, which replaces it.
    store_.save(connectedSession());
    EXPECT_EQ(store_.load(), connectedSession());
}

TEST_F(ChatGPTStoreTest, ARefusedSaveKeepsTheOldItem) {
    store_.save(connectedSession());
    const std::string before = items_.items.at(item);
    // A refusal other than zero makes the fake turn down writes, and its number must reach the
    // sentence.
    items_.refusal = -25308;
    ChatGPTSession other = connectedSession();
    other.accessToken = "access-2";
    EXPECT_EQ(failureOf([&] { store_.save(other); }), "Couldn't save the sign-in (-25308).");
    EXPECT_EQ(items_.items.at(item), before);

    // A record that could not be read back as it was saved is not written at all.
    items_.refusal = 0;
    ChatGPTSession endless = connectedSession();
    // JSON has no infinity: the library writes null for it, which would not read back as a number.
    endless.expiresAt = std::numeric_limits<double>::infinity();
    ChatGPTSession garbled = connectedSession();
    // The first byte of a two-byte UTF-8 letter, without its second.
    garbled.email = std::string("\xc3", 1);
    for (const auto& session : {endless, garbled}) {
        // The sentence has no number because the keychain was not what refused: its refusal is
        // back at zero.
        EXPECT_EQ(failureOf([&] { store_.save(session); }), "Couldn't save the ChatGPT sign-in.");
        EXPECT_EQ(items_.items.at(item), before);
    }
}

TEST(ChatGPTStoreFileTest, TheRealStoreKeepsTheRecordOwnerOnly) {
    TempDataHome home;
    FileKeychainItems items(FileKeychainItems::standardFolder(home.assistantFolder()));
    const ChatGPTStore store = ChatGPTStore::keychain(items);
    store.save(connectedSession());
    EXPECT_EQ(ChatGPTStore::keychain(items).load(), connectedSession());
    const auto mode = std::filesystem::status(FileKeychainItems::standardFolder(home.assistantFolder()) / "items.json").permissions();
    // Readable and writable by the owner, with no bit for the group or others. The mask keeps the
    // permission bits alone.
    EXPECT_EQ(mode & std::filesystem::perms::all, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(ChatGPTSessionTest, ConnectedNeedsThePlanScopeAndBothTokens) {
    struct Case { std::vector<std::string> scopes; std::string access, refresh; double expiresAt; bool connected; };
    const Case cases[] = {
        {{"openid", "chatgpt.tokens.use.direct"}, "a", "r", 0, true},          // expiry plays no part
        {{"chatgpt.tokens.use.direct"}, "a", "r", 1e12, true},
        {{"openid", "offline_access"}, "a", "r", 1e12, false},
        {{"chatgpt.tokens.use"}, "a", "r", 1e12, false},                         // whole words only
        {{"CHATGPT.TOKENS.USE.DIRECT"}, "a", "r", 1e12, false},
        {{"chatgpt.tokens.use.direct"}, "", "r", 1e12, false},
        {{"chatgpt.tokens.use.direct"}, "a", "", 1e12, false},
        {{}, "a", "r", 1e12, false},
    };
    for (const auto& c : cases) {
        // Starts from a full session and replaces only the four members under test, so nothing
        // else can decide the result.
        ChatGPTSession session = connectedSession();
        session.scopes = c.scopes;
        session.accessToken = c.access;
        session.refreshToken = c.refresh;
        session.expiresAt = c.expiresAt;
        // PrintToString goes through the fixture's PrintTo, which shows the tokens by length.
        EXPECT_EQ(session.connected(), c.connected) << testing::PrintToString(session);
    }
}

TEST_F(ChatGPTStoreTest, DisconnectForgetsOnlyTheTokens) {
    ChatGPTAccount::disconnect(store_);
    EXPECT_TRUE(items_.items.empty());  // nothing stored: nothing written

    store_.save(connectedSession());
    ChatGPTAccount::disconnect(store_);
    // The email, identifiers, identity token and scopes stay, because the next sign-in sends some
    // of them as hints and reads the scopes to decide on consent.
    ChatGPTSession expected = connectedSession();
    expected.accessToken.clear();
    expected.refreshToken.clear();
    expected.expiresAt = 0;
    EXPECT_EQ(store_.load(), expected);
    // The plan scope is still there, so it is the empty tokens that make this false.
    EXPECT_FALSE(store_.load()->connected());
}

TEST_F(ChatGPTStoreTest, ARefusedDisconnectIsReportedAndKeepsTheTokens) {
    store_.save(connectedSession());
    items_.refusal = 5;
    EXPECT_EQ(failureOf([&] { ChatGPTAccount::disconnect(store_); }), "Couldn't save the sign-in (5).");
    // Reading still works while writes are refused, and it shows the tokens untouched:
    // disconnecting takes effect only through the save.
    EXPECT_EQ(store_.load(), connectedSession());
}

}  // namespace
}  // namespace kestrune
