/*
 * Exercises the move from procedures.json to procedures.v1.json on real files in a temporary data
 * home. A test writes older records, calls Product::prepareStore or Product::migrate, then checks
 * the loaded store and the names, bytes and modes left on disk. migrate copies the folder's
 * top-level files under aside/<stamp> before it decodes anything, and throws when it cannot go on.
 * prepareStore starts that work when the older file stands without a new one, and returns quietly
 * if the file cannot be decoded. The stamp comes from the fixture's clock, so a test must advance
 * the clock before a second copy can succeed.
 */
#include "core/planning/procedures/product.h"

#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "core/planning/procedures/procedure.h"
#include "fakes/fake_clock.h"
#include "fakes/temp_data_home.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/iso8601.h"
#include "platform/json_text.h"

namespace kestrune {
namespace {

using Product::MigrationError;
using Product::ProcedureStep;

// Only the identifier, application and steps vary, because these are what the new store keeps. The
// remaining fields are filled in since decoding an older record fails when a key is missing.
Procedure legacy(std::string id, std::string appName, std::string bundleID, std::vector<std::string> steps) {
    return Procedure{.id = std::move(id),
                     .verb = "RENAME",
                     .object = "objects",
                     .property = "RENAME",
                     .appName = std::move(appName),
                     .bundleID = std::move(bundleID),
                     .parameters = {"rename"},
                     .executor = "compiled",
                     .steps = std::move(steps),
                     .stage = "trusted",
                     .attempts = 5,
                     .successes = 5,
                     .medianLatencyMs = 300,
                     .undos = 0};
}

// ordered_json keeps the keys in the order they were added, so the text has the key order of the
// older file. The same string later serves to show that migration left that file byte for byte as
// it was.
std::string legacyFile(const std::vector<Procedure>& records) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto& record : records) array.push_back(record);
    return JsonText::dumpOrdered(array);
}

// The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky. info
// starts zeroed, so if stat fails the result is 0 and a comparison with 0600 or 0700 fails instead
// of reading garbage.
mode_t modeOf(const std::filesystem::path& path) {
    struct stat info{};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// Looks at one level only and includes hidden names. A folder that cannot be opened gives an empty
// set instead of an exception, so an empty result means either an empty folder or none at all.
std::set<std::string> namesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
        names.insert(entry->path().filename().string());
    return names;
}

// GoogleTest builds a new fixture for each test, so the folder, the clock and the remembered
// attempts never carry over from one test to the next.
class ProductStoreTest : public testing::Test {
protected:
    void SetUp() override { Files::ensureFolder(folder()); }
    std::filesystem::path folder() const { return home_.assistantFolder(); }
    std::filesystem::path store() const { return folder() / "procedures.v1.json"; }
    std::filesystem::path legacyPath() const { return folder() / "procedures.json"; }
    // The name may lead into a subfolder, as "undo/stash.bin" does; the test makes that subfolder
    // first.
    void write(std::string_view name, std::string_view bytes) const { Files::writeAtomically(folder() / name, bytes); }
    // Follows the clock as it stands at the call. To refer to an earlier copy after the clock has
    // moved, keep the string.
    std::string stamp() { return Iso8601::fileStamp(clock_.now()); }
    std::set<std::string> asides() const { return namesIn(folder() / "aside"); }

    TempDataHome home_;
    FakeClock clock_;
    Product::MigrationAttempts attempts_;  // the program's, kept across its requests
};

TEST_F(ProductStoreTest, MovesTheOlderFileAfterCopyingTheFolderAside) {
    // The first record has two registered skills, one with spaces around it, and must become a
    // procedure. The second has a step that is no skill and must be held.
    const auto older = legacyFile({legacy("rename.com.apple.finder", "Finder", "com.apple.finder", {"finder.rename", " finder.resize "}),
                                   legacy("style.com.apple.TextEdit", "TextEdit", "com.apple.TextEdit", {"execute_script"})});
    write("procedures.json", older);
    write("bridge.json", R"({"token":"secret"})");
    write(".env", "KEY=value");
    Files::ensureFolder(folder() / "undo");
    write("undo/stash.bin", "kept back");
    // A folder from an earlier run must survive beside the new one, and must not be copied into
    // it.
    Files::ensureFolder(folder() / "aside" / "2020-01-01T00-00-00Z");

    Product::prepareStore(folder(), clock_, attempts_);

    // " finder.resize " arrives trimmed because it passes through ProcedureStep. The held record
    // keeps its steps as plain text, since "execute_script" could never be made into a
    // ProcedureStep.
    const Product::ProcedureFile expected{
        1,
        {{1, "rename.com.apple.finder", "com.apple.finder", "Finder", {ProcedureStep("finder.rename"), ProcedureStep("finder.resize")}}},
        {{"style.com.apple.TextEdit", "com.apple.TextEdit", "TextEdit", {"execute_script"}}},
    };
    EXPECT_EQ(Product::load(folder()), expected);
    EXPECT_EQ(Files::read(legacyPath()), older);  // never rewritten

    // Every top-level file, hidden ones included, and nothing from the subfolders, all owner-only.
    const auto copies = folder() / "aside" / stamp();
    EXPECT_EQ(asides(), (std::set<std::string>{"2020-01-01T00-00-00Z", stamp()}));
    EXPECT_EQ(namesIn(copies), (std::set<std::string>{"procedures.json", "bridge.json", ".env"}));
    for (const auto& name : namesIn(copies)) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Files::read(copies / name), Files::read(folder() / name));
        EXPECT_EQ(modeOf(copies / name), 0600u);
    }
    EXPECT_EQ(modeOf(folder() / "aside"), 0700u);
    EXPECT_EQ(modeOf(copies), 0700u);

    // Once the new file is there the older one is never looked at again.
    clock_.advance(std::chrono::hours(1));
    // An empty list is a valid older file. If it were read again, the store would lose its
    // procedure and the hour's difference would give a third folder under aside, so both checks
    // below would notice.
    write("procedures.json", "[]");
    Product::prepareStore(folder(), clock_, attempts_);
    EXPECT_EQ(asides().size(), 2u);
    EXPECT_EQ(Product::load(folder()), expected);
}

TEST_F(ProductStoreTest, MigrateAnswersWhatItWrote) {
    write("procedures.json", legacyFile({legacy("a", "Finder", "com.apple.finder", {"finder.organize"}),
                                         legacy("b", "Finder", "com.apple.finder", {})}));
    const auto written = Product::migrate(folder(), clock_);
    // The returned value and the file must agree, so a caller can use the result without loading
    // the store again.
    EXPECT_EQ(Product::load(folder()), written);
    EXPECT_EQ(written.procedures.size(), 1u);
    EXPECT_EQ(written.held.size(), 1u);  // no steps: held
}

TEST_F(ProductStoreTest, PreparingLeavesTheFolderAloneUnlessOnlyTheOlderFileIsThere) {
    Product::prepareStore(folder(), clock_, attempts_);
    EXPECT_EQ(namesIn(folder()), std::set<std::string>{});  // no "aside", no lock, nothing

    // The presence of the new file decides, not whether it can be read. A damaged store is
    // therefore left as it is and not replaced from the valid older file beside it.
    write("procedures.v1.json", "not even JSON");
    write("procedures.json", legacyFile({legacy("a", "Finder", "com.apple.finder", {"finder.rename"})}));
    Product::prepareStore(folder(), clock_, attempts_);
    EXPECT_EQ(namesIn(folder()), (std::set<std::string>{"procedures.json", "procedures.v1.json"}));
    EXPECT_EQ(Files::read(store()), "not even JSON");
    EXPECT_EQ(Product::load(folder()), std::nullopt);

    std::filesystem::remove(legacyPath());
    try {
        (void)Product::migrate(folder(), clock_);
        ADD_FAILURE() << "migrated without an older file";
    } catch (const MigrationError& error) {
        EXPECT_EQ(error.kind(), MigrationError::Kind::missing);
    }
    // The older file is looked for before the copying starts, so a call with nothing to migrate
    // leaves no empty aside folder.
    EXPECT_FALSE(std::filesystem::exists(folder() / "aside"));
}

TEST_F(ProductStoreTest, AnOlderFileThatIsNotProceduresKeepsItsCopyAndWritesNothing) {
    const std::string complete = legacyFile({legacy("a", "Finder", "com.apple.finder", {"finder.rename"})});
    // Starts from a record that would migrate and removes a single key, so the refusal can only
    // come from that key.
    auto missingKey = *JsonText::parse(complete);
    missingKey[0].erase("undos");
    // "{}" and "null" parse but are no list, "[1]" is a list whose item is no record, and the last
    // record has good steps but lacks most of its keys.
    const std::string cases[] = {"{}", "", "not JSON", "[1]", "null", JsonText::dump(missingKey),
                                 R"([{"id":"a","appName":"Finder","bundleID":"b","steps":["finder.rename"]}])"};
    for (const auto& bytes : cases) {
        SCOPED_TRACE(bytes);
        // Each case needs a stamp of its own, since a second copy within the same second fails
        // before decoding is reached.
        clock_.advance(std::chrono::seconds(1));
        write("procedures.json", bytes);
        try {
            (void)Product::migrate(folder(), clock_);
            ADD_FAILURE() << "migrated";
        } catch (const MigrationError& error) {
            EXPECT_EQ(error.kind(), MigrationError::Kind::undecodable);
            EXPECT_EQ(error.sentence(), "Kestrune couldn't read the older procedures.");
        }
        EXPECT_FALSE(std::filesystem::exists(store()));
        // The copy is there although decoding failed, which shows that copying comes first.
        EXPECT_EQ(Files::read(folder() / "aside" / stamp() / "procedures.json"), bytes);
    }
}

TEST_F(ProductStoreTest, AnAttemptInTheSameSecondFailsOnItsFirstCopy) {
    write("procedures.json", "{}");
    // Decoding fails here, but the copy has already been made under the current stamp.
    EXPECT_THROW((void)Product::migrate(folder(), clock_), MigrationError);
    // The file is now valid and the clock has not moved, so the existing copy is the one thing
    // left to stop the migration.
    write("procedures.json", legacyFile({legacy("a", "Finder", "com.apple.finder", {"finder.rename"})}));
    // Handlers are tried in order, so a MigrationError is caught and reported before the general
    // KestruneError handler could accept it. Swapping the two would let the wrong failure pass.
    try {
        (void)Product::migrate(folder(), clock_);
        ADD_FAILURE() << "migrated over an earlier copy";
    } catch (const MigrationError&) {
        ADD_FAILURE() << "failed as a migration, not as a copy";
    } catch (const KestruneError&) {
    }
    EXPECT_FALSE(std::filesystem::exists(store()));
    EXPECT_EQ(Files::read(folder() / "aside" / stamp() / "procedures.json"), "{}");  // the earlier copy stands
}

TEST_F(ProductStoreTest, ACopyThatFailsStopsTheMigration) {
    write("procedures.json", legacyFile({legacy("a", "Finder", "com.apple.finder", {"finder.rename"})}));
    // A named pipe is a top-level entry but no regular file. The older file itself is valid, so
    // the failure must come from the copying, and no store may be written after it.
    ASSERT_EQ(::mkfifo((folder() / "pipe").c_str(), 0600), 0);
    EXPECT_THROW((void)Product::migrate(folder(), clock_), KestruneError);
    EXPECT_FALSE(std::filesystem::exists(store()));
}

TEST_F(ProductStoreTest, AnOlderFileThatWillNotMoveIsTriedOncePerChange) {
    write("secrets.json", "token");
    write("procedures.json", "{}");
    Product::prepareStore(folder(), clock_, attempts_);
    // Kept now because stamp() will answer something else once the clock moves.
    const auto first = stamp();
    EXPECT_EQ(asides(), std::set<std::string>{first});

    // Before every later request: nothing more is copied while the file stays as it was.
    for (int request = 0; request < 3; ++request) {
        // Without this step a repeated copy would aim at the same folder name and could go
        // unnoticed in the set of names.
        clock_.advance(std::chrono::minutes(1));
        Product::prepareStore(folder(), clock_, attempts_);
    }
    EXPECT_EQ(asides(), std::set<std::string>{first});
    EXPECT_FALSE(std::filesystem::exists(store()));

    // A changed file is worth another attempt.
    write("procedures.json", legacyFile({legacy("a", "Finder", "com.apple.finder", {"finder.rename"})}));
    // The clock stands three minutes after the first attempt, so this attempt gets a folder of its
    // own. attempts_ is the same object throughout; a new one would not remember the failed file.
    Product::prepareStore(folder(), clock_, attempts_);
    EXPECT_EQ(asides(), (std::set<std::string>{first, stamp()}));
    ASSERT_TRUE(Product::load(folder()));
    EXPECT_EQ(Product::load(folder())->procedures.size(), 1u);
}

TEST_F(ProductStoreTest, ASecondPreparationWaitsForTheFirstAndFindsItsWork) {
    write("procedures.json", legacyFile({legacy("a", "Finder", "com.apple.finder", {"finder.rename"})}));
    // Declared outside the block so that it can be joined after the lock is released. Joining
    // inside would wait forever for a thread that waits for the lock.
    std::thread other;
    {
        // Another process is migrating this folder: it holds the lock and writes the new file.
        FileLock held(folder() / ".procedures.lock");
        // The thread may look for the store before or after it is written below. In the first case
        // it has to look again once it gets the lock, or it would migrate over the other process's
        // work.
        other = std::thread([&] { Product::prepareStore(folder(), clock_, attempts_); });
        // The lists are empty while the older file holds one procedure, so a second migration
        // would change these bytes.
        write("procedures.v1.json", R"({"schemaVersion":1,"procedures":[],"held":[]})");
    }
    other.join();
    EXPECT_EQ(Files::read(store()), R"({"schemaVersion":1,"procedures":[],"held":[]})");
    EXPECT_FALSE(std::filesystem::exists(folder() / "aside"));
}

TEST_F(ProductStoreTest, LoadsNothingFromAStoreWithAStepThatIsNoSkill) {
    const std::string good = R"({"schemaVersion":1,"held":[],"procedures":[)"
                             R"({"schemaVersion":1,"id":"a","bundleID":"b","application":"A","steps":[{"skillID":"finder.rename"}]}]})";
    // Loads first as a control: the bad store below differs only by one more record, so its
    // refusal must come from "finder.shred".
    write("procedures.v1.json", good);
    ASSERT_TRUE(Product::load(folder()));
    const std::string bad = R"({"schemaVersion":1,"held":[],"procedures":[)"
                            R"({"schemaVersion":1,"id":"a","bundleID":"b","application":"A","steps":[{"skillID":"finder.rename"}]},)"
                            R"({"schemaVersion":1,"id":"z","bundleID":"b","application":"A","steps":[{"skillID":"finder.shred"}]}]})";
    write("procedures.v1.json", bad);
    // One unregistered step refuses the whole file. The good record is not returned alone, which
    // would hide that another one was dropped.
    EXPECT_EQ(Product::load(folder()), std::nullopt);
    EXPECT_EQ(Files::read(store()), bad);  // left for the user to see
}

}  // namespace
}  // namespace kestrune
