/*
 * Checks the table of abilities per application that Hands keeps in hands.json inside the
 * assistant folder. Hands::record reads the table, adds one ability and writes it back, while
 * Hands::line turns one application's list into a sentence. The fixture's helpers go to the file
 * directly, so tests can plant any bytes and see what is really stored. Content that cannot be
 * decoded is set aside and replaced, but a file that merely cannot be read at the moment must stay
 * untouched. Records made at once by several threads or processes must all survive.
 */
#include "core/runtime/hands.h"

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "fakes/file_faults.h"
#include "fakes/forked_processes.h"
#include "fakes/temp_data_home.h"
#include "platform/files.h"
#include "platform/json_text.h"

namespace kestrune {
namespace {

class HandsTest : public testing::Test {
protected:
    std::filesystem::path handsFile() const { return home_.assistantFolder() / "hands.json"; }
    void writeHands(std::string_view bytes) const {
        // A new home has no assistant folder until something is recorded, so it has to be made
        // before the file.
        Files::ensureFolder(home_.assistantFolder());
        Files::writeAtomically(handsFile(), bytes);
    }
    // Gives null for a missing file as well as for one that does not parse. Null equals no object,
    // so comparisons with an expected table then fail instead of passing by chance.
    nlohmann::json storedTable() const {
        const auto bytes = Files::read(handsFile());
        if (!bytes) return nullptr;
        return JsonText::parse(*bytes).value_or(nullptr);
    }
    // Call this only once the assistant folder exists, since directory_iterator throws on a
    // missing one. Only the start of the name is matched, as the rest can differ from one file to
    // the next.
    std::vector<std::filesystem::path> setAside() const {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(home_.assistantFolder()))
            if (entry.path().filename().string().starts_with("hands.json.unreadable-")) found.push_back(entry.path());
        return found;
    }

    TempDataHome home_;
    // Must stay below home_: members are initialised in the order of their declaration, and this
    // one calls home_.
    const std::filesystem::path folder_ = home_.assistantFolder();
};

TEST_F(HandsTest, MissingFileGivesNoLineAndTheFirstRecordCreatesFolderAndFile) {
    EXPECT_EQ(Hands::line("com.apple.Pages", folder_), "");
    // Asking for a line must leave nothing on disk; only a record may create the folder.
    EXPECT_FALSE(std::filesystem::exists(home_.assistantFolder()));

    Hands::record("com.apple.Pages", "scripting", folder_);
    // The library reads a list of pairs that each begin with a string as an object, so this stands
    // for {"com.apple.Pages":["scripting"]}.
    EXPECT_EQ(storedTable(), nlohmann::json({{"com.apple.Pages", {"scripting"}}}));
    EXPECT_EQ(Hands::line("com.apple.Pages", folder_), "Known hands for this application: scripting.");
}

TEST_F(HandsTest, AbilitiesAreSortedWithoutDuplicatesPerApplication) {
    Hands::record("com.apple.Pages", "scripting", folder_);
    Hands::record("com.apple.Pages", "app", folder_);
    Hands::record("com.apple.Pages", "app", folder_);
    Hands::record("com.apple.Keynote", "docs", folder_);

    EXPECT_EQ(Hands::line("com.apple.Pages", folder_), "Known hands for this application: app, scripting.");
    EXPECT_EQ(Hands::line("com.apple.Keynote", folder_), "Known hands for this application: docs.");
    EXPECT_EQ(storedTable(), nlohmann::json({{"com.apple.Keynote", {"docs"}}, {"com.apple.Pages", {"app", "scripting"}}}));
}

TEST_F(HandsTest, AKnownAbilityLeavesTheFileAsItIsAndAnUnsortedListIsSorted) {
    Hands::record("com.apple.Pages", "app", folder_);
    const auto inode = [this] {
        struct stat info {};
        return ::stat(handsFile().c_str(), &info) == 0 ? info.st_ino : 0;
    };
    const auto first = inode();
    // A failed stat gives 0. Without this check two failures would compare equal and look like an
    // untouched file.
    ASSERT_NE(first, 0u);
    // A rewrite replaces the file with a new one, so the same inode means it was not rewritten.
    Hands::record("com.apple.Pages", "app", folder_);
    EXPECT_EQ(inode(), first);

    // The ability is already listed here, yet the file has to be written again because its order
    // is wrong. Whether to write therefore depends on the table changing, not just on the ability
    // being new.
    writeHands(R"({"com.apple.Pages":["selection","app"]})");
    Hands::record("com.apple.Pages", "app", folder_);
    EXPECT_EQ(storedTable(), nlohmann::json({{"com.apple.Pages", {"app", "selection"}}}));
}

TEST_F(HandsTest, LineQuotesStoredOrderAndMatchesOnlyTheExactIdentifier) {
    // Sorting is the work of record. A line quotes the list as it finds it, so "selection" stays
    // ahead of "app".
    writeHands(R"({"com.apple.Pages":["selection","app","document"],"":["x"]})");
    EXPECT_EQ(Hands::line("com.apple.Pages", folder_), "Known hands for this application: selection, app, document.");
    for (const char* other : {"com.apple.pages", "com.apple.Pages ", "com.apple", "com.apple.Pages.beta"}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(Hands::line(other, folder_), "");
    }
    // An empty list gives no line at all, not a sentence with nothing after the colon.
    writeHands(R"({"com.apple.Pages":[]})");
    EXPECT_EQ(Hands::line("com.apple.Pages", folder_), "");
}

TEST_F(HandsTest, EmptyIdentifierOrAbilityIsNeverWritten) {
    Hands::record("", "app", folder_);
    Hands::record("com.apple.Pages", "", folder_);
    EXPECT_FALSE(std::filesystem::exists(handsFile()));
    EXPECT_EQ(Hands::line("", folder_), "");
}

TEST_F(HandsTest, UndecodableFileReadsAsEmptyAndIsSetAsideBeforeBeingReplaced) {
    const std::string damaged[] = {
        R"(["com.apple.Pages"])",                 // an array, not an object
        R"({"com.apple.Pages":"app"})",           // a value that is not a list
        R"({"com.apple.Pages":["app",3]})",       // a list with something other than text
        "{\"com.apple.Pages\":[\"app\"",          // cut short
        "\xff\xfe not json",
    };
    for (const auto& bytes : damaged) {
        SCOPED_TRACE(bytes);
        writeHands(bytes);
        EXPECT_EQ(Hands::line("com.apple.Pages", folder_), "");

        Hands::record("com.apple.TextEdit", "app", folder_);
        // Nothing is rescued from the damaged table, not even the valid "app" beside the 3; the
        // new file starts with this record alone.
        EXPECT_EQ(storedTable(), nlohmann::json({{"com.apple.TextEdit", {"app"}}}));
        const auto aside = setAside();
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(Files::read(aside.front()), bytes);
        // All cases share one home, so a file left here would make the next round count two.
        std::filesystem::remove(aside.front());
    }
}

TEST_F(HandsTest, ConcurrentRecordsNeverLoseEachOther) {
    std::vector<std::thread> threads;
    // Each thread has its own application, but all of them rewrite the same file. If two read the
    // same old table, the later write would drop the other's ability, and one of the 40 records
    // would be missing below.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < 5; ++i) Hands::record("app" + std::to_string(t), "ability" + std::to_string(i), folder_);
        });
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(Hands::line("app" + std::to_string(t), folder_),
                  "Known hands for this application: ability0, ability1, ability2, ability3, ability4.");
}

TEST_F(HandsTest, AFileThatCannotBeReadNowIsKeptAndOnlyTheNewAbilityDropped) {
    const std::string stored = R"({"com.apple.Pages":["app","scripting"]})";
    writeHands(stored);
    // Unlike damaged content, a failed read says nothing about what the file holds. Replacing it
    // or setting it aside could cost good records, so losing the one new ability is the smaller
    // harm.
    for (const auto& failure : passingFailures("hands.json")) {
        SCOPED_TRACE(failure.label);
        failure.under([this] { Hands::record("com.apple.TextEdit", "document", folder_); });
        EXPECT_EQ(Files::read(handsFile()), stored);
        EXPECT_TRUE(setAside().empty());
        EXPECT_EQ(Hands::line("com.apple.Pages", folder_), "Known hands for this application: app, scripting.");
    }
    // The same record succeeds once the failures are over, which shows that they left nothing
    // behind to block it.
    Hands::record("com.apple.TextEdit", "document", folder_);
    EXPECT_EQ(storedTable(), nlohmann::json({{"com.apple.Pages", {"app", "scripting"}}, {"com.apple.TextEdit", {"document"}}}));
}

TEST_F(HandsTest, RecordsFromTwoProcessesNeverLoseEachOther) {
    // A mutex in memory would be enough for the threads above but not here, where the writers
    // share only the file system.
    ASSERT_TRUE(inProcesses(2, [this](int process) {
        for (int i = 0; i < 60; ++i) Hands::record("app" + std::to_string(process), "ability" + std::to_string(100 + i), folder_);
    }));
    const auto table = storedTable();
    // Lists hold no duplicates, so 60 entries mean that each ability of that process was kept.
    for (const char* app : {"app0", "app1"}) EXPECT_EQ(table[app].size(), 60u) << app;
}

}  // namespace
}  // namespace kestrune
