#include "service/account_file.h"

#include "platform/files.h"

#include "fakes/temp_data_home.h"

#include <gtest/gtest.h>

using namespace kestrune;

TEST(AccountFileTest, WritesBothFilesInTheirExactFormAndReadsThemBack) {
    TempDataHome home;
    const auto folder = home.root() / "KestruneCloud";
    const std::vector<StoredAccount> accounts{{"ada@example.com", "c2FsdC9zYWx0K3NhbHQ=", "aGFzaA==", "pbkdf2"},
                                              {"local@kestrune", "", "", "none"}};
    const SessionTable sessions{{"TOKEN", "ada@example.com\t1701209600.25"}};
    AccountFile::save(accounts, sessions, folder);

    // Accounts keep their field order, unsorted and compact; the tab of a session value is escaped.
    EXPECT_EQ(Files::read(folder / "accounts.json"),
              R"([{"email":"ada@example.com","salt":"c2FsdC9zYWx0K3NhbHQ=","passwordHash":"aGFzaA==","kdf":"pbkdf2"},)"
              R"({"email":"local@kestrune","salt":"","passwordHash":"","kdf":"none"}])");
    EXPECT_EQ(Files::read(folder / "sessions.json"), R"({"TOKEN":"ada@example.com\t1701209600.25"})");

    const auto loaded = AccountFile::load(folder);
    EXPECT_EQ(loaded.accounts, accounts);
    EXPECT_EQ(loaded.sessions, sessions);

    // An account written before "kdf" existed holds the older digest form; keys may come in any order.
    Files::writeAtomically(folder / "accounts.json", R"([{"passwordHash":"aGFzaA==","salt":"","email":"old@example.com"}])");
    EXPECT_EQ(AccountFile::load(folder).accounts, (std::vector<StoredAccount>{{"old@example.com", "", "aGFzaA==", "sha256"}}));
}
