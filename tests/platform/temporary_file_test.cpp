/*
 * Checks that a temporary file has a unique name, can be read and written by its owner only, and
 * is removed when its object goes out of scope. The paths are copied out of the inner block so
 * that they can be looked up after both objects are gone.
 */
#include "platform/temporary_file.h"

#include "platform/files.h"

#include "fakes/failure_sentence.h"
#include "fakes/temp_data_home.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(TemporaryFileTest, IsPrivateFreshlyNamedAndGoneWithItsScope) {
    const TempDataHome folder;
    std::filesystem::path first, second;
    {
        const TemporaryFile a("kestrune-", ".applescript", folder.root());
        const TemporaryFile b("kestrune-", ".applescript", folder.root());
        first = a.path();
        second = b.path();
        EXPECT_NE(first, second);
        EXPECT_EQ(first.parent_path(), folder.root());
        const auto name = first.filename().string();
        EXPECT_TRUE(name.starts_with("kestrune-") && name.ends_with(".applescript")) << name;
        EXPECT_EQ(name.size(), std::string("kestrune-.applescript").size() + 36);  // a UUID between them
        struct stat info{};
        ASSERT_EQ(::stat(first.c_str(), &info), 0);
        // The mask includes the set-ID and sticky bits, so the mode must be exactly 0600.
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        EXPECT_EQ(Files::read(first), "");

        a.write("tell application \"Finder\"\nend tell");
        // The second text is shorter, so a write that didn't truncate would leave the tail of the
        // first.
        a.write("return 1");
        EXPECT_EQ(Files::read(first), "return 1");
    }
    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_FALSE(std::filesystem::exists(second));
    EXPECT_EQ(failureOf([&] { TemporaryFile("kestrune-", ".scpt", folder.root() / "missing"); }),
              "Kestrune couldn't write a temporary file: No such file or directory.");
}

}  // namespace
}  // namespace kestrune
