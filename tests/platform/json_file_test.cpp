#include "platform/json_file.h"

#include "platform/files.h"
#include "platform/kestrune_error.h"

#include "fakes/failure_sentence.h"
#include "fakes/file_faults.h"
#include "fakes/forked_processes.h"
#include "fakes/temp_folder.h"

#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kestrune {
namespace {

int asideCount(const std::filesystem::path& folder, const std::string& name) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(name + ".unreadable-")) ++count;
    return count;
}

mode_t modeOf(const std::filesystem::path& path) {
    struct stat info{};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

TEST(JsonFileTest, ReadsTheValueAndTellsAMissingFileFromAnUnreadableOne) {
    TempFolder folder;
    struct Case {
        const char* name;
        std::optional<std::string> bytes;  // none: nothing at the path
        std::optional<nlohmann::json> value;
        bool unreadable;
    };
    const Case cases[] = {
        {"missing", std::nullopt, std::nullopt, false},
        {"object", R"({"b":1,"a":[true]})", nlohmann::json{{"a", {true}}, {"b", 1}}, false},
        {"scalar", "null", nlohmann::json(nullptr), false},  // any one value reads; its shape is the store's to judge
        {"empty", "", std::nullopt, true},
        {"cut short", R"([{"email":)", std::nullopt, true},
        {"two values", "{} {}", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = folder / c.name;
        if (c.bytes) folder.file(c.name, *c.bytes);
        const auto contents = JsonFile::read(path);
        EXPECT_EQ(contents.value, c.value);
        EXPECT_EQ(contents.unreadable, c.unreadable);
    }
    // A folder where the file belongs cannot be read as one: a failure, which says nothing of
    // damage, while one who only looks sees nothing there.
    std::filesystem::create_directory(folder / "folder");
    EXPECT_EQ(failureOf([&] { (void)JsonFile::read(folder / "folder"); }), "Kestrune couldn't read folder: Is a directory.");
    const auto peeked = JsonFile::peek(folder / "folder");
    EXPECT_FALSE(peeked.value);
    EXPECT_FALSE(peeked.unreadable);
    EXPECT_EQ(JsonFile::peek(folder / "object").value, nlohmann::json({{"a", {true}}, {"b", 1}}));
}

TEST(JsonFileTest, WritesCompactJsonWholeWithTheMode) {
    TempFolder folder;
    const auto sorted = folder / "sorted.json";
    JsonFile::write(sorted, nlohmann::json{{"b", 1}, {"a", "caf\xc3\xa9"}}, Files::ownerOnlyFile);
    EXPECT_EQ(Files::read(sorted), R"({"a":"café","b":1})");
    EXPECT_EQ(modeOf(sorted), 0600u);

    const auto ordered = folder / "ordered.json";
    nlohmann::ordered_json record;
    record["email"] = "ada@example.com";
    record["salt"] = "c2FsdA==";
    JsonFile::write(ordered, nlohmann::ordered_json::array({record}), Files::sharedFile);
    EXPECT_EQ(Files::read(ordered), R"([{"email":"ada@example.com","salt":"c2FsdA=="}])");
    EXPECT_EQ(modeOf(ordered), 0644u);
}

TEST(JsonFileTest, MovesAnUnreadableFileAsideOnceBeforeReplacingIt) {
    TempFolder folder;
    const auto file = folder.file("items.json", "not json");
    bool unreadable = JsonFile::read(file).unreadable;
    ASSERT_TRUE(unreadable);

    JsonFile::write(file, nlohmann::json{{"k", 1}}, Files::ownerOnlyFile, unreadable);
    EXPECT_FALSE(unreadable);
    EXPECT_EQ(Files::read(file), R"({"k":1})");
    ASSERT_EQ(asideCount(folder.root(), "items.json"), 1);
    for (const auto& entry : std::filesystem::directory_iterator(folder.root())) {
        if (entry.path().filename() != "items.json") {
            EXPECT_EQ(Files::read(entry.path()), "not json");
        }
    }

    JsonFile::write(file, nlohmann::json{{"k", 2}}, Files::ownerOnlyFile, unreadable);
    EXPECT_EQ(asideCount(folder.root(), "items.json"), 1);  // what was set aside once stays the only copy
    EXPECT_EQ(Files::read(file), R"({"k":2})");

    // The unreadable file may have gone meanwhile; the write then simply makes the file.
    bool gone = true;
    JsonFile::write(folder / "fresh.json", nlohmann::json::array(), Files::ownerOnlyFile, gone);
    EXPECT_FALSE(gone);
    EXPECT_EQ(Files::read(folder / "fresh.json"), "[]");
}

TEST(JsonFileTest, TheOrderedFormIsMovedAsideAndWrittenAlike) {
    TempFolder folder;
    const auto file = folder.file("records.json", "[{\"a\":");
    bool unreadable = JsonFile::read(file).unreadable;
    ASSERT_TRUE(unreadable);

    nlohmann::ordered_json record;
    record["zone"] = 1;
    record["alpha"] = true;
    JsonFile::write(file, nlohmann::ordered_json::array({record}), Files::ownerOnlyFile, unreadable);
    EXPECT_FALSE(unreadable);
    EXPECT_EQ(Files::read(file), R"([{"zone":1,"alpha":true}])");  // the keys keep the order they were put in
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(asideCount(folder.root(), "records.json"), 1);
}

TEST(JsonFileTest, NeverWritesOverAnUnreadableFileItCannotMoveAside) {
    TempFolder folder;
    // The longest name the file system takes leaves no room for the suffix of the name set aside.
    const std::string name(255, 'k');
    const auto file = folder.file(name, "kept");
    bool unreadable = true;
    EXPECT_EQ(failureOf([&] { JsonFile::write(file, nlohmann::json::object(), Files::ownerOnlyFile, unreadable); }),
              "Kestrune couldn't save " + name + ": File name too long.");
    EXPECT_TRUE(unreadable);
    EXPECT_EQ(Files::read(file), "kept");
}

TEST(JsonFileTest, UpdatesUnderTheFilesLockAndLeavesAFileItCannotReadAsItIs) {
    TempFolder folder;
    const auto file = folder / "store" / "items.json";
    const auto add = [&](const std::string& key) {
        JsonFile::update(file, Files::ownerOnlyFile, [&](JsonFile::Contents& found) {
            auto table = JsonFile::objectOf(found);
            table[key] = true;
            return std::optional(table);
        });
    };
    add("first");  // the folder is made
    EXPECT_EQ(Files::read(file), R"({"first":true})");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_TRUE(std::filesystem::exists(folder / "store" / ".items.json.lock"));

    // A read that fails for a passing reason: the change is not even asked, the file stays whole.
    int asked = 0;
    const auto count = [&](JsonFile::Contents&) {
        ++asked;
        return std::optional(nlohmann::json::object());
    };
    {
        const FileFault flaky(FileFault::Call::read, "items.json", EIO);
        EXPECT_EQ(failureOf([&] { JsonFile::update(file, Files::ownerOnlyFile, count); }),
                  "Kestrune couldn't read items.json: Input/output error.");
    }
    {
        const auto limit = ProcessLimit::noDescriptors();
        EXPECT_THROW(JsonFile::update(file, Files::ownerOnlyFile, count), KestruneError);
    }
    {
        // A full disk fails the write and leaves the old file and no temporary.
        const auto limit = ProcessLimit::fileSize(4);
        EXPECT_THROW(add("second"), KestruneError);
    }
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(Files::read(file), R"({"first":true})");
    EXPECT_EQ(asideCount(folder / "store", "items.json"), 0);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "store"), {}), 2);  // the file and its lock

    // A value of another shape, read whole, is damage: kept aside, then replaced.
    Files::writeAtomically(file, "[1]");
    add("third");
    EXPECT_EQ(Files::read(file), R"({"third":true})");
    EXPECT_EQ(asideCount(folder / "store", "items.json"), 1);

    // Two processes changing the file at once lose none of each other's changes.
    ASSERT_TRUE(inProcesses(2, [&](int process) {
        for (int i = 0; i < 100; ++i) add(std::to_string(process) + "-" + std::to_string(i));
    }));
    EXPECT_EQ(JsonFile::read(file).value->size(), 201u);
}

}  // namespace
}  // namespace kestrune
