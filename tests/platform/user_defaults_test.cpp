#include "platform/user_defaults.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "fakes/temp_data_home.h"
#include "platform/files.h"

namespace kestrune {
namespace {

TEST(FileUserDefaultsTest, WritesAtOnceAndEveryReaderSeesIt) {
    TempDataHome home;
    const auto file = FileUserDefaults::standardFile();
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

    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all, Files::ownerOnlyFile);
}

TEST(FileUserDefaultsTest, KeepsBytesInTheirOwnForm) {
    TempDataHome home;
    FileUserDefaults defaults(FileUserDefaults::standardFile());
    const std::string bytes("\x00\xff\x10 key", 7);
    defaults.set("blob", UserDefaults::dataValue(bytes));
    EXPECT_EQ(defaults.data("blob"), bytes);
    defaults.set("text", "not bytes");
    EXPECT_FALSE(defaults.data("text"));
    EXPECT_FALSE(defaults.data("missing"));
}

TEST(FileUserDefaultsTest, UnreadableFileReadsEmptyAndIsKeptAsideOnTheNextWrite) {
    TempDataHome home;
    const auto file = FileUserDefaults::standardFile();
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
    EXPECT_EQ(aside, 1);
}

}  // namespace
}  // namespace kestrune
