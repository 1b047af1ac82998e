/*
 * Checks a store of JSON values kept in one file, using a temporary data home for each test.
 * Instances opened on the same path share nothing but that file, so the tests write through one
 * and read through another, or look at the file directly. The later tests damage the file, make
 * its reads or its lock fail, and write from two processes at once, to show that stored values
 * outlast each case.
 */
#include "platform/user_defaults.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "fakes/failure_sentence.h"
#include "fakes/file_faults.h"
#include "fakes/forked_processes.h"
#include "fakes/temp_data_home.h"
#include "platform/files.h"

namespace kestrune {
namespace {

// The reader exists before the first write, so it passes only if values are read from the file
// again rather than kept from construction.
TEST(FileUserDefaultsTest, WritesAtOnceAndEveryReaderSeesIt) {
    TempDataHome home;
    const auto file = FileUserDefaults::standardFile(home.assistantFolder());
    EXPECT_EQ(file, home.assistantFolder() / "defaults.json");
    FileUserDefaults writer(file), reader(file);

    EXPECT_FALSE(reader.value("permission"));
    writer.set("permission", "askAlways");
    writer.set("seenBuild", 57);
    EXPECT_EQ(reader.value("permission"), nlohmann::json("askAlways"));
    EXPECT_EQ(reader.value("seenBuild"), nlohmann::json(57));
    writer.remove("permission");
    EXPECT_FALSE(reader.value("permission"));
    EXPECT_EQ(reader.value("seenBuild"), nlohmann::json(57));

    // The mode must match exactly; one extra permission bit fails the test.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all, Files::ownerOnlyFile);
}

TEST(FileUserDefaultsTest, KeepsBytesInTheirOwnForm) {
    TempDataHome home;
    FileUserDefaults defaults(FileUserDefaults::standardFile(home.assistantFolder()));
    // The length is needed because the first byte is zero: the bare literal would give an empty
    // string.
    const std::string bytes("\x00\xff\x10 key", 7);
    defaults.set("blob", UserDefaults::dataValue(bytes));
    EXPECT_EQ(defaults.data("blob"), bytes);
    defaults.set("text", "not bytes");
    EXPECT_FALSE(defaults.data("text"));
    EXPECT_FALSE(defaults.data("missing"));
}

// The stored text breaks off after a comma, so it isn't valid JSON. Reading shows no value, and
// the next set starts afresh after moving the old text to another name.
TEST(FileUserDefaultsTest, UnreadableFileReadsEmptyAndIsKeptAsideOnTheNextWrite) {
    TempDataHome home;
    const auto file = FileUserDefaults::standardFile(home.assistantFolder());
    Files::ensureFolder(file.parent_path());
    Files::writeAtomically(file, "{\"vendor\": \"openAI\",");
    FileUserDefaults defaults(file);

    EXPECT_FALSE(defaults.value("vendor"));
    defaults.set("vendor", "anthropic");
    EXPECT_EQ(defaults.value("vendor"), nlohmann::json("anthropic"));

    int aside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
        if (!entry.path().filename().string().starts_with("defaults.json.unreadable-")) continue;
        ++aside;
        EXPECT_EQ(Files::read(entry.path()), "{\"vendor\": \"openAI\",");
    }
    // Without this count the loop would also pass when nothing had been set aside.
    EXPECT_EQ(aside, 1);
}

TEST(FileUserDefaultsTest, AFileThatCannotBeReadNowFailsTheWriteAndStaysAsItIs) {
    TempDataHome home;
    const auto file = FileUserDefaults::standardFile(home.assistantFolder());
    Files::ensureFolder(file.parent_path());
    const std::string stored = R"({"seenBuild":5,"vendor":"openAI"})";
    Files::writeAtomically(file, stored);
    FileUserDefaults defaults(file);
    {
        const FileFault flaky(FileFault::Call::read, "defaults.json", EIO, 2);
        EXPECT_FALSE(defaults.value("vendor"));  // nothing to show for now
        // A set has to read the file first to keep the other keys. If it took a failed read for an
        // empty file, it would write "permission" alone and lose both stored values, so it must
        // throw instead.
        EXPECT_EQ(failureOf([&] { defaults.set("permission", "askAlways"); }), "Kestrune couldn't read defaults.json: Input/output error.");
    }
    {
        const auto limit = ProcessLimit::noDescriptors();
        // With no descriptor to be had, the change already fails at the lock, before the settings
        // file is touched.
        EXPECT_EQ(failureOf([&] { defaults.remove("vendor"); }), "Kestrune couldn't open the lock .defaults.json.lock: Too many open files.");
    }
    EXPECT_EQ(Files::read(file), stored);  // the settings are all still there, nothing set aside
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 2);  // the file and its lock
    defaults.set("permission", "askAlways");
    EXPECT_EQ(defaults.value("vendor"), nlohmann::json("openAI"));
    EXPECT_EQ(defaults.value("permission"), nlohmann::json("askAlways"));
}

// The processes use different keys, so all 200 values must survive. If one process wrote between
// another's read and write, its key would be overwritten and missing here.
TEST(FileUserDefaultsTest, TwoProcessesLoseNoneOfEachOthersValues) {
    TempDataHome home;
    const auto file = FileUserDefaults::standardFile(home.assistantFolder());
    ASSERT_TRUE(inProcesses(2, [&](int process) {
        FileUserDefaults defaults(file);
        for (int i = 0; i < 100; ++i) defaults.set("key" + std::to_string(process) + "-" + std::to_string(i), i);
    }));
    FileUserDefaults defaults(file);
    for (int process = 0; process < 2; ++process)
        for (int i = 0; i < 100; ++i) EXPECT_EQ(defaults.value("key" + std::to_string(process) + "-" + std::to_string(i)), nlohmann::json(i));
}

}  // namespace
}  // namespace kestrune
