/*
 * Checks that moving, copying and writing files never destroys what is already there, and that a
 * failed call leaves its source in place and no half-made file behind. The public move and its two
 * fallback steps run through the same cases by way of the Mover table, while Taken supplies
 * occupied destinations and verifies them afterwards. Further tests cover a real second file
 * system, edits made during a copy, a folder swapped while open, chosen temporary names and paths
 * with a NUL character.
 */
#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/kestrune_error.h"
#include "platform/open_folder.h"

#include "fakes/failure_sentence.h"
#include "fakes/file_faults.h"
#include "fakes/temp_folder.h"

#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kestrune {
namespace {

using std::filesystem::path;
using namespace std::string_literals;

// Follows links. The mask drops the file type bits of st_mode and keeps the permissions with the
// setuid, setgid and sticky bits, so results compare directly with values such as 0640.
mode_t modeOf(const path& item) {
    struct stat info{};
    ::stat(item.c_str(), &info);
    return info.st_mode & 07777;
}

// Looks at the item itself and not at what a link points to, so a link to nowhere counts as
// present. A plain exists would call it missing and hide a leftover.
bool present(const path& item) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(item, error));
}

// Counts the direct entries only, hidden names included, so a forgotten temporary shows up in the
// number.
std::size_t entries(const path& folder) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

// Places a move or write may be asked to land on, each of which it must leave as it found it: a
// file, a folder with something in it, an empty folder, and a link to nowhere.
struct Taken {
    explicit Taken(const TempFolder& temp)
        : file(temp.file("taken/file.txt", "theirs")),
          folder(temp.folder("taken/folder")),
          empty(temp.folder("taken/empty")),
          dangling(temp / "taken/dangling") {
        // Made in the body, once the initializers above have created the taken folder. The target
        // stays missing on purpose: a write that followed the link would create it.
        std::filesystem::create_symlink(temp / "nowhere", dangling);
        temp.file("taken/folder/inside.txt", "inside");
    }
    path file, folder, empty, dangling;
    std::vector<path> all() const { return {file, folder, empty, dangling}; }
    // Call after the attempts. The last check goes up from taken/dangling to the temporary root
    // and makes sure that nothing was created at the link's target.
    void expectUntouched() const {
        EXPECT_EQ(Files::read(file), "theirs");
        EXPECT_EQ(Files::read(folder / "inside.txt"), "inside");
        EXPECT_EQ(entries(empty), 0u);
        EXPECT_TRUE(std::filesystem::is_symlink(dangling));
        EXPECT_FALSE(present(dangling.parent_path().parent_path() / "nowhere"));
    }
};

// Every way of moving: the public move, and the two steps that only some file systems reach.
struct Mover {
    const char* label;
    std::function<int(const path&, const path&)> move;  // 0 or an errno
};

const Mover movers[] = {
    {"moveNoReplace",
     [](const path& from, const path& to) {
         try {
             Files::moveNoReplace(from, to);
             return 0;
         } catch (const KestruneError&) {
             // The exception is not turned back into an errno. -1 just marks a failure, so the
             // shared cases compare with 0 and not with a certain code.
             return -1;
         }
     }},
    {"moveByLink", [](const path& from, const path& to) { return FilesInternal::moveByLink(from, to); }},
    {"moveByCopy", [](const path& from, const path& to) { return FilesInternal::moveByCopy(from, to); }},
};

TEST(FilesMoveTest, MovesFilesAndLinksButNeverOntoAnythingThatIsThere) {
    for (const auto& mover : movers) {
        SCOPED_TRACE(mover.label);
        const TempFolder temp;
        const Taken taken(temp);
        const auto file = temp.file("a/photo.jpg", "pixels");
        ::chmod(file.c_str(), 0640);
        // The target is relative, so the link's own text must survive the move unchanged.
        const auto link = temp / "a/shortcut";
        std::filesystem::create_symlink("photo.jpg", link);

        for (const auto& place : taken.all()) {
            SCOPED_TRACE(place.filename().string());
            // A plain rename would silently replace the file and the dangling link, so success
            // here would mean lost data.
            EXPECT_NE(mover.move(file, place), 0);
            EXPECT_NE(mover.move(link, place), 0);
        }
        taken.expectUntouched();
        EXPECT_EQ(Files::read(file), "pixels");
        EXPECT_TRUE(std::filesystem::is_symlink(link));

        EXPECT_EQ(mover.move(file, temp / "b.jpg"), 0);
        EXPECT_FALSE(present(file));
        EXPECT_EQ(Files::read(temp / "b.jpg"), "pixels");
        EXPECT_EQ(modeOf(temp / "b.jpg"), 0640u);
        // The photo has left folder a by now, so the link points to nothing. It must still move,
        // as a link and with its text intact.
        EXPECT_EQ(mover.move(link, temp / "b-link"), 0);
        EXPECT_EQ(std::filesystem::read_symlink(temp / "b-link"), "photo.jpg");
        EXPECT_FALSE(present(link));

        EXPECT_NE(mover.move(temp / "a/gone.jpg", temp / "c.jpg"), 0);  // nothing to move
        EXPECT_FALSE(present(temp / "c.jpg"));
        // A failed move must not have removed the source first.
        EXPECT_NE(mover.move(temp / "b.jpg", temp / "missing/b.jpg"), 0);  // no folder to land in
        EXPECT_EQ(Files::read(temp / "b.jpg"), "pixels");
    }
}

TEST(FilesMoveTest, MovesFoldersWholeExceptByCopy) {
    for (const auto& mover : movers) {
        SCOPED_TRACE(mover.label);
        const TempFolder temp;
        const Taken taken(temp);
        const auto folder = temp.folder("album");
        temp.file("album/one.png", "1");
        // The empty folder matters most here: a plain rename puts a folder over an empty one
        // without complaint.
        for (const auto& place : taken.all()) EXPECT_NE(mover.move(folder, place), 0) << place.filename();
        taken.expectUntouched();
        EXPECT_NE(mover.move(folder, folder / "inside"), 0);  // never into itself
        EXPECT_FALSE(present(folder / "inside"));

        const int moved = mover.move(folder, temp / "moved");
        // A string_view compares the characters; comparing the two const char pointers would
        // compare addresses.
        if (std::string_view(mover.label) == "moveByCopy") {
            // EXDEV is the system's error for a rename across file systems, so the caller sees the
            // folder as not movable there, with its contents still in place.
            EXPECT_EQ(moved, EXDEV);  // folders are not copied piece by piece
            EXPECT_EQ(Files::read(folder / "one.png"), "1");
        } else {
            EXPECT_EQ(moved, 0);
            EXPECT_EQ(Files::read(temp / "moved/one.png"), "1");
            EXPECT_FALSE(present(folder));
        }
    }
}

TEST(FilesMoveTest, MovesAcrossFileSystemsByExclusiveCopy) {
    const TempFolder temp;
    struct stat here{}, there{};
    // The same st_dev means one file system, where a rename is enough and the copy would not be
    // reached.
    if (::stat(temp.root().c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    // A writable array, because mkdtemp puts the chosen name over the X characters.
    char pattern[] = "/dev/shm/kestrune-move-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const path other = pattern;
    // With mode 0604 the check after the move shows that the mode was carried over and is not a
    // usual default.
    const auto file = temp.file("report.pdf", "%PDF");
    ::chmod(file.c_str(), 0604);
    const auto taken = other / "taken.pdf";
    Files::writeAtomically(taken, "theirs");

    // A refused move across file systems leaves both files as they were: the original is removed
    // only after its copy is in place.
    EXPECT_THROW(Files::moveNoReplace(file, taken), KestruneError);
    EXPECT_EQ(Files::read(taken), "theirs");
    EXPECT_EQ(Files::read(file), "%PDF");
    Files::moveNoReplace(file, other / "report.pdf");
    EXPECT_EQ(Files::read(other / "report.pdf"), "%PDF");
    EXPECT_EQ(modeOf(other / "report.pdf"), 0604u);
    EXPECT_FALSE(present(file));
    Files::moveNoReplace(other / "report.pdf", file);  // and back, as an undo does
    EXPECT_EQ(Files::read(file), "%PDF");
    // This folder lies outside the TempFolder, which therefore does not clear it.
    std::filesystem::remove_all(other);
}

TEST(FilesMoveTest, AMoveByCopyKeepsAnOriginalThatWasSavedWhileItWasCopied) {
    struct Case {
        const char* label;
        std::function<void(const path& original)> save;  // what the editor does mid-copy
    };
    // The cases differ in what gives the save away: a new size, a new modification time at the
    // same six bytes, or another file at the same path. In the last one the move still has the old
    // file open, so removing the original by name would delete the save.
    const Case cases[] = {
        {"in place, longer", [](const path& original) { std::ofstream(original, std::ios::app) << " and the edit"; }},
        {"in place, same size", [](const path& original) {
             // The same length again: only the modification time tells the save apart.
             std::fstream(original, std::ios::in | std::ios::out) << "REPORT";
         }},
        {"replaced whole", [](const path& original) {
             const path saved = original.parent_path() / ".report.txt.saving";
             std::ofstream(saved) << "the saved report";
             std::filesystem::rename(saved, original);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const TempFolder temp;
        const auto original = temp.file("report.txt", "report");
        const auto before = std::filesystem::last_write_time(original);
        std::string saved;
        {
            // The callback runs at a read of report.txt, in the middle of the copy. The enclosing
            // block ends the fault before the second attempt further down.
            const FileFault editor(FileFault::Call::read, "report.txt", [&] {
                c.save(original);
                // A save within the file system's clock tick still moves the modification time on.
                std::filesystem::last_write_time(original, before + std::chrono::seconds(1));
                // Noted after the save, as the content that has to survive.
                saved = *Files::read(original);
            });
            // EBUSY reports that the original changed under the copy. The copy is then dropped and
            // the original kept.
            EXPECT_EQ(FilesInternal::moveByCopy(original, temp / "moved.txt"), EBUSY);
            // The callback reads report.txt itself, and that read must not set it off again.
            EXPECT_EQ(editor.hits(), 1);
        }
        EXPECT_EQ(Files::read(original), saved);  // the save is where the editor put it
        EXPECT_FALSE(present(temp / "moved.txt"));
        // Only the original is left, so neither the copy nor a temporary remains.
        EXPECT_EQ(entries(temp.root()), 1u);
        // Untouched since, the next attempt moves it.
        EXPECT_EQ(FilesInternal::moveByCopy(original, temp / "moved.txt"), 0);
        EXPECT_EQ(Files::read(temp / "moved.txt"), saved);
        EXPECT_FALSE(present(original));
    }
}

TEST(FilesMoveTest, AnOpenFolderTakesItemsOnlyWhileItsPathStillNamesIt) {
    const TempFolder temp;
    const auto outside = temp.folder("outside");
    const auto chosen = temp.folder("chosen");
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) temp.file(std::string("chosen/") + name, name);

    OpenFolder pdf(chosen / "PDF");  // made, as it was missing
    EXPECT_TRUE(std::filesystem::is_directory(chosen / "PDF"));
    pdf.moveIn(chosen / "a.pdf", "a.pdf");
    EXPECT_EQ(Files::read(chosen / "PDF" / "a.pdf"), "a.pdf");
    // Added after the folder was opened, so the name has to be checked at the move and not from an
    // earlier listing.
    temp.file("chosen/PDF/taken.pdf", "theirs");
    // The sentence names the item being moved, not the name it was to get.
    EXPECT_EQ(failureOf([&] { pdf.moveIn(chosen / "b.pdf", "taken.pdf"); }), "Kestrune couldn't move b.pdf: File exists.");

    // Swapped for a link to elsewhere: nothing more goes in, through the link or otherwise.
    std::filesystem::rename(chosen / "PDF", chosen / "PDF.moved");
    std::filesystem::create_directory_symlink(outside, chosen / "PDF");
    // pdf was opened on the folder that is now called PDF.moved, while its path leads to outside.
    // The move must notice the difference and leave b.pdf where it is. The ending is the system's
    // text for ELOOP.
    EXPECT_EQ(failureOf([&] { pdf.moveIn(chosen / "b.pdf", "b.pdf"); }), "Kestrune couldn't move b.pdf: Too many levels of symbolic links.");
    EXPECT_EQ(entries(outside), 0u);
    EXPECT_EQ(Files::read(chosen / "b.pdf"), "b.pdf");
    // A folder that is a link already is not opened at all (a link is no folder), nor is a file.
    EXPECT_EQ(failureOf([&] { OpenFolder link(chosen / "PDF"); }), "Kestrune couldn't open PDF: Not a directory.");
    EXPECT_EQ(failureOf([&] { OpenFolder file(chosen / "c.pdf"); }), "Kestrune couldn't open c.pdf: Not a directory.");
    EXPECT_EQ(entries(outside), 0u);
}

TEST(FilesMoveTest, CopiesOnlyToAFreshFileWithTheSameMode) {
    const TempFolder temp;
    const Taken taken(temp);
    const auto image = temp.file("image.png", "png bytes");
    ::chmod(image.c_str(), 0604);
    // With nullopt the copy takes the source's mode, here 0604. Left out, as in files_test.cpp,
    // the copy is for the owner only.
    Files::copyNew(image, temp / "backup.png", std::nullopt);
    EXPECT_EQ(Files::read(temp / "backup.png"), "png bytes");
    EXPECT_EQ(modeOf(temp / "backup.png"), 0604u);
    EXPECT_EQ(Files::read(image), "png bytes");

    for (const auto& place : taken.all()) EXPECT_THROW(Files::copyNew(image, place), KestruneError) << place.filename();
    taken.expectUntouched();  // the link to nowhere was not followed to make "nowhere"
    // The whole folder is refused as a source, not copied without its contents.
    EXPECT_THROW(Files::copyNew(temp / "taken", temp / "copy"), KestruneError);  // a folder
    EXPECT_THROW(Files::copyNew(temp / "gone.png", temp / "copy"), KestruneError);
    // Neither failure may leave an empty destination behind, which would also block a later copy
    // to that name.
    EXPECT_FALSE(present(temp / "copy"));
    try {
        Files::copyNew(image, taken.file);
        ADD_FAILURE() << "copied over a file";
    } catch (const KestruneError& error) {
        EXPECT_EQ(error.sentence(), "Kestrune couldn't copy image.png: File exists.");
    }
}

TEST(FilesMoveTest, ReplacesKeepingTheModeOrKeepsWhatIsThere) {
    const TempFolder temp;
    const auto image = temp.file("image.png", "old");
    ::chmod(image.c_str(), 0640);
    // sharedFile asks for 0644, but the file being replaced has 0640 and that wins.
    Files::writeAtomically(image, "new", {.mode = Files::sharedFile, .existing = Files::Existing::replaceKeepingMode, .temporary = {}});
    EXPECT_EQ(Files::read(image), "new");
    EXPECT_EQ(modeOf(image), 0640u);
    Files::writeAtomically(temp / "fresh.png", "new", {.mode = Files::ownerOnlyFile, .existing = Files::Existing::replaceKeepingMode, .temporary = {}});
    EXPECT_EQ(modeOf(temp / "fresh.png"), 0600u);  // nothing replaced: the mode asked for

    const Taken taken(temp);
    for (const auto& place : taken.all()) {
        // With keep, an occupied path is an error and the new text is not written. The dangling
        // link counts as occupied too.
        EXPECT_THROW(Files::writeAtomically(place, "mine", {.mode = Files::sharedFile, .existing = Files::Existing::keep, .temporary = {}}),
                     KestruneError)
            << place.filename();
    }
    taken.expectUntouched();
    Files::writeAtomically(temp / "taken/Combined.pdf", "%PDF", {.mode = Files::sharedFile, .existing = Files::Existing::keep, .temporary = {}});
    EXPECT_EQ(Files::read(temp / "taken/Combined.pdf"), "%PDF");
    EXPECT_EQ(modeOf(temp / "taken/Combined.pdf"), 0644u);
    EXPECT_EQ(entries(temp / "taken"), 5u);  // the four taken places and the new file: no temporary left
}

TEST(FilesMoveTest, TheChosenTemporaryIsNeverFollowedAndAlwaysCleared) {
    const TempFolder temp;
    const auto image = temp.file("image.png", "old");
    // Named by the caller and so predictable, which means something may already sit there, as the
    // next steps set up.
    const auto temporary = temp / "image.png.kestrune-tmp";
    const auto write = [&] {
        Files::writeAtomically(image, "new", {.mode = Files::sharedFile, .existing = Files::Existing::replaceKeepingMode, .temporary = temporary});
    };

    temp.file("image.png.kestrune-tmp", "stray");  // a stray file stays as it is
    // The temporary must be newly made by the write. If the name is taken, the write fails before
    // it touches image.png.
    EXPECT_THROW(write(), KestruneError);
    EXPECT_EQ(Files::read(temporary), "stray");
    std::filesystem::remove(temporary);
    const auto elsewhere = temp.file("elsewhere.txt", "someone's");
    std::filesystem::create_symlink(elsewhere, temporary);  // a link is not followed
    // Following the link would have put "new" into elsewhere.txt.
    EXPECT_THROW(write(), KestruneError);
    EXPECT_EQ(Files::read(elsewhere), "someone's");
    EXPECT_EQ(Files::read(image), "old");
    std::filesystem::remove(temporary);

    // With the name free again the same call succeeds, and the temporary becomes image.png.
    write();
    EXPECT_EQ(Files::read(image), "new");
    EXPECT_FALSE(present(temporary));

    // A replacement that fails (a folder holding something sits at the path) leaves no temporary.
    const auto folder = temp.folder("taken.png");
    // A file cannot be renamed over a folder, so the write gets as far as its temporary and fails
    // at the last step, where it has to clear up.
    temp.file("taken.png/inside", "x");
    EXPECT_THROW(Files::writeAtomically(folder, "new", {.mode = Files::sharedFile, .existing = Files::Existing::replace, .temporary = temp / "taken.png.kestrune-tmp"}),
                 KestruneError);
    EXPECT_FALSE(present(temp / "taken.png.kestrune-tmp"));
    EXPECT_EQ(Files::read(folder / "inside"), "x");
}

TEST(FilesMoveTest, RefusesPathsHoldingANulCharacter) {
    const TempFolder temp;
    const auto file = temp.file("a", "kept");
    // The s suffix keeps the characters after the NUL; a plain literal would end at it. System
    // calls stop there as well, so an unchecked path would act on the existing file "a".
    const path cut = temp.root().string() + "/a\0b"s;   // would name "a" at the system call
    const path cutFolder = temp.root().string() + "/new\0folder"s;
    // Each path argument is covered: target, temporary, source and destination. The move from
    // "nothing" has no source, so its sentence shows that the NUL check comes before the file is
    // looked for.
    const std::function<void()> calls[] = {
        [&] { Files::writeAtomically(cut, "lost"); },
        [&] { Files::writeAtomically(temp / "b", "x", {.mode = Files::sharedFile, .existing = Files::Existing::replace, .temporary = cut}); },
        [&] { Files::appendLine(cut, "lost"); },
        [&] { Files::ensureFolder(cutFolder); },
        [&] { Files::moveNoReplace(cut, temp / "moved"); },
        [&] { Files::moveNoReplace(temp / "nothing", cut); },
        [&] { Files::copyNew(cut, temp / "copy"); },
    };
    for (const auto& call : calls) {
        try {
            call();
            ADD_FAILURE() << "a path with a NUL character was taken";
        } catch (const KestruneError& error) {
            EXPECT_EQ(error.sentence(), "Kestrune can't use a path that holds a NUL character.");
        }
    }
    EXPECT_EQ(Files::read(file), "kept");
    // Reading does not throw here; it finds nothing, and above all not the content of "a".
    EXPECT_FALSE(Files::read(cut));
    // Only "a" itself is left, so no call created a file or folder under a shortened name.
    EXPECT_EQ(entries(temp.root()), 1u);
}

}  // namespace
}  // namespace kestrune
