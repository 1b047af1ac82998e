#include "service/kestrune_api.h"

#include "service/service_error.h"
#include "platform/base64.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/json_text.h"
#include "platform/kestrune_error.h"

#include "fakes/failure_sentence.h"
#include "fakes/fake_clock.h"
#include "fakes/scripted_mind.h"
#include "fakes/service_failure.h"
#include "fakes/temp_data_home.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kestrune {
namespace {

constexpr std::string_view engine = "Gemini 3.5 Flash";
constexpr std::string_view password = "correct horse";
constexpr std::string_view signInSentence = "Sign in to Kestrune.";
constexpr std::string_view noMatchSentence = "That email or password doesn't match.";

class KestruneAPITest : public testing::Test {
protected:
    std::unique_ptr<KestruneAPI> makeAPI(KestruneAPI::LocalOpen localOpen = KestruneAPI::LocalOpen::refused) {
        return std::make_unique<KestruneAPI>(folder, mind, std::string(engine), clock, localOpen);
    }
    nlohmann::json readJson(const char* name) const {
        const auto text = Files::read(folder / name);
        if (!text) return nullptr;
        return JsonText::parse(*text).value_or(nlohmann::json());
    }
    void seed(const char* name, const std::string& text) const {
        std::filesystem::create_directories(folder);
        Files::writeAtomically(folder / name, text);
    }
    // Files set aside beside `name` because they did not decode.
    std::vector<std::filesystem::path> asideOf(const char* name) const {
        std::vector<std::filesystem::path> found;
        if (!std::filesystem::exists(folder)) return found;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().filename().string().rfind(std::string(name) + ".unreadable-", 0) == 0) found.push_back(entry.path());
        return found;
    }

    TempDataHome home;
    const std::filesystem::path folder = home.root() / "KestruneCloud";
    FakeClock clock;
    ScriptedMind mind;  // account operations never reach the model
};

TEST_F(KestruneAPITest, JoinTrimsAndLowerCasesTheAddressAndSignsIn) {
    auto api = makeAPI();
    const auto joined = api->join(" \t Ada.Lovelace@Example.COM\n", password);
    EXPECT_EQ(joined.account, (AccountStanding{"ada.lovelace@example.com", std::string(engine)}));
    EXPECT_EQ(joined.token.size(), 72u);
    EXPECT_EQ(api->account(joined.token), joined.account);

    const auto signedIn = api->signIn("ADA.lovelace@example.com  ", password);
    EXPECT_EQ(signedIn.account, joined.account);
    EXPECT_NE(signedIn.token, joined.token);
    // Each sign-in is a session of its own; the first stays valid.
    EXPECT_EQ(api->account(joined.token), joined.account);
    EXPECT_EQ(api->account(signedIn.token), joined.account);
}

TEST_F(KestruneAPITest, ChecksTheAddressBeforeThePasswordInUserPerceivedCharacters) {
    constexpr std::string_view badAddress = "Enter the email for your Kestrune account.";
    constexpr std::string_view shortPassword = "Use at least 8 characters.";
    struct Case { std::string email, password; std::optional<std::string_view> sentence; };
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one character, many bytes
    std::string sevenFamilies, eightAccents;
    for (int i = 0; i < 7; ++i) sevenFamilies += family;
    for (int i = 0; i < 8; ++i) eightAccents += "e\u0301";
    const Case cases[] = {
        {"ada.example.com", "long enough", badAddress},   // no "@"
        {"ada@example", "long enough", badAddress},        // no "."
        {"@example.com", "long enough", badAddress},       // begins with "@"
        {"  @example.com", "long enough", badAddress},     // ... once trimmed
        {"", "long enough", badAddress},
        {"local@kestrune", "long enough", badAddress},     // the local account is out of reach
        {"victim@example.com\tx", "long enough", badAddress},  // a tab would split the session value
        {"ada@exa mple.com", "long enough", badAddress},
        {std::string(189, 'a') + "@example.com", "long enough", badAddress},  // 201 characters
        {std::string(188, 'a') + "@example.com", "long enough", std::nullopt},
        {"ada.example.com", "short", badAddress},          // the address is judged first
        {"ada@example.com", "1234567", shortPassword},
        {"ada@example.com", sevenFamilies, shortPassword},  // 35 bytes, 7 characters
        {"ada@example.com", "       ", shortPassword},      // spaces count, and are not trimmed
        {"ada@example.com", "12345678", std::nullopt},
        {"ada@example.com", eightAccents, std::nullopt},    // 16 code points, 8 characters
        {"ada@example.com", "        ", std::nullopt},
        {"a@b.c", "12345678", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "\"" << c.email << "\" / \"" << c.password << "\"");
        if (c.sentence) {
            expectFailure([&] { AccountBook::checked(c.email, c.password); }, *c.sentence, 400);
        } else {
            EXPECT_NO_THROW(AccountBook::checked(c.email, c.password));
        }
    }
    // Sign-in applies the same checks before any lookup.
    auto api = makeAPI();
    expectFailure([&] { api->signIn("nobody@example.com", "1234567"); }, shortPassword, 400);
    expectFailure([&] { api->signIn("local@kestrune", "long enough"); }, badAddress, 400);
    expectFailure([&] { api->join("ada@example", "long enough"); }, badAddress, 400);
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(KestruneAPITest, RefusesDuplicatesAndWrongPasswords) {
    auto api = makeAPI();
    const auto joined = api->join("ada@example.com", password);
    const auto sessionsBefore = readJson("sessions.json");

    expectFailure([&] { api->join(" ADA@example.com", "another password"); }, "That account already exists. Sign in.", 409);
    EXPECT_EQ(readJson("sessions.json"), sessionsBefore);  // no session for the refused join
    EXPECT_EQ(readJson("accounts.json").size(), 1u);

    expectFailure([&] { api->signIn("ada@example.com", "correct horse "); }, noMatchSentence, 401);  // never trimmed
    expectFailure([&] { api->signIn("ada@example.com", "Correct horse"); }, noMatchSentence, 401);
    expectFailure([&] { api->signIn("bob@example.com", password); }, noMatchSentence, 401);
    EXPECT_EQ(readJson("sessions.json"), sessionsBefore);

    for (const auto* token : {"", "nonsense", "\t"}) expectFailure([&] { api->account(token); }, signInSentence, 401);
}

TEST_F(KestruneAPITest, StoresPbkdf2DigestsAndSessionsInOwnerOnlyFiles) {
    clock.advance(std::chrono::milliseconds(250));
    auto api = makeAPI();
    const auto joined = api->join("ada@example.com", password);

    namespace fs = std::filesystem;
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    for (const auto* name : {"accounts.json", "sessions.json"})
        EXPECT_EQ(fs::status(folder / name).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write) << name;

    const auto accounts = readJson("accounts.json");
    ASSERT_TRUE(accounts.is_array());
    ASSERT_EQ(accounts.size(), 1u);
    const auto& stored = accounts[0];
    EXPECT_EQ(stored["email"], "ada@example.com");
    EXPECT_EQ(stored["kdf"], "pbkdf2");
    ASSERT_TRUE(stored["salt"].is_string());
    EXPECT_EQ(stored["salt"].get<std::string>().size(), 24u);
    const auto salt = Base64::decode(stored["salt"].get<std::string>());
    ASSERT_TRUE(salt);
    EXPECT_EQ(salt->size(), 16u);
    EXPECT_EQ(stored["passwordHash"], Base64::encode(Crypto::pbkdf2Sha256(password, *salt, 120'000, 32)));
    EXPECT_EQ(stored["passwordHash"].get<std::string>().size(), 44u);

    // The token is two upper-case UUIDs; the value the e-mail, a tab and the expiry 14 days on,
    // written as the shortest decimal that reads back, always with a point.
    const auto sessions = readJson("sessions.json");
    ASSERT_TRUE(sessions.is_object());
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions.begin().key(), joined.token);
    EXPECT_EQ(sessions.begin().value(), "ada@example.com\t1701209600.25");
    const std::string hex = "0123456789ABCDEF";
    for (std::size_t i = 0; i < joined.token.size(); ++i) {
        const auto at = i % 36;
        const bool hyphen = at == 8 || at == 13 || at == 18 || at == 23;
        EXPECT_TRUE(hyphen ? joined.token[i] == '-' : hex.find(joined.token[i]) != std::string::npos) << joined.token;
    }

    // A whole second gives an integral expiry, written with ".0".
    clock.advance(std::chrono::milliseconds(750));
    const auto second = api->signIn("ada@example.com", password);
    EXPECT_EQ(readJson("sessions.json")[second.token], "ada@example.com\t1701209601.0");

    // A fresh object reads both files back.
    auto reread = makeAPI();
    EXPECT_EQ(reread->account(joined.token).email, "ada@example.com");
    EXPECT_EQ(reread->signIn("ada@example.com", password).account.email, "ada@example.com");
}

TEST_F(KestruneAPITest, SessionsEndAfterFourteenDays) {
    auto api = makeAPI();
    const auto joined = api->join("ada@example.com", password);
    clock.advance(std::chrono::seconds(1'209'600) - std::chrono::milliseconds(1));
    EXPECT_EQ(api->account(joined.token).email, "ada@example.com");
    clock.advance(std::chrono::milliseconds(1));
    expectFailure([&] { api->account(joined.token); }, signInSentence, 401);
    // The refusal removed the session from the file as well.
    EXPECT_FALSE(readJson("sessions.json").contains(joined.token));
    expectFailure([&] { makeAPI()->account(joined.token); }, signInSentence, 401);
    // The account itself lives on.
    EXPECT_EQ(api->signIn("ada@example.com", password).account.email, "ada@example.com");
}

TEST_F(KestruneAPITest, ReadsSessionValuesOfEveryShape) {
    seed("accounts.json", R"([{"email":"a@b.c","salt":"","passwordHash":"","kdf":"none"}])");
    seed("sessions.json", nlohmann::json{
        {"bare", "a@b.c"},                        // no expiry: never expires
        {"word", "a@b.c\tsoon"},                  // an expiry that does not read: never expires
        {"doubled", "a@b.c\t\t"},                 // the address is everything before the last tab: no account
        {"empty", ""},                            // names no account
        {"tabs", "\t\t"},
        {"ended", "a@b.c\t1700000000.0"},         // expires exactly now
        {"integral", "a@b.c\t1700000001"},        // any decimal reads
        {"exponent", "a@b.c\t1.7000000005e9"},
        {"vanished", "gone@b.c\t9999999999.0"},   // live, but of an account that is not there
        {"trailing", "a@b.c\t1700000001.0x"},     // not a number as a whole: never expires
        {"signed", "a@b.c\t+1700000001.0"},       // a plus sign is part of a decimal
        {"twoSigns", "a@b.c\t+-1700000001.0"},    // two signs are not: never expires
    }.dump());
    auto api = makeAPI();
    struct Case { const char* token; bool live; };
    const Case cases[] = {
        {"bare", true}, {"word", true}, {"doubled", false}, {"empty", false}, {"tabs", false}, {"ended", false},
        {"integral", true}, {"exponent", true}, {"vanished", false}, {"trailing", true}, {"signed", true}, {"twoSigns", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token);
        if (c.live) EXPECT_EQ(api->account(c.token), (AccountStanding{"a@b.c", std::string(engine)}));
        else expectFailure([&] { api->account(c.token); }, signInSentence, 401);
    }
    const auto sessions = readJson("sessions.json");
    EXPECT_FALSE(sessions.contains("ended"));
    EXPECT_TRUE(sessions.contains("vanished"));  // only expiry removes a session
    EXPECT_TRUE(sessions.contains("empty"));

    // Years later the sessions without a usable expiry still stand; the dated ones are gone.
    clock.advance(std::chrono::hours(24 * 365 * 10));
    for (const auto* token : {"bare", "word", "trailing", "twoSigns"}) EXPECT_EQ(api->account(token).email, "a@b.c") << token;
    for (const auto* token : {"integral", "exponent", "signed"}) expectFailure([&] { api->account(token); }, signInSentence, 401);
}

// An address that once got in with a tab and a word after it ("victim@example.com\tx") left a
// session value whose first piece is another person's address: it must read as its own account.
TEST_F(KestruneAPITest, AnAddressNeverReadsAsAnotherAccountsSession) {
    seed("accounts.json", R"([{"email":"victim@example.com","salt":"","passwordHash":"","kdf":"none"},)"
                          R"({"email":"victim@example.com\tx","salt":"","passwordHash":"","kdf":"none"}])");
    seed("sessions.json", nlohmann::json{{"forged", "victim@example.com\tx\t9999999999.0"},
                                         {"stale", "victim@example.com\tx\t1.0"}}.dump());
    auto api = makeAPI();
    EXPECT_EQ(api->account("forged").email, "victim@example.com\tx");
    // The expiry after the last tab counts, even when the piece before it does not read as one.
    expectFailure([&] { api->account("stale"); }, signInSentence, 401);
    // And such an address is no longer let in, before or after the person it imitates joined.
    expectFailure([&] { api->join("victim@example.com\tx", password); }, "Enter the email for your Kestrune account.", 400);
    expectFailure([&] { api->join("bob@example.com\t9999999999", password); }, "Enter the email for your Kestrune account.", 400);
    expectFailure([&] { api->signIn("victim@example.com\tx", password); }, "Enter the email for your Kestrune account.", 400);
}

TEST_F(KestruneAPITest, UpgradesALegacyDigestAtTheNextSignIn) {
    const std::string salt = "0123456789abcdef";
    const auto legacy = Base64::encode(Crypto::sha256(salt + std::string(password)));
    seed("accounts.json", nlohmann::json::array({
        {{"email", "old@example.com"}, {"salt", Base64::encode(salt)}, {"passwordHash", legacy}},
        {{"email", "broken@example.com"}, {"salt", "not base64!"}, {"passwordHash", legacy}, {"kdf", "sha256"}},
    }).dump());
    auto api = makeAPI();

    expectFailure([&] { api->signIn("old@example.com", "wrong password"); }, noMatchSentence, 401);
    EXPECT_EQ(readJson("accounts.json")[0].value("kdf", "missing"), "missing");  // a failure changes nothing

    EXPECT_EQ(api->signIn("old@example.com", password).account.email, "old@example.com");
    const auto upgraded = readJson("accounts.json")[0];
    EXPECT_EQ(upgraded["kdf"], "pbkdf2");
    EXPECT_EQ(upgraded["salt"], Base64::encode(salt));
    EXPECT_EQ(upgraded["passwordHash"], Base64::encode(Crypto::pbkdf2Sha256(password, salt, 120'000, 32)));
    EXPECT_EQ(upgraded["passwordHash"].get<std::string>().size(), 44u);

    // The next sign-in, even by a fresh object, goes through the new digest.
    auto reread = makeAPI();
    EXPECT_EQ(reread->signIn("old@example.com", password).account.email, "old@example.com");
    expectFailure([&] { reread->signIn("old@example.com", "wrong password"); }, noMatchSentence, 401);

    // A salt that is not Base64 refuses every sign-in.
    expectFailure([&] { reread->signIn("broken@example.com", password); }, noMatchSentence, 401);
}

TEST_F(KestruneAPITest, ConcurrentLegacySignInsAllSucceedAndUpgradeOnce) {
    const std::string salt = "fedcba9876543210";
    seed("accounts.json", nlohmann::json::array({{{"email", "old@example.com"}, {"salt", Base64::encode(salt)},
        {"passwordHash", Base64::encode(Crypto::sha256(salt + std::string(password)))}, {"kdf", "sha256"}}}).dump());
    auto api = makeAPI();
    std::vector<std::string> tokens(8);
    std::vector<std::thread> threads;
    for (auto& token : tokens) threads.emplace_back([&] { token = api->signIn("old@example.com", password).token; });
    for (auto& thread : threads) thread.join();
    for (const auto& token : tokens) EXPECT_EQ(api->account(token).email, "old@example.com");
    const auto accounts = readJson("accounts.json");
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0]["kdf"], "pbkdf2");
    EXPECT_EQ(readJson("sessions.json").size(), 8u);
}

TEST_F(KestruneAPITest, SetsAsideAFileThatDoesNotDecode) {
    const std::string accounts = R"([{"email":"a@b.c","salt":"","passwordHash":""},{"salt":"","passwordHash":""}])";
    const std::string sessions = R"({"good":"a@b.c","bad":17})";
    seed("accounts.json", accounts);
    seed("sessions.json", sessions);
    auto api = makeAPI();
    // One bad record spoils the whole file, which reads as empty...
    expectFailure([&] { api->account("good"); }, signInSentence, 401);
    // ...but is kept aside, so the next save cannot destroy it.
    const auto accountsAside = asideOf("accounts.json");
    const auto sessionsAside = asideOf("sessions.json");
    ASSERT_EQ(accountsAside.size(), 1u);
    ASSERT_EQ(sessionsAside.size(), 1u);
    api->join("new@example.com", password);
    EXPECT_EQ(Files::read(accountsAside[0]), accounts);
    EXPECT_EQ(Files::read(sessionsAside[0]), sessions);
    ASSERT_EQ(readJson("accounts.json").size(), 1u);
    EXPECT_EQ(readJson("accounts.json")[0]["email"], "new@example.com");

    // Text that is not JSON at all, or JSON of the wrong shape, goes the same way.
    seed("accounts.json", "not json");
    seed("sessions.json", "[]");
    auto again = makeAPI();
    EXPECT_EQ(asideOf("accounts.json").size(), 2u);
    EXPECT_EQ(asideOf("sessions.json").size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(folder / "accounts.json"));
    // Missing files are simply empty, and nothing is set aside for them.
    std::filesystem::remove_all(folder);
    auto fresh = makeAPI();
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(KestruneAPITest, OpensTheLocalAccountOnlyWhenAllowed) {
    auto refused = makeAPI(KestruneAPI::LocalOpen::refused);
    expectFailure([&] { refused->open(); }, signInSentence, 401);
    EXPECT_FALSE(std::filesystem::exists(folder));  // nothing written

    auto allowed = makeAPI(KestruneAPI::LocalOpen::allowed);
    const auto first = allowed->open();
    const auto second = allowed->open();
    EXPECT_NE(first.token, second.token);
    EXPECT_EQ(first.account, (AccountStanding{"local@kestrune", std::string(engine)}));
    EXPECT_EQ(allowed->account(first.token), first.account);
    EXPECT_EQ(allowed->account(second.token), first.account);
    const auto accounts = readJson("accounts.json");
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0], (nlohmann::json{{"email", "local@kestrune"}, {"salt", ""}, {"passwordHash", ""}, {"kdf", "none"}}));
    // Nobody can sign in to it or join under it, with any password.
    expectFailure([&] { allowed->signIn("local@kestrune", "any password"); }, "Enter the email for your Kestrune account.", 400);
    expectFailure([&] { allowed->join("LOCAL@kestrune", "any password"); }, "Enter the email for your Kestrune account.", 400);
}

TEST_F(KestruneAPITest, SignOutEndsOneSessionAndWritesOnlyThen) {
    auto api = makeAPI();
    api->signOut("unknown");  // no error, and nothing written
    api->signOut("");
    EXPECT_FALSE(std::filesystem::exists(folder));

    const auto first = api->join("ada@example.com", password);
    const auto second = api->signIn("ada@example.com", password);
    std::filesystem::remove(folder / "accounts.json");
    api->signOut("unknown");
    EXPECT_FALSE(std::filesystem::exists(folder / "accounts.json"));
    api->signOut(first.token);
    expectFailure([&] { api->account(first.token); }, signInSentence, 401);
    EXPECT_EQ(api->account(second.token).email, "ada@example.com");
    EXPECT_FALSE(readJson("sessions.json").contains(first.token));
    EXPECT_TRUE(readJson("sessions.json").contains(second.token));
}

// With the disk refusing (here: a folder where sessions.json belongs), no change is answered as
// made: it is taken back in memory, the files agree with memory again, and one line says why.
TEST_F(KestruneAPITest, AChangeThatCannotBeSavedIsTakenBackAndFails) {
    auto api = makeAPI();
    const auto ada = api->join("ada@example.com", password);
    std::filesystem::remove(folder / "sessions.json");
    std::filesystem::create_directory(folder / "sessions.json");
    const std::string sentence = "Kestrune couldn't save sessions.json: Is a directory.";
    const auto refused = [&](const std::function<void()>& change) { expectRefusedWrite(change, sentence); };

    // accounts.json took the new account before sessions.json failed; it is written back without it.
    refused([&] { api->join("bob@example.com", password); });
    ASSERT_EQ(readJson("accounts.json").size(), 1u);
    expectFailure([&] { api->signIn("bob@example.com", password); }, noMatchSentence, 401);
    refused([&] { api->signIn("ada@example.com", password); });
    refused([&] { api->signOut(ada.token); });
    EXPECT_EQ(api->account(ada.token).email, "ada@example.com");  // the sign-out was taken back
    // An expired session's removal that cannot be saved is taken back too; the refusal stands.
    clock.advance(std::chrono::days(15));
    testing::internal::CaptureStderr();
    expectFailure([&] { api->account(ada.token); }, signInSentence, 401);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), sentence + "\n");

    // Once the disk takes writes again, the next change saves everything memory holds.
    std::filesystem::remove(folder / "sessions.json");
    const auto bob = api->join("bob@example.com", password);
    auto reread = makeAPI();
    EXPECT_EQ(reread->account(bob.token).email, "bob@example.com");
    EXPECT_EQ(readJson("accounts.json").size(), 2u);
    EXPECT_TRUE(readJson("sessions.json").contains(ada.token));  // its removal was taken back...
    expectFailure([&] { api->account(ada.token); }, signInSentence, 401);
    EXPECT_FALSE(readJson("sessions.json").contains(ada.token));  // ...and is saved when presented again
}

TEST_F(KestruneAPITest, ManyJoinsAtOnceAreAllTakenBackWhenTheirSaveFails) {
    auto api = makeAPI();
    api->join("ada@example.com", password);
    std::filesystem::remove(folder / "sessions.json");
    std::filesystem::create_directory(folder / "sessions.json");
    constexpr int threadCount = 8;
    std::vector<int> refused(threadCount, 0);
    std::vector<std::thread> threads;
    testing::internal::CaptureStderr();
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([&, t] {
            try {
                api->join("user" + std::to_string(t) + "@example.com", password);
            } catch (const KestruneError&) {
                ++refused[t];
            }
        });
    for (auto& thread : threads) thread.join();
    const auto printed = testing::internal::GetCapturedStderr();
    // One line per failed write, however many joins it carried.
    EXPECT_GE(std::count(printed.begin(), printed.end(), '\n'), 1);
    EXPECT_LE(std::count(printed.begin(), printed.end(), '\n'), threadCount);
    for (int t = 0; t < threadCount; ++t) {
        EXPECT_EQ(refused[t], 1) << t;
        expectFailure([&] { api->signIn("user" + std::to_string(t) + "@example.com", password); }, noMatchSentence, 401);
    }
    ASSERT_EQ(readJson("accounts.json").size(), 1u);
}

TEST_F(KestruneAPITest, ManyJoinsAtOnceAllLandInTheFile) {
    auto api = makeAPI();
    constexpr int threadCount = 8, joinsEach = 4;
    std::vector<std::vector<KestruneAPI::AuthResult>> results(threadCount);
    std::vector<int> contestedWins(threadCount, 0), contestedRefusals(threadCount, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            for (int j = 0; j < joinsEach; ++j)
                results[t].push_back(api->join("user" + std::to_string(t) + "-" + std::to_string(j) + "@example.com", password));
            // Every thread also races for the same address: exactly one may win it.
            try {
                api->join("contested@example.com", password);
                ++contestedWins[t];
            } catch (const ServiceError& error) {
                if (error.status() == 409) ++contestedRefusals[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();

    int wins = 0, refusals = 0;
    for (int t = 0; t < threadCount; ++t) wins += contestedWins[t], refusals += contestedRefusals[t];
    EXPECT_EQ(wins, 1);
    EXPECT_EQ(refusals, threadCount - 1);

    std::set<std::string> expected{"contested@example.com"};
    for (int t = 0; t < threadCount; ++t)
        for (int j = 0; j < joinsEach; ++j) expected.insert("user" + std::to_string(t) + "-" + std::to_string(j) + "@example.com");
    std::set<std::string> stored;
    for (const auto& account : readJson("accounts.json")) stored.insert(account["email"].get<std::string>());
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(readJson("accounts.json").size(), expected.size());  // no account twice
    EXPECT_EQ(readJson("sessions.json").size(), expected.size());

    // Every session survives a restart.
    auto reread = makeAPI();
    for (int t = 0; t < threadCount; ++t)
        for (const auto& result : results[t]) EXPECT_EQ(reread->account(result.token), result.account);
}

}  // namespace
}  // namespace kestrune
