#pragma once

#include <filesystem>

// The service's data folder holds password digests, session tokens, the waitlist's addresses, the
// installations' keys and the model ledger: only its owner may enter it or read what is inside.
// Whichever store comes first makes it, always owner-only, and every file in it is owner-only.
namespace kestrune::DataFolder {

inline constexpr std::filesystem::perms folderMode = std::filesystem::perms::owner_all;
inline constexpr std::filesystem::perms fileMode = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

// Creates the folder, and the folders above it that are missing, owner-only. A folder that exists
// is left as it is. KestruneError when it cannot be made.
void ensure(const std::filesystem::path& folder);
// Readies the folder when the service starts: ensure(), then takes from the folder and from every
// file in it the rights that group and others hold (files of older builds were readable by all),
// and removes the temporary files of saves that were cut short. KestruneError when the folder
// cannot be made or its own rights cannot be narrowed; a file that cannot be narrowed is left.
void prepare(const std::filesystem::path& folder);

}  // namespace kestrune::DataFolder
