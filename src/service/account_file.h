#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kestrune {

// One account as the service stores it in accounts.json.
struct StoredAccount {
    std::string email;         // trimmed and lower-cased, or the local account's identifier
    std::string salt;          // Base64 of 16 random bytes; empty for the local account
    std::string passwordHash;  // Base64 of the password digest; empty for the local account
    std::string kdf;           // "pbkdf2", "sha256" (the older salted digest) or "none" (the local account)
    bool operator==(const StoredAccount&) const = default;
};

// The keys in field order (email, salt, passwordHash, kdf), the order accounts.json holds them in;
// they are not sorted.
void to_json(nlohmann::ordered_json& out, const StoredAccount& value);
// KestruneError on a missing or mistyped "email", "salt" or "passwordHash"; a missing "kdf" is "sha256".
void from_json(const nlohmann::json& in, StoredAccount& value);

// Session token to session value: the account's e-mail, a tab and the expiry in seconds since 1970.
using SessionTable = std::map<std::string, std::string, std::less<>>;

// accounts.json and sessions.json, read and written together. Both hold credentials, so the
// folder is made owner-only and each file is replaced whole and readable by its owner only.
namespace AccountFile {

struct Tables {
    std::vector<StoredAccount> accounts;  // in the order of creation
    SessionTable sessions;
};

// Both tables from `directory`. A missing file gives an empty table; so does a file that exists but
// cannot be read or decoded (one bad record spoils the whole file), which is first moved aside so
// that the next save cannot destroy what it held. Never throws.
Tables load(const std::filesystem::path& directory);
// Creates the folder when missing and replaces accounts.json, then sessions.json, each whole and
// owner-only. KestruneError, naming the file and the system's reason, at the first that fails: the
// files before it hold the new tables, it and those after it the old ones.
void save(const std::vector<StoredAccount>& accounts, const SessionTable& sessions, const std::filesystem::path& directory);

}  // namespace AccountFile

}  // namespace kestrune
