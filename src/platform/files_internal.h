#pragma once

#include <filesystem>
#include <string_view>

#include <fcntl.h>

// The steps of Files::moveNoReplace() that only some file systems reach, apart so that each can be
// exercised on any file system, and that OpenFolder moves with too. Each answers 0 or the errno of
// its failure, and leaves `from` in place when it fails. `to` is a path, or, with `toFolder` set,
// a name inside the folder open as that descriptor.
namespace kestrune::FilesInternal {

// The whole move: one rename that keeps the destination, or where the file system refuses that,
// moveByLink(); across file systems, moveByCopy().
[[nodiscard]] int placeWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to, int toFolder = AT_FDCWD);
// For a file system that refuses a rename which keeps the destination: a hard link and an unlink;
// a folder becomes a new empty folder that it is then renamed over, which no other folder can be;
// where hard links are refused too, moveByCopy().
[[nodiscard]] int moveByLink(const std::filesystem::path& from, const std::filesystem::path& to, int toFolder = AT_FDCWD);
// Across file systems: a regular file is copied exclusively, a symbolic link made anew, and then
// the original removed, but only when it is still the item that was copied (same device, inode,
// size and modification time just before the removal). An original that changed meanwhile (an
// editor saved it in place or replaced it) stays, the copy goes, and the answer is EBUSY. A folder
// is refused (EXDEV).
[[nodiscard]] int moveByCopy(const std::filesystem::path& from, const std::filesystem::path& to, int toFolder = AT_FDCWD);

// Throws the KestruneError "Kestrune couldn't <verb> <name>: <the system's reason>." for `item`.
[[noreturn]] void fail(std::string_view verb, const std::filesystem::path& item, int error);

}  // namespace kestrune::FilesInternal
