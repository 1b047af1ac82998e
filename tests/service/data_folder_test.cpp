#include "service/data_folder.h"

#include "fakes/temp_data_home.h"
#include "platform/files.h"
#include "platform/kestrune_error.h"

#include <gtest/gtest.h>

#include <fstream>

namespace kestrune {
namespace {

namespace fs = std::filesystem;

fs::perms rightsOf(const fs::path& path) {
    return fs::symlink_status(path).permissions() & fs::perms::all;
}

class DataFolderTest : public testing::Test {
protected:
    TempDataHome home;
    const fs::path folder = home.root() / "KestruneCloud";
};

TEST_F(DataFolderTest, MakesTheFolderAndMissingParentsOwnerOnly) {
    const auto nested = home.root() / "share" / "KestruneCloud";
    DataFolder::ensure(nested);
    EXPECT_EQ(rightsOf(nested), fs::perms::owner_all);
    EXPECT_EQ(rightsOf(nested.parent_path()), fs::perms::owner_all);
    // An existing folder is left alone until the service starts.
    fs::permissions(nested, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    DataFolder::ensure(nested);
    EXPECT_EQ(rightsOf(nested), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);

    { std::ofstream blocker(home.root() / "file"); }
    EXPECT_THROW(DataFolder::ensure(home.root() / "file" / "KestruneCloud"), KestruneError);
    EXPECT_THROW(DataFolder::prepare(home.root() / "file" / "KestruneCloud"), KestruneError);
}

TEST_F(DataFolderTest, NarrowsAnOlderFolderAndItsFilesAndClearsCutShortSaves) {
    // What an older build left: a folder and files that everyone could read, and the temporary
    // file of a save that a kill cut short.
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    Files::writeAtomically(folder / "waitlist.json", "[]", Files::sharedFile);
    Files::writeAtomically(folder / "model-ledger.jsonl", "{}\n", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_write);
    Files::writeAtomically(folder / "accounts.json", "[]", fs::perms::owner_read);  // narrower already: kept
    Files::writeAtomically(folder / ".accounts.json.0123456789ab.tmp", "[{\"email\":");
    // A file elsewhere that a link inside points to is not the folder's to change.
    Files::writeAtomically(home.root() / "elsewhere.txt", "x", Files::sharedFile);
    fs::create_symlink(home.root() / "elsewhere.txt", folder / "link");

    DataFolder::prepare(folder);
    EXPECT_EQ(rightsOf(folder), fs::perms::owner_all);
    EXPECT_EQ(rightsOf(folder / "waitlist.json"), Files::ownerOnlyFile);
    EXPECT_EQ(rightsOf(folder / "model-ledger.jsonl"), Files::ownerOnlyFile);
    EXPECT_EQ(rightsOf(folder / "accounts.json"), fs::perms::owner_read);
    EXPECT_FALSE(fs::exists(folder / ".accounts.json.0123456789ab.tmp"));
    EXPECT_EQ(Files::read(folder / "waitlist.json"), "[]");
    EXPECT_EQ(rightsOf(home.root() / "elsewhere.txt"), Files::sharedFile);

    // A folder that is missing is made.
    fs::remove_all(folder);
    DataFolder::prepare(folder);
    EXPECT_EQ(rightsOf(folder), fs::perms::owner_all);
}

}  // namespace
}  // namespace kestrune
