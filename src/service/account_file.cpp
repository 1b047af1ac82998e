#include "service/account_file.h"

#include "service/data_folder.h"
#include "core/model/json_fields.h"
#include "platform/files.h"
#include "platform/json_file.h"
#include "platform/kestrune_error.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace kestrune {

namespace {

constexpr const char* accountsName = "accounts.json";
constexpr const char* sessionsName = "sessions.json";

// The decoded table, or none when the file is missing. A file that is there but will not read or
// decode is set aside and counts as empty.
template <class Table>
std::optional<Table> loadFile(const std::filesystem::path& file, std::optional<Table> (*decode)(const nlohmann::json&)) {
    JsonFile::Contents contents;
    try {
        contents = JsonFile::read(file);
    } catch (const KestruneError&) {
        // The service reads its files once, at start, and never again: one it cannot read then is
        // set aside like a damaged one, so that no later save replaces it unseen.
        contents.unreadable = true;
    }
    if (contents.value) {
        if (auto table = decode(*contents.value)) return table;
    } else if (!contents.unreadable) {
        return std::nullopt;
    }
    (void)Files::moveAside(file);  // when even the rename fails there is nothing more to try
    return std::nullopt;
}

std::optional<std::vector<StoredAccount>> decodeAccounts(const nlohmann::json& json) {
    if (!json.is_array()) return std::nullopt;
    std::vector<StoredAccount> accounts;
    try {
        for (const auto& record : json) accounts.push_back(JsonFields::decode<StoredAccount>(record));
    } catch (const KestruneError&) {
        // An undecodable record makes the whole file unreadable, as the service has always read it.
        return std::nullopt;
    }
    return accounts;
}

std::optional<SessionTable> decodeSessions(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    SessionTable sessions;
    for (const auto& [token, value] : json.items()) {
        if (!value.is_string()) return std::nullopt;
        sessions.emplace(token, value.get<std::string>());
    }
    return sessions;
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const StoredAccount& value) {
    out = {{"email", value.email}, {"salt", value.salt}, {"passwordHash", value.passwordHash}, {"kdf", value.kdf}};
}

void from_json(const nlohmann::json& in, StoredAccount& value) {
    value.email = JsonFields::required<std::string>(in, "email");
    value.salt = JsonFields::required<std::string>(in, "salt");
    value.passwordHash = JsonFields::required<std::string>(in, "passwordHash");
    value.kdf = JsonFields::optional<std::string>(in, "kdf").value_or("sha256");
}

AccountFile::Tables AccountFile::load(const std::filesystem::path& directory) {
    Tables tables;
    if (auto accounts = loadFile(directory / accountsName, decodeAccounts)) tables.accounts = std::move(*accounts);
    if (auto sessions = loadFile(directory / sessionsName, decodeSessions)) tables.sessions = std::move(*sessions);
    return tables;
}

void AccountFile::save(const std::vector<StoredAccount>& accounts, const SessionTable& sessions,
                       const std::filesystem::path& directory) {
    DataFolder::ensure(directory);
    // Each file is replaced atomically, so a failure leaves it whole as it was.
    JsonFile::write(directory / accountsName, nlohmann::ordered_json(accounts), DataFolder::fileMode);
    JsonFile::write(directory / sessionsName, nlohmann::json(sessions), DataFolder::fileMode);
}

}  // namespace kestrune
