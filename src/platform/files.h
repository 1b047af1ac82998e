#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// File helpers that never leave a torn or truncated file behind. A path holding a NUL byte is
// refused with KestruneError, never cut short at the system call.
namespace kestrune::Files {

inline constexpr std::filesystem::perms ownerOnlyFile = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
inline constexpr std::filesystem::perms ownerOnlyFolder = std::filesystem::perms::owner_all;
inline constexpr std::filesystem::perms sharedFile = ownerOnlyFile | std::filesystem::perms::group_read | std::filesystem::perms::others_read;

// The whole file, or none when it is missing or cannot be read. For callers that only look: a
// store that changes the file reads it with readIfPresent().
std::optional<std::string> read(const std::filesystem::path& file);
// The whole file, or none when nothing lies at the path. KestruneError naming the file and the
// system's reason when it is there but cannot be opened or read whole (the process is out of
// descriptors, the disk answered EIO, a folder holds the name): such a failure may pass and says
// nothing about what the file holds, so it is never taken for damage.
std::optional<std::string> readIfPresent(const std::filesystem::path& file);
// Creates the folder and its parents; new folders get `mode`. Throws KestruneError on failure.
void ensureFolder(const std::filesystem::path& folder, std::filesystem::perms mode = std::filesystem::perms::owner_all | std::filesystem::perms::group_read | std::filesystem::perms::group_exec | std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
// What writeAtomically() does about an item that already lies at the file's path.
enum class Existing {
    replace,                                        // the new file takes its place with the mode asked for
    replaceKeepingMode,                             // the new file takes its place and keeps a replaced file's mode
    keep,                                           // the write fails (File exists) and the item stays
};
struct AtomicWrite {
    std::filesystem::perms mode = sharedFile;       // the new file's mode (unless a replaced file's is kept)
    Existing existing = Existing::replace;
    // Where the bytes wait, in the file's folder; empty: a fresh hidden name beside the file. It is
    // created exclusively, so an item already there is never followed or truncated (the write then
    // fails and leaves it), and it is removed on every failure after it was made.
    std::filesystem::path temporary;
};
// Writes a temporary file in the same folder, flushes it and renames it over `file` (or moves it
// in place without replacing, as asked), so readers see the old or the new contents, never a part.
// The folder must exist. Throws KestruneError on failure; what lay at `file` is then untouched.
void writeAtomically(const std::filesystem::path& file, std::string_view bytes, const AtomicWrite& how);
void writeAtomically(const std::filesystem::path& file, std::string_view bytes, std::filesystem::perms mode = sharedFile);
// Moves the item at `from` to `to` without ever replacing an item at `to`: one rename within a
// file system; where the file system refuses a rename that keeps the destination, a hard link and
// an unlink (a folder: a new empty folder, renamed over); across file systems, an exclusive copy
// of a file or link and then removal of the original, only when it is still the very item that
// was copied. Throws KestruneError when the item cannot be moved, `to` is taken (a dangling link
// counts) or the original changed while it was copied; `from` then stays where it was, as it is.
void moveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);
// Appends `line` and a line feed in one write, creating the file when missing. Appenders in every
// process take turns on the file (flock), so lines never mix. A file whose last line lacks its
// line feed (a writer cut off) gets one first, so the new line stands on its own. Throws
// KestruneError on failure, after cutting the file back to its length before this call: a failed
// append leaves no part of its line behind.
void appendLine(const std::filesystem::path& file, std::string_view line, std::filesystem::perms mode = sharedFile);
// The lines of an appended file that were written whole: the text up to and including its last
// line feed. What follows it is a line still being written, or one cut off, and is no record yet.
std::string_view wholeLines(std::string_view text);
// Copies the regular file `from` (a link is followed) to a new file `to`, flushed to disk, with
// exactly `mode` from the moment it is created, or with the source's permission bits when `mode`
// is none. `to` is created exclusively, so an item there (even a link) is never followed or
// truncated. Throws KestruneError when the source is not a readable regular file (a pipe or a
// device is refused without being read), `to` is taken or the copy fails; a partial copy is removed.
void copyNew(const std::filesystem::path& from, const std::filesystem::path& to, std::optional<std::filesystem::perms> mode = ownerOnlyFile);
// Removes the temporary files that writeAtomically() leaves in `folder` when the process ends
// between writing one and renaming it; no other file is touched. Answers how many were removed.
// Only for a folder that nothing writes to at the same time. Never throws.
std::size_t removeTemporaries(const std::filesystem::path& folder);
// Renames a file that could not be decoded to a time-stamped name beside it, so that the next
// save cannot destroy what it held. Answers the new path, or none when nothing was moved.
std::optional<std::filesystem::path> moveAside(const std::filesystem::path& file);

}  // namespace kestrune::Files
