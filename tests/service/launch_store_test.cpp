/*
 * Drives a LaunchStore on real files in a temporary folder and checks its answers, its memory and
 * the JSON it leaves on disk. Waitlist entries, the update policy, installation records and pinned
 * keys each have a file of their own, but they are saved together, so one join can also write the
 * policy or move damaged files aside. Many tests therefore delete or damage a file, make one more
 * call and look at what came back. Opening a second store on the same folder shows what survives a
 * restart, and times are passed in so that results are exact.
 */
#include "service/launch_store.h"

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/release/update_policy_logic.h"
#include "fakes/failure_sentence.h"
#include "fakes/temp_data_home.h"
#include "platform/base64.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/json_text.h"
#include "service/service_error.h"

namespace kestrune {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

const system_clock::time_point monday(seconds(1'700'000'000));  // 2023-11-14T22:13:20Z

// Passes only if the action throws a ServiceError with exactly this message and status. Returning
// normally is recorded as a failure, and any other exception leaves the helper and fails the test.
void expectRefusal(const std::function<void()>& action, std::string_view message, int status = 400) {
    try {
        action();
        ADD_FAILURE() << "no refusal, expected: " << message;
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.message(), message);
        EXPECT_EQ(error.status(), status);
    }
}

// Gives JSON null both for a file that can't be read and for text that doesn't parse, so a
// comparison with expected content fails as an ordinary mismatch in either case.
nlohmann::json fileJson(const std::filesystem::path& file) {
    const auto text = Files::read(file);
    return text ? JsonText::parse(*text).value_or(nullptr) : nullptr;
}

// Counts the copies set aside for one file by the prefix of their names, such as
// "installs.json.unreadable-". What follows the dash is left open, so tests don't depend on how
// the suffix is made.
int asideCount(const std::filesystem::path& folder, std::string_view name) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(std::string(name) + ".unreadable-")) ++count;
    return count;
}

// Members are initialised in the order they are declared, and folder is built from home, so home
// has to stay first. The folder is only named here; creating it is left to the store or the test.
class LaunchStoreTest : public testing::Test {
protected:
    TempDataHome home;
    const std::filesystem::path folder = home.root() / "KestruneCloud";
};

TEST_F(LaunchStoreTest, JoinNormalisesTheAddressAndKeepsTheFirstEntry) {
    LaunchStore store(folder);
    const auto first = store.join("  Ada@Example.COM \n", "  Launch Page ", monday);
    EXPECT_EQ(first.entry, (WaitlistEntry{"ada@example.com", "2023-11-14T22:13:20Z", "Launch Page"}));
    EXPECT_FALSE(first.already);

    // Nothing is written for a known address: the file removed here stays away.
    std::filesystem::remove(folder / "waitlist.json");
    // An hour later, in other capitals and with no source, the address still matches. The answer
    // is the stored entry with its first time and source, not one built from this call.
    const auto again = store.join("ADA@example.com", "", monday + seconds(3600));
    EXPECT_TRUE(again.already);
    EXPECT_EQ(again.entry, first.entry);
    EXPECT_FALSE(std::filesystem::exists(folder / "waitlist.json"));

    // A source that is blank once trimmed becomes "site". This entry is a minute younger than the
    // first and is expected in front of it, so the list runs newest first. The file is rewritten
    // from memory and holds both entries, although it was deleted above.
    const auto second = store.join("grace@example.com", " \t", monday + seconds(60));
    EXPECT_EQ(second.entry.source, "site");
    EXPECT_EQ(store.waitlist(), (std::vector<WaitlistEntry>{second.entry, first.entry}));
    EXPECT_EQ(fileJson(folder / "waitlist.json"), nlohmann::json(store.waitlist()));
    EXPECT_EQ(LaunchStore(folder).waitlist(), store.waitlist());
    EXPECT_FALSE(std::filesystem::exists(folder / "update.json"));
}

TEST_F(LaunchStoreTest, RefusesAddressesThatCannotBeMail) {
    // "@example.com" is 12 characters, so 188 letters bring the address to the limit of 200. The
    // loop below puts one more "a" in front and gets 201, which is refused.
    const std::string local(200 - std::string("@example.com").size(), 'a');
    EXPECT_EQ(LaunchStore::checked(local + "@example.com"), local + "@example.com");  // exactly 200
    // Lower-casing reaches beyond ASCII: the accented capital becomes its small form too.
    EXPECT_EQ(LaunchStore::checked(" \u00C9MILE@Example.fr "), "\u00E9mile@example.fr");
    LaunchStore store(folder);
    // Covers blank input, a missing @, a domain without a dot, an empty local part, inner spaces,
    // an address of 201 characters, control characters and a no-break space. The explicit length
    // 16 keeps the NUL inside the string; without it the text would end at "ada" and be refused
    // merely for having no @.
    for (const std::string& bad : {std::string(), std::string("   "), std::string("ada.example.com"), std::string("ada@example"),
                                  std::string("@example.com"), std::string("ada lovelace@example.com"), "a" + local + "@example.com",
                                  std::string("ada@example.com\tx"), std::string("ada@example.com\x7F"),
                                  std::string("ada\0@example.com", 16), std::string("ada\u00A0@example.com")}) {
        SCOPED_TRACE(testing::PrintToString(bad));
        expectRefusal([&] { store.join(bad, "site", monday); }, "Enter an email address.");
    }
    // The source is held to the same length, counted in characters once trimmed.
    std::string longest;
    // Each of these letters takes two bytes in UTF-8, so the text has 200 characters but 400
    // bytes. It is accepted at the end of the test, which a limit counted in bytes would not
    // allow.
    for (int i = 0; i < 200; ++i) longest += "\u00E9";
    expectRefusal([&] { store.join("ada@example.com", longest + "x", monday); }, "Enter an email address.");
    expectRefusal([&] { store.join("ada@example.com", std::string(7'000'000, 's'), monday); }, "Enter an email address.");
    EXPECT_TRUE(store.waitlist().empty());
    EXPECT_FALSE(std::filesystem::exists(folder / "waitlist.json"));
    // With its two spaces the source has 202 characters, and it passes because trimming comes
    // before counting. The refusals above left nothing behind, so the address can still join.
    EXPECT_EQ(store.join("ada@example.com", " " + longest + " ", monday).entry.source, longest);
}

TEST_F(LaunchStoreTest, PublishRefusesInOrderAndStoresThePolicyUnchanged) {
    LaunchStore store(folder);
    // The spaces around the version are deliberate input: publish needs a version that isn't
    // blank, yet stores the text as given, so " 2.0 " must come back with its spaces.
    const UpdatePolicy good{" 2.0 ", 12, "beta", "https://downloads.example.com/k.dmg", "Faster.", false, 10, "2023-11-14T22:13:20Z"};
    // Version and build number are both wrong here, and the version is the one reported. The next
    // policy has a bad build number and a bad URL and reports the build number, which fixes the
    // order as version, build number, URL.
    auto blank = good;
    blank.version = " \n";
    blank.buildNumber = 0;
    expectRefusal([&] { store.publish(blank); }, "Enter a version.");
    auto noBuild = good;
    noBuild.buildNumber = 0;
    noBuild.url = "ftp://x";
    expectRefusal([&] { store.publish(noBuild); }, "Enter a build number.");
    for (const char* url : {"http://downloads.example.com/k.dmg", "ftp://downloads.example.com/k.dmg", "", "downloads.example.com",
                            "https:///k", "http:///localhost/x", "https:/k"}) {
        auto badUrl = good;
        badUrl.url = url;
        expectRefusal([&] { store.publish(badUrl); }, "The update URL has to be https, or http on this Mac.");
    }
    // A refused publish must leave neither a policy in memory nor a file, so installations are
    // still told that nothing is published.
    EXPECT_FALSE(store.policy());
    EXPECT_FALSE(std::filesystem::exists(folder / "update.json"));
    EXPECT_EQ(store.notice("1.9", 5, "beta"), UpdateNotice::unpublished());

    EXPECT_EQ(store.publish(good), good);
    EXPECT_EQ(store.policy(), good);
    EXPECT_EQ(fileJson(folder / "update.json"), nlohmann::json(good));
    auto local = good;
    local.url = "http://localhost:8080/k.dmg";
    EXPECT_EQ(store.publish(local), local);
    EXPECT_EQ(LaunchStore(folder).policy(), local);

    // Every later write carries the policy too.
    std::filesystem::remove(folder / "update.json");
    store.join("ada@example.com", "", monday);
    EXPECT_EQ(fileJson(folder / "update.json"), nlohmann::json(local));
}

TEST_F(LaunchStoreTest, PolicyFromReadsThePublishBodyAsTheRouteDoes) {
    // Values are converted leniently: the text "42" becomes 42, 7.9 is cut to 7, an empty channel
    // becomes "beta" and a missing required flag is false. The publication time comes from the
    // argument, not from the body.
    const auto policy = LaunchStore::policyFrom({{"version", "2.0"},
                                                 {"buildNumber", "42"},
                                                 {"channel", ""},
                                                 {"url", "https://k.example/k.dmg"},
                                                 {"notes", "Faster."},
                                                 {"minimumBuild", 7.9}},
                                                monday);
    EXPECT_EQ(policy, (UpdatePolicy{"2.0", 42, "beta", "https://k.example/k.dmg", "Faster.", false, 7, "2023-11-14T22:13:20Z"}));

    struct Case { nlohmann::json channel; std::string_view stored; };
    // A null channel means the key is left out of the body, as the loop shows. Case is ignored,
    // but spaces are not trimmed, so " beta" counts as an unknown name and becomes "internal",
    // like "nightly". A value that isn't text falls back to "beta".
    const Case channels[] = {{nullptr, "beta"}, {"Stable", "stable"}, {"nightly", "internal"}, {3, "beta"}, {" beta", "internal"}};
    for (const auto& c : channels) {
        nlohmann::json body = {{"buildNumber", true}, {"required", true}};
        if (!c.channel.is_null()) body["channel"] = c.channel;
        const auto read = LaunchStore::policyFrom(body, monday);
        EXPECT_EQ(read.channel, c.stored);
        EXPECT_EQ(read.buildNumber, 1);
        EXPECT_TRUE(read.required);
    }
    // A body that isn't an object yields defaults instead of an exception. Reading doesn't judge
    // the result; publish is where a build number of 0 is refused.
    const auto empty = LaunchStore::policyFrom(nlohmann::json::array(), monday);
    EXPECT_EQ(empty, (UpdatePolicy{"", 0, "beta", "", "", false, 0, "2023-11-14T22:13:20Z"}));
}

TEST_F(LaunchStoreTest, NoticeAnswersEachInstalledBuildFromThePublishedPolicy) {
    LaunchStore store(folder);
    // The published build is 12 and the minimum 10. Build 9 is below the minimum and must update,
    // build 10 meets it and is only advised to, while 12 and 13 have nothing newer to fetch.
    store.publish({"2.0", 12, "stable", "https://k.example/k.dmg", "Faster.", false, 10, "2023-11-14T22:13:20Z"});
    EXPECT_EQ(store.notice("1.0", 9, "STABLE").status, "required");
    EXPECT_EQ(store.notice("1.0", 10, "stable").status, "recommended");
    EXPECT_EQ(store.notice("2.0", 12, "beta").status, "current");
    EXPECT_EQ(store.notice("3.0", 13, "").status, "current");
    // Here the minimum is 0 and the required flag alone makes the update compulsory. A stable
    // installation isn't offered this beta build and gets its own version back as current, with no
    // URL. Beta and internal ones are offered it, and the notice repeats the channel as published,
    // "Beta".
    store.publish({"2.1", 14, "Beta", "https://k.example/k.dmg", "", true, 0, ""});
    EXPECT_EQ(store.notice("1.0", 12, "stable"), (UpdateNotice{"current", "1.0", 12, "", "", false, "stable"}));
    EXPECT_EQ(store.notice("1.0", 12, "beta"), (UpdateNotice{"required", "2.1", 14, "", "https://k.example/k.dmg", true, "Beta"}));
    EXPECT_EQ(store.notice("", 0, "internal").status, "required");
}

// Plays the client's side of a check-in. Each instance generates its own key pair, so two with the
// same id still sign with different keys.
struct Installation {
    Crypto::Ed25519KeyPair key = Crypto::ed25519Generate();
    std::string id;
    nlohmann::json checkIn(const std::string& version, const std::string& channel, const std::string& at) const {
        // The signature covers id, version, channel and time, joined by dots in this order.
        // Changing one of them afterwards, as the forged check-in does, makes the signature wrong.
        const std::string text = id + "." + version + "." + channel + "." + at;
        return {{"id", id}, {"version", version}, {"channel", channel}, {"at", at},
                {"publicKey", Base64::encode(key.publicKey)}, {"signature", Base64::encode(Crypto::ed25519Sign(key.privateKey, text))}};
    }
};

TEST_F(LaunchStoreTest, CheckInsKeepOneRecordPerInstallation) {
    LaunchStore store(folder);
    const Installation first{.id = "6f1c2a3e-5b7d-4e8f-9a0b-1c2d3e4f5a6b"}, second{.id = "00000000-1111-4222-8333-444444444444"};
    store.checkIn(first.checkIn("1.4.2", "beta", "2025-01-01T00:00:00Z"));
    store.checkIn(second.checkIn("1.4.2", "stable", "2025-01-02T00:00:00Z"));
    store.checkIn(first.checkIn("1.5", "stable", "2025-02-01T00:00:00Z"));
    // The first installation checked in twice but has one record: version and last time come from
    // February, while the first time stays in January. Its later check-in doesn't move it ahead of
    // the second one.
    const std::vector<InstallRecord> expected{
        {second.id, "1.4.2", "stable", "2025-01-02T00:00:00Z", "2025-01-02T00:00:00Z"},
        {first.id, "1.5", "stable", "2025-01-01T00:00:00Z", "2025-02-01T00:00:00Z"},
    };
    EXPECT_EQ(store.installList(), expected);
    EXPECT_EQ(fileJson(folder / "installs.json"), nlohmann::json(expected));
    EXPECT_EQ(LaunchStore(folder).installList(), expected);

    // A check-in older than the record changes nothing, in memory or on disk; one of the same
    // second still counts.
    std::filesystem::remove(folder / "installs.json");
    store.checkIn(first.checkIn("1.4.2", "beta", "2025-01-31T23:59:59Z"));
    EXPECT_EQ(store.installList(), expected);
    EXPECT_FALSE(std::filesystem::exists(folder / "installs.json"));
    store.checkIn(first.checkIn("1.5.1", "stable", "2025-02-01T00:00:00Z"));
    EXPECT_EQ(store.installList()[1].version, "1.5.1");
    // Puts version 1.5 back through another check-in of the same second, so that the list equals
    // the expected one again for the comparison after the refusals.
    store.checkIn(first.checkIn("1.5", "stable", "2025-02-01T00:00:00Z"));

    auto forged = first.checkIn("1.6", "stable", "2025-03-01T00:00:00Z");
    forged["version"] = "1.7";
    expectRefusal([&] { store.checkIn(forged); }, "That check-in isn't signed.");
    expectRefusal([&] { store.checkIn(nlohmann::json::object()); }, "That check-in isn't signed.");
    EXPECT_EQ(store.installList(), expected);
}

TEST_F(LaunchStoreTest, AnInstallationStaysPinnedToItsFirstKey) {
    const Installation owner{.id = "6f1c2a3e-5b7d-4e8f-9a0b-1c2d3e4f5a6b"};
    const Installation impostor{.id = owner.id};
    {
        LaunchStore store(folder);
        store.checkIn(owner.checkIn("1.4.2", "beta", "2025-01-01T00:00:00Z"));
        // Validly signed, but with another key for the same installation.
        expectRefusal([&] { store.checkIn(impostor.checkIn("9.9", "internal", "2025-01-05T00:00:00Z")); }, "That check-in isn't signed.");
        EXPECT_EQ(store.installList().front().version, "1.4.2");
    }
    // The mask keeps just the read, write and execute bits, so the comparison ignores special mode
    // bits.
    EXPECT_EQ(std::filesystem::status(folder / "install-keys.json").permissions() & std::filesystem::perms::all, Files::ownerOnlyFile);
    EXPECT_EQ(fileJson(folder / "install-keys.json"), (nlohmann::json{{owner.id, Base64::encode(owner.key.publicKey)}}));

    // The pin outlives the process, and the owner goes on checking in.
    LaunchStore reopened(folder);
    // The check-in verifies because it is correctly signed with the key it carries. Only the store
    // knows which key was seen first for this id, so it is record that answers false, from the pin
    // it read back from disk.
    const auto verified = InstallBeacon::verify(impostor.checkIn("9.9", "internal", "2025-01-05T00:00:00Z"));
    ASSERT_TRUE(verified);
    EXPECT_FALSE(reopened.record(*verified));
    reopened.checkIn(owner.checkIn("1.5", "beta", "2025-01-06T00:00:00Z"));
    EXPECT_EQ(reopened.installList(), (std::vector<InstallRecord>{{owner.id, "1.5", "beta", "2025-01-01T00:00:00Z", "2025-01-06T00:00:00Z"}}));
    // installs.json keeps the form of its records: no key is stored there.
    EXPECT_EQ(fileJson(folder / "installs.json")[0].size(), 5u);
}

TEST_F(LaunchStoreTest, UndecodableFilesReadEmptyAndAreMovedAsideBeforeTheNextWrite) {
    Files::ensureFolder(folder);
    // Each file is damaged differently: this record has no last time, the waitlist is cut off in
    // the middle, the policy has only a version, and the pinned key is too short to be one.
    const std::string brokenInstalls = R"([{"id":"6f1c2a3e-5b7d-4e8f-9a0b-1c2d3e4f5a6b","version":"1.4","channel":"beta","firstSeen":"x"}])";
    Files::writeAtomically(folder / "installs.json", brokenInstalls);
    Files::writeAtomically(folder / "waitlist.json", "[{\"email\":");
    Files::writeAtomically(folder / "update.json", R"({"version":"2.0"})");
    Files::writeAtomically(folder / "install-keys.json", R"({"6f1c2a3e-5b7d-4e8f-9a0b-1c2d3e4f5a6b":"short"})", Files::ownerOnlyFile);

    LaunchStore store(folder);
    EXPECT_TRUE(store.installList().empty());
    EXPECT_TRUE(store.waitlist().empty());
    EXPECT_FALSE(store.policy());
    EXPECT_EQ(Files::read(folder / "installs.json"), brokenInstalls);  // reading never rewrites

    // One join saves the waitlist, the installations and the keys, so all three damaged files are
    // moved aside, although only the waitlist changed.
    store.join("ada@example.com", "", monday);
    for (const char* name : {"installs.json", "waitlist.json", "install-keys.json"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(asideCount(folder, name), 1);
        EXPECT_TRUE(fileJson(folder / name).is_structured());
    }
    // With nothing published update.json is not written, so the damaged one stays where it is.
    EXPECT_EQ(asideCount(folder, "update.json"), 0);
    EXPECT_EQ(Files::read(folder / "update.json"), R"({"version":"2.0"})");
    store.publish({"2.0", 3, "beta", "https://k.example", "", false, 0, ""});
    EXPECT_EQ(asideCount(folder, "update.json"), 1);
    store.join("grace@example.com", "", monday);
    EXPECT_EQ(asideCount(folder, "installs.json"), 1);  // moved only once
}

TEST_F(LaunchStoreTest, StartsWithoutItsFolderAndCreatesIt) {
    const auto nested = folder / "deeper" / "still";
    LaunchStore store(nested);
    EXPECT_TRUE(std::filesystem::is_directory(nested));
    // Removing the folder under a live store shows that saving creates it again, with its parents,
    // and doesn't rely on the constructor having done so.
    std::filesystem::remove_all(folder);
    store.join("ada@example.com", "", monday);
    EXPECT_TRUE(std::filesystem::exists(nested / "waitlist.json"));
}

// With the disk refusing (here: a folder where a file belongs), no change is answered as made: it
// is taken back in memory, the files agree with memory again, and one line says why.
TEST_F(LaunchStoreTest, AChangeThatCannotBeSavedIsTakenBackAndFails) {
    LaunchStore store(folder);
    const Installation mac{.id = "6f1c2a3e-5b7d-4e8f-9a0b-1c2d3e4f5a6b"};
    const UpdatePolicy first{"2.0", 3, "beta", "https://k.example/2.0.dmg", "", false, 0, ""};
    store.publish(first);
    // Puts an empty folder in place of the named file, so writing that file fails while the others
    // can still be saved. Afterwards the folder is removed, which leaves no file of that name
    // until the next successful save.
    const auto refused = [&](const char* name, const std::function<void()>& change) {
        SCOPED_TRACE(name);
        std::filesystem::remove(folder / name);
        std::filesystem::create_directory(folder / name);
        expectRefusedWrite(change, std::string("Kestrune couldn't save ") + name + ": Is a directory.");
        std::filesystem::remove(folder / name);
    };

    refused("waitlist.json", [&] { store.join("ada@example.com", "", monday); });
    EXPECT_TRUE(store.waitlist().empty());
    // waitlist.json took the address before installs.json failed; it is written back without it.
    refused("installs.json", [&] { store.join("ada@example.com", "", monday); });
    EXPECT_EQ(fileJson(folder / "waitlist.json"), nlohmann::json::array());
    refused("installs.json", [&] { store.checkIn(mac.checkIn("1.4.2", "beta", "2025-01-01T00:00:00Z")); });
    EXPECT_TRUE(store.installList().empty());
    refused("update.json", [&] { store.publish({"2.1", 4, "beta", "https://k.example/2.1.dmg", "", false, 0, ""}); });
    EXPECT_EQ(store.policy(), first);

    // Nothing taken back was kept: the address joins anew, and the installation is not pinned to
    // the key of the check-in that failed.
    EXPECT_FALSE(store.join("ada@example.com", "", monday).already);
    // The refused publish ended with no update.json on disk. The join just above wrote it again
    // from memory, and it must hold version 2.0, not the 2.1 that failed.
    EXPECT_EQ(fileJson(folder / "update.json"), nlohmann::json(first));
    // Same id, but a newly generated key. Had the failed check-in left its pin behind, this one
    // would be refused.
    const Installation sameId{.id = mac.id};
    store.checkIn(sameId.checkIn("1.4.2", "beta", "2025-01-01T00:00:00Z"));
    EXPECT_EQ(LaunchStore(folder).waitlist(), store.waitlist());
    EXPECT_EQ(LaunchStore(folder).installList(), store.installList());
}

// The store is often the first to make the service's folder, which the account files share: it
// is made owner-only, and the addresses, installations and keys inside are the owner's alone.
TEST_F(LaunchStoreTest, KeepsItsFolderAndEveryFileOwnerOnly) {
    namespace fs = std::filesystem;
    LaunchStore store(folder);
    // Checked before the first save, so the constructor itself has to set these permissions.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    store.join("ada@example.com", "", monday);
    store.publish({"2.0", 3, "beta", "https://k.example", "", false, 0, ""});
    const Installation mac{.id = "6f1c2a3e-5b7d-4e8f-9a0b-1c2d3e4f5a6b"};
    store.checkIn(mac.checkIn("1.4.2", "beta", "2025-01-01T00:00:00Z"));
    for (const char* name : {"waitlist.json", "installs.json", "update.json", "install-keys.json"})
        EXPECT_EQ(fs::status(folder / name).permissions() & fs::perms::all, Files::ownerOnlyFile) << name;
}

}  // namespace
}  // namespace kestrune
