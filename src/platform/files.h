#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// File helpers that never leave a torn or truncated file behind.
namespace kestrune::Files {

inline constexpr std::filesystem::perms ownerOnlyFile = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
inline constexpr std::filesystem::perms ownerOnlyFolder = std::filesystem::perms::owner_all;
inline constexpr std::filesystem::perms sharedFile = ownerOnlyFile | std::filesystem::perms::group_read | std::filesystem::perms::others_read;

// The whole file, or none when it is missing or cannot be read.
std::optional<std::string> read(const std::filesystem::path& file);
// Creates the folder and its parents; new folders get `mode`. Throws KestruneError on failure.
void ensureFolder(const std::filesystem::path& folder, std::filesystem::perms mode = std::filesystem::perms::owner_all | std::filesystem::perms::group_read | std::filesystem::perms::group_exec | std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
// Writes a temporary file in the same folder with `mode`, flushes it and renames it over `file`,
// so readers see the old or the new contents, never a part. The folder must exist.
// Throws KestruneError on failure; the old file is then untouched.
void writeAtomically(const std::filesystem::path& file, std::string_view bytes, std::filesystem::perms mode = sharedFile);
// Appends `line` and a line feed in one write, creating the file when missing; never truncates.
// Throws KestruneError on failure.
void appendLine(const std::filesystem::path& file, std::string_view line, std::filesystem::perms mode = sharedFile);
// Copies the regular file `from` to `to`, which must not exist yet, and gives the copy exactly
// `mode` from the moment it is created. Throws KestruneError when the source is not a readable
// regular file (a pipe or a device is refused without being read) or when the target exists or
// cannot be written; a copy that was begun is then removed.
void copyNew(const std::filesystem::path& from, const std::filesystem::path& to, std::filesystem::perms mode = ownerOnlyFile);
// Removes the temporary files that writeAtomically() leaves in `folder` when the process ends
// between writing one and renaming it; no other file is touched. Answers how many were removed.
// Only for a folder that nothing writes to at the same time. Never throws.
std::size_t removeTemporaries(const std::filesystem::path& folder);
// Renames a file that could not be decoded to a time-stamped name beside it, so that the next
// save cannot destroy what it held. Answers the new path, or none when nothing was moved.
std::optional<std::filesystem::path> moveAside(const std::filesystem::path& file);

}  // namespace kestrune::Files
