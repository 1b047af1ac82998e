/*
 * Checks the basic file operations, the locks and the choice of data folders against a real
 * temporary folder. The central rule is that a failure stays visible and harmless: a read error is
 * not mistaken for a missing file, a cut-short write leaves no fragment, and files are set aside
 * or copied without overwriting others. The lock tests use a second thread and a forked child as
 * rivals. Some tests change environment variables or process limits and put them back before they
 * end.
 */
#include "platform/data_paths.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/kestrune_error.h"

#include "fakes/failure_sentence.h"
#include "fakes/file_faults.h"
#include "fakes/scoped_variable.h"

#include <atomic>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrune {
namespace {

// Gives each test a new folder and removes it with all its contents afterwards, so tests cannot
// see each other's files. mkdtemp writes the chosen name into the pattern, which is why that is a
// local array.
class FilesTest : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kestrune-files-XXXXXX";
        folder_ = ::mkdtemp(pattern);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::filesystem::path folder_;
};

// Only the permission bits with setuid, setgid and sticky, without the file type, so that a result
// compares with 0600 or 0644.
mode_t modeOf(const std::filesystem::path& path) {
    struct stat info{};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

TEST_F(FilesTest, WritesWholeFilesWithTheirModeAndLeavesNoTemporaries) {
    const auto file = folder_ / "accounts.json";
    Files::writeAtomically(file, "first", Files::ownerOnlyFile);
    Files::writeAtomically(file, "second", Files::ownerOnlyFile);
    EXPECT_EQ(Files::read(file), "second");
    EXPECT_EQ(modeOf(file), 0600u);
    // The iterator lists hidden names too, so a leftover temporary would make this 2.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), {}), 1);
    EXPECT_THROW(Files::writeAtomically(folder_ / "missing" / "x.json", "x"), KestruneError);
    EXPECT_FALSE(Files::read(folder_ / "nothing"));
}

TEST_F(FilesTest, RemovesOnlyTheTemporariesOfCutShortWrites) {
    // A temporary is named with a period, the file's name, a period, twelve lower-case hex digits
    // and ".tmp". The names in kept each miss one part or more: upper-case digits, eleven digits,
    // no leading period, an ending after ".tmp", no file name.
    const char* left[] = {".accounts.json.0123456789ab.tmp", ".waitlist.json.ffffffffffff.tmp"};
    const char* kept[] = {"accounts.json", ".accounts.json.0123456789AB.tmp", ".accounts.json.0123456789a.tmp",
                          "accounts.json.0123456789ab.tmp", ".accounts.json.0123456789ab.tmp.bak", ".0123456789ab.tmp",
                          "notes.tmp"};
    for (const auto* name : left) Files::writeAtomically(folder_ / name, "cut short");
    for (const auto* name : kept) Files::writeAtomically(folder_ / name, "mine");
    std::filesystem::create_directory(folder_ / ".sessions.json.abcdefabcdef.tmp");  // only files go
    EXPECT_EQ(Files::removeTemporaries(folder_), 2u);
    for (const auto* name : left) EXPECT_FALSE(std::filesystem::exists(folder_ / name)) << name;
    for (const auto* name : kept) EXPECT_EQ(Files::read(folder_ / name), "mine") << name;
    EXPECT_TRUE(std::filesystem::is_directory(folder_ / ".sessions.json.abcdefabcdef.tmp"));
    // A missing folder holds nothing to remove and is no error.
    EXPECT_EQ(Files::removeTemporaries(folder_ / "missing"), 0u);
}

TEST_F(FilesTest, AppendsLinesFromManyThreadsWithoutLosingAny) {
    const auto file = folder_ / "ledger.jsonl";
    Files::writeAtomically(file, "kept\n");
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Each thread repeats a letter of its own, a to h, so a line mixing two letters would
            // show two writers overlapping.
            for (int i = 0; i < 200; ++i) Files::appendLine(file, std::string(100, static_cast<char>('a' + t)));
        });
    for (auto& thread : threads) thread.join();
    const auto text = *Files::read(file);
    EXPECT_EQ(text.rfind("kept\n", 0), 0u);
    std::size_t lines = 0;
    // The walk starts after the five bytes of "kept\n" and goes on by 101, a hundred letters and
    // the newline.
    for (std::size_t at = 5; at < text.size(); at += 101) {
        ASSERT_EQ(text[at + 100], '\n');
        EXPECT_EQ(text.find_first_not_of(text[at], at), at + 100);  // no line mixes two writers
        ++lines;
    }
    // 8 threads with 200 lines each.
    EXPECT_EQ(lines, 1600u);
}

TEST_F(FilesTest, AFailedReadIsAnErrorAndOnlyAMissingFileReadsAsNone) {
    const auto file = folder_ / "defaults.json";
    Files::writeAtomically(file, "{}");
    EXPECT_EQ(Files::readIfPresent(folder_ / "missing.json"), std::nullopt);
    EXPECT_EQ(Files::readIfPresent(file), "{}");
    {
        // A single read of defaults.json fails with EIO. readIfPresent must throw here: a caller
        // told that the file is missing could replace a good file with a new one.
        const FileFault flaky(FileFault::Call::read, "defaults.json", EIO);
        EXPECT_EQ(failureOf([&] { (void)Files::readIfPresent(file); }), "Kestrune couldn't read defaults.json: Input/output error.");
        EXPECT_EQ(Files::readIfPresent(file), "{}");  // one failure, and the next read passes
    }
    {
        // The limit holds until the end of this block, so opening the file fails although it
        // exists.
        const auto limit = ProcessLimit::noDescriptors();
        EXPECT_EQ(failureOf([&] { (void)Files::readIfPresent(file); }), "Kestrune couldn't read defaults.json: Too many open files.");
        EXPECT_EQ(Files::read(file), std::nullopt);  // a caller that only looks sees nothing
    }
    std::filesystem::create_directory(folder_ / "folder.json");
    // Something is there but cannot be read as a file, so this is an error and not an empty
    // result.
    EXPECT_THROW((void)Files::readIfPresent(folder_ / "folder.json"), KestruneError);
}

TEST_F(FilesTest, AFailedAppendLeavesNoPartOfItsLineAndANewLineNeverJoinsAFragment) {
    const auto file = folder_ / "events.jsonl";
    Files::writeAtomically(file, "{\"a\":1}\n");
    {
        // The disk fills five bytes into the line.
        const auto limit = ProcessLimit::fileSize(std::filesystem::file_size(file) + 5);
        EXPECT_THROW(Files::appendLine(file, R"({"id":"r2","version":"2.0"})"), KestruneError);
    }
    EXPECT_EQ(Files::read(file), "{\"a\":1}\n");
    Files::appendLine(file, R"({"id":"r2"})");
    EXPECT_EQ(Files::read(file), "{\"a\":1}\n{\"id\":\"r2\"}\n");

    // What a writer stopped mid-line left (a crash, an older build) stays a line of its own.
    Files::writeAtomically(file, "{\"a\":1}\n{\"id\":\"r");
    // The file does not end in a newline, so the append puts one in first. The fragment stays as a
    // broken line, and the new record can be read.
    Files::appendLine(file, R"({"id":"r3"})");
    EXPECT_EQ(Files::read(file), "{\"a\":1}\n{\"id\":\"r\n{\"id\":\"r3\"}\n");

    struct Case { std::string_view text, whole; };
    // Keeps the text up to and including its last newline: "a\nb" gives "a\n", and "a" without a
    // newline gives nothing.
    const Case cases[] = {{"", ""}, {"a", ""}, {"a\n", "a\n"}, {"a\nb", "a\n"}, {"a\nb\n", "a\nb\n"}, {"\n\n", "\n\n"}};
    for (const auto& c : cases) EXPECT_EQ(Files::wholeLines(c.text), c.whole) << c.text;
}

TEST_F(FilesTest, CreatesFoldersAndMovesUnreadableFilesAside) {
    const auto nested = folder_ / "a" / "b";
    Files::ensureFolder(nested, Files::ownerOnlyFolder);
    EXPECT_EQ(modeOf(nested), 0700u);
    const auto file = nested / "waitlist.json";
    Files::writeAtomically(file, "{broken");
    const auto aside = Files::moveAside(file);
    ASSERT_TRUE(aside);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(Files::read(*aside), "{broken");
    EXPECT_EQ(aside->filename().string().rfind("waitlist.json.unreadable-", 0), 0u);
    Files::writeAtomically(file, "{again");
    // The same name is set aside again straight away, and the new name must differ or the first
    // file would be overwritten.
    const auto second = Files::moveAside(file);
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *aside);
    // The file has just been moved away, so there is nothing to set aside and the result is empty.
    EXPECT_FALSE(Files::moveAside(file));
}

TEST_F(FilesTest, CopiesIntoNewFilesOnlyWithTheirMode) {
    const auto source = folder_ / "secrets.json";
    const std::string bytes(200'000, 'k');  // more than one read's worth
    Files::writeAtomically(source, bytes, Files::sharedFile);
    const auto copy = folder_ / "copy.json";
    Files::copyNew(source, copy);
    EXPECT_EQ(Files::read(copy), bytes);
    // The source is 0644, but without a mode argument the copy is readable and writable by its
    // owner only.
    EXPECT_EQ(modeOf(copy), 0600u);
    EXPECT_EQ(modeOf(source), 0644u);

    Files::writeAtomically(source, "newer");
    EXPECT_THROW(Files::copyNew(source, copy), KestruneError);  // never over an existing file
    EXPECT_EQ(Files::read(copy), bytes);
    EXPECT_THROW(Files::copyNew(folder_ / "missing", folder_ / "other"), KestruneError);
    EXPECT_THROW(Files::copyNew(folder_, folder_ / "other"), KestruneError);
    ASSERT_EQ(::mkfifo((folder_ / "pipe").c_str(), 0600), 0);
    EXPECT_THROW(Files::copyNew(folder_ / "pipe", folder_ / "other"), KestruneError);  // refused, not waited on
    EXPECT_FALSE(std::filesystem::exists(folder_ / "other"));
}

// Whether a forked child, opening `path` with `flags` on a descriptor of its own, fails to take
// the lock at once.
bool childIsKeptOut(const std::filesystem::path& path, int flags) {
    const pid_t child = ::fork();
    if (child == 0) {
        // An flock belongs to the open file description, and a descriptor inherited through fork
        // shares the parent's. Only a new open makes the child a rival.
        const int fd = ::open(path.c_str(), flags);
        ::_exit(::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that was killed by a signal does not count as kept out.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(FilesTest, LockFilesExcludeOtherHoldersUntilReleased) {
    const auto file = folder_ / "store.lock";
    // Atomic because one thread writes it while the other reads it.
    std::atomic<bool> entered{false};
    // Declared outside the block so that it can be joined after the lock is released. A join
    // inside would wait forever, as the thread itself waits for that lock.
    std::thread other;
    {
        FileLock lock(file);
        EXPECT_EQ(modeOf(file), 0600u);
        other = std::thread([&] {
            FileLock second(file);  // a second open of the same file waits like another process would
            entered = true;
        });
        // A forked child holding its own descriptor is kept out as well.
        EXPECT_TRUE(childIsKeptOut(file, O_RDWR));
        EXPECT_FALSE(entered);
    }
    other.join();
    EXPECT_TRUE(entered);
    // The file stays after the release. If it were deleted, one holder could have the lock on the
    // deleted file while another locked a new one of the same name.
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_THROW(FileLock(folder_ / "missing" / "x.lock"), KestruneError);
}

TEST_F(FilesTest, AFolderLockMakesNothingInTheFolderAndExcludesOtherHolders) {
    const auto folder = folder_ / "store";
    std::filesystem::create_directory(folder);
    std::atomic<bool> entered{false};
    std::thread other;
    {
        FileLock lock(folder, FileLock::Target::folder);
        other = std::thread([&] {
            FileLock second(folder, FileLock::Target::folder);
            entered = true;
        });
        // A folder cannot be opened for writing, and flock does not need it: a read-only
        // descriptor is enough.
        EXPECT_TRUE(childIsKeptOut(folder, O_RDONLY | O_DIRECTORY));
        EXPECT_FALSE(entered);
    }
    other.join();
    EXPECT_TRUE(entered);
    // The lock sits on the folder itself, so no lock file appears among its contents.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    // A missing folder is an error; the lock does not create it.
    EXPECT_THROW(FileLock(folder_ / "missing", FileLock::Target::folder), KestruneError);
}

TEST_F(FilesTest, PlacesDataFoldersUnderXdgDataHomeOrHome) {
    const auto* oldXdg = std::getenv("XDG_DATA_HOME");
    const auto* oldHome = std::getenv("HOME");
    // Copied, because setenv below may change or free the text that getenv pointed to. After that
    // the two pointers only tell whether a variable was set.
    const std::string savedXdg = oldXdg ? oldXdg : "", savedHome = oldHome ? oldHome : "";
    ::setenv("HOME", folder_.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (folder_ / "xdg").c_str(), 1);
    EXPECT_EQ(DataPaths::serviceFolder(), folder_ / "xdg" / "KestruneCloud");
    ::setenv("XDG_DATA_HOME", "relative/path", 1);  // only an absolute XDG_DATA_HOME counts
    EXPECT_EQ(DataPaths::assistantFolder(), folder_ / ".local" / "share" / "Kestrune");
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(DataPaths::applicationSupport(), folder_ / ".local" / "share");
    // A variable that was not set before is removed again, since set to an empty text is a
    // different state.
    oldXdg ? ::setenv("XDG_DATA_HOME", savedXdg.c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
    oldHome ? ::setenv("HOME", savedHome.c_str(), 1) : ::unsetenv("HOME");

    // A snapshot of the environment names them by the same rule, whatever the process holds now.
    EXPECT_EQ(DataPaths::serviceFolder({{"XDG_DATA_HOME", "/srv/xdg"}, {"HOME", "/home/u"}}), std::filesystem::path("/srv/xdg/KestruneCloud"));
    EXPECT_EQ(DataPaths::applicationSupport({{"XDG_DATA_HOME", "relative/path"}, {"HOME", "/home/u"}}),
              std::filesystem::path("/home/u/.local/share"));
    // With neither variable usable, the current folder takes the place of the home folder.
    EXPECT_EQ(DataPaths::applicationSupport({{"HOME", ""}}), std::filesystem::current_path() / ".local" / "share");
}

TEST_F(FilesTest, ExpandsALeadingTildeFromHome) {
    struct Case { std::string home, path, expanded; };
    // A tilde counts only alone or before a slash. A home that ends in a slash, "/" included, must
    // not lead to a double one.
    const Case cases[] = {
        {"/home/ann", "~", "/home/ann"},
        {"/home/ann", "~/Desktop/", "/home/ann/Desktop/"},
        {"/home/ann/", "~/x", "/home/ann/x"},
        {"/", "~/x", "/x"},
        {"/home/ann", "~bob/x", "~bob/x"},      // another user's home is not looked up
        {"/home/ann", "/tmp/~/x", "/tmp/~/x"},
        {"/home/ann", "", ""},
        {"", "~/x", "~/x"},                      // no home: nothing to expand
    };
    for (const auto& c : cases) {
        // Lives for one turn of the loop, so each case sees its own HOME.
        ScopedVariable home("HOME", c.home);
        EXPECT_EQ(DataPaths::expandTilde(c.path), c.expanded) << c.home << " " << c.path;
    }
}

}  // namespace
}  // namespace kestrune
