/*
 * Exercises the .env reader in three stages: turning text into key and value pairs, listing the
 * paths where a file may sit, and looking up loaded values. The parse and candidates tests only
 * compare returned values, while the fixture tests write real files, call load or merge, and then
 * ask string for single keys. What load finds goes into one process-wide table, so those tests
 * also depend on the working directory and the environment, and each has to leave all three as it
 * found them.
 */
#include "core/model/env_file.h"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>
#include <unistd.h>

#include "fakes/temp_data_home.h"
#include "platform/data_paths.h"

namespace kestrune {
namespace {

using Values = std::map<std::string, std::string>;

// Whole maps are compared, so a case fails on an extra key as well as on a missing or altered one.
// That is how lines expected to define nothing are checked.
TEST(EnvFileTest, ParsesLinesByTheFileRules) {
    struct Case { std::string_view what, text; Values values; };
    const Case cases[] = {
        {"spaces and a quoted value", "  KEY  =  \"two words\"  ", {{"KEY", "two words"}}},
        {"quotes keep their inside literally", "K=\" padded \\n \"", {{"K", " padded \\n "}}},
        {"a lone double quote stays", "K=\"", {{"K", "\""}}},
        {"single quotes stay", "K='x'", {{"K", "'x'"}}},
        {"only one pair of quotes goes", "K=\"\"x\"\"", {{"K", "\"x\""}}},
        {"everything after the first equals", "URL=a=b=c", {{"URL", "a=b=c"}}},
        {"comments after spaces and tabs", " \t# A=1\n#B=2\nC=3", {{"C", "3"}}},
        {"a hash in a value belongs to it", "C=3 # three", {{"C", "3 # three"}}},
        {"empty values define nothing", "A=\nB=\"\"\nC= \t", {}},
        {"an empty key defines nothing", "=x\n \t=y", {}},
        {"lines without equals are skipped", "export\nJUST TEXT\nD=4", {{"D", "4"}}},
        {"export stays part of the key", "export E=5", {{"export E", "5"}}},
        {"the first definition wins", "F=1\nF=2", {{"F", "1"}}},
        {"carriage returns end lines", "A=1\rB=2\r\nC=3\r\n", {{"A", "1"}, {"B", "2"}, {"C", "3"}}},
        {"every Unicode line break", "A=1\vB=2\fC=3\u0085D=4\u2028E=5\u2029F=6",
         {{"A", "1"}, {"B", "2"}, {"C", "3"}, {"D", "4"}, {"E", "5"}, {"F", "6"}}},
        {"other white space is kept", "G=\u00a0x\u00a0", {{"G", "\u00a0x\u00a0"}}},
        {"no expansion", "H=$HOME", {{"H", "$HOME"}}},
        {"empty text", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(EnvFile::parse(c.text), c.values);
    }
}

TEST(EnvFileTest, CandidatesAreDataFolderWorkingDirectoryThenLaunchFolders) {
    TempDataHome home;
    const auto cwd = std::filesystem::current_path();
    const auto data = DataPaths::serviceFolder() / ".env";

    // The launch folder g and its parents f, e, d, c and b make six entries, nearest first. The
    // limit leaves out /a/.env and /.env.
    const std::vector<std::filesystem::path> deep{data, cwd / ".env", "/a/b/c/d/e/f/g/.env", "/a/b/c/d/e/f/.env",
                                                  "/a/b/c/d/e/.env",  "/a/b/c/d/.env",    "/a/b/c/.env",
                                                  "/a/b/.env"};
    EXPECT_EQ(EnvFile::candidates("/a/b/c/d/e/f/g/kestrune-cloud"), deep);  // the folder and five parents

    // Here the root comes before the limit of five parents: /opt/k, /opt and / give three entries,
    // and the root is not repeated.
    const std::vector<std::filesystem::path> shallow{data, cwd / ".env", "/opt/k/.env", "/opt/.env", "/.env"};
    EXPECT_EQ(EnvFile::candidates("/opt/k/kestrune-cloud"), shallow);  // stops at the root

    // Paths compare element by element, so a "./" left in the result would fail. The working
    // directory appears twice, once for itself and once as the parent of bin, because duplicates
    // are not removed.
    const std::vector<std::filesystem::path> relative{data, cwd / ".env", cwd / "bin/.env", cwd / ".env"};
    const auto found = EnvFile::candidates("./bin/kestrune-cloud");
    // This must stop the test when it fails, since begin() + 4 on a shorter list would run past
    // its end. The entries after the fourth depend on where the tests run, so they are not
    // compared.
    ASSERT_GE(found.size(), 4u);
    EXPECT_EQ(std::vector(found.begin(), found.begin() + 4), relative);  // taken from the working directory

    EXPECT_EQ(EnvFile::candidates(""), (std::vector<std::filesystem::path>{data, cwd / ".env"}));
}

// Gives each test an empty work folder as its working directory, next to a service folder for the
// data file. TearDown runs before the members are destroyed, so home_ still exists while it cleans
// up.
class EnvFileLoadTest : public testing::Test {
protected:
    void SetUp() override {
        // Has to be read before the working directory changes below, or TearDown would return to
        // the wrong place.
        saved_ = std::filesystem::current_path();
        work_ = home_.root() / "work";
        std::filesystem::create_directories(work_);
        // An ofstream creates no folders and reports a failed open only through its state, so
        // without this the data file would silently not be written.
        std::filesystem::create_directories(DataPaths::serviceFolder());
        std::filesystem::current_path(work_);
        ::unsetenv("KESTRUNE_ENV_TEST_A");
    }
    void TearDown() override {
        // Comes first so that the process is no longer inside the temporary tree. Both files are
        // then removed before the final load, which would otherwise read them again.
        std::filesystem::current_path(saved_);
        ::unsetenv("KESTRUNE_ENV_TEST_A");
        std::filesystem::remove(home_.root() / "KestruneCloud" / ".env");
        std::filesystem::remove(work_ / ".env");
        EnvFile::load();  // leave no test values behind in the process-wide table
    }
    // Binary mode keeps the \r\n of the test texts as given. The temporary stream closes at the
    // end of the statement, so the text is in the file before load runs.
    static void write(const std::filesystem::path& file, std::string_view text) {
        std::ofstream(file, std::ios::binary) << text;
    }

    TempDataHome home_;
    std::filesystem::path saved_, work_;
};

TEST_F(EnvFileLoadTest, EarlierFilesWinAndEmptyDefinitionsLeaveRoomForLaterOnes) {
    write(DataPaths::serviceFolder() / ".env", "KESTRUNE_ENV_TEST_A=data\nKESTRUNE_ENV_TEST_B=\"\"\n");
    // The values are compared exactly, so a carriage return left on "work" would fail the checks
    // for B and C.
    write(work_ / ".env", "KESTRUNE_ENV_TEST_A=work\r\nKESTRUNE_ENV_TEST_B=work\r\nKESTRUNE_ENV_TEST_C=work\r\n");
    EnvFile::load();
    EXPECT_EQ(EnvFile::string("KESTRUNE_ENV_TEST_A"), "data");
    EXPECT_EQ(EnvFile::string("KESTRUNE_ENV_TEST_B"), "work");
    EXPECT_EQ(EnvFile::string("KESTRUNE_ENV_TEST_C"), "work");
    EXPECT_EQ(EnvFile::string("KESTRUNE_ENV_TEST_MISSING"), std::nullopt);

    // Every load starts from an empty table.
    std::filesystem::remove(work_ / ".env");
    EnvFile::load();
    EXPECT_EQ(EnvFile::string("KESTRUNE_ENV_TEST_C"), std::nullopt);
}

// The bytes ff and fe occur in no valid UTF-8 text. The file is passed over without an error, and
// the definition in the next file takes effect.
TEST_F(EnvFileLoadTest, SkipsFilesThatAreNotUtf8) {
    write(DataPaths::serviceFolder() / ".env", "KESTRUNE_ENV_TEST_A=\xff\xfe\n");
    write(work_ / ".env", "KESTRUNE_ENV_TEST_A=work\n");
    EnvFile::load();
    EXPECT_EQ(EnvFile::string("KESTRUNE_ENV_TEST_A"), "work");
}

TEST_F(EnvFileLoadTest, TheProcessEnvironmentWinsUnlessItIsEmpty) {
    write(work_ / ".env", "KESTRUNE_ENV_TEST_A=file\n");
    EnvFile::load();
    ::setenv("KESTRUNE_ENV_TEST_A", "", 1);
    // The variable is set after load, so string consults the environment at each lookup and not a
    // copy taken while loading.
    EXPECT_EQ(EnvFile::string("KESTRUNE_ENV_TEST_A"), "file");
    ::setenv("KESTRUNE_ENV_TEST_A", "process", 1);
    EXPECT_EQ(EnvFile::string("KESTRUNE_ENV_TEST_A"), "process");
}

TEST_F(EnvFileLoadTest, MergeReloadsAndFillsOnlyMissingOrEmptyEntries) {
    write(work_ / ".env", "KESTRUNE_ENV_TEST_A=file\nKESTRUNE_ENV_TEST_B=file\nKESTRUNE_ENV_TEST_C=file\n");
    Values values{{"KESTRUNE_ENV_TEST_A", ""}, {"KESTRUNE_ENV_TEST_B", "mine"}, {"OTHER", "kept"}};
    EnvFile::merge(values);  // no explicit load first: merge loads the files itself
    // B keeps its own value although the file defines it, and OTHER stays although no file names
    // it.
    EXPECT_EQ(values, (Values{{"KESTRUNE_ENV_TEST_A", "file"},
                              {"KESTRUNE_ENV_TEST_B", "mine"},
                              {"KESTRUNE_ENV_TEST_C", "file"},
                              {"OTHER", "kept"}}));
    // Merging also leaves the process-wide table filled, so later lookups see the same files.
    EXPECT_EQ(EnvFile::string("KESTRUNE_ENV_TEST_C"), "file");
}

}  // namespace
}  // namespace kestrune
