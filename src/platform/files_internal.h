#pragma once

#include <filesystem>

// The steps of Files::moveNoReplace() that only some file systems reach, apart so that each can be
// exercised on any file system. Each answers 0 or the errno of its failure, and leaves `from` in
// place when it fails.
namespace kestrune::FilesInternal {

// For a file system that refuses a rename which keeps the destination: a hard link and an unlink;
// a folder becomes a new empty folder that it is then renamed over, which no other folder can be;
// where hard links are refused too, moveByCopy().
[[nodiscard]] int moveByLink(const std::filesystem::path& from, const std::filesystem::path& to);
// Across file systems: a regular file is copied exclusively, a symbolic link made anew, and then
// the original removed, but only when it is still the item that was copied (same device, inode,
// size and modification time just before the removal). An original that changed meanwhile (an
// editor saved it in place or replaced it) stays, the copy goes, and the answer is EBUSY. A folder
// is refused (EXDEV).
[[nodiscard]] int moveByCopy(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace kestrune::FilesInternal
