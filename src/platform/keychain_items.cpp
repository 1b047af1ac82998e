#include "platform/keychain_items.h"

#include <cerrno>

#include <nlohmann/json.hpp>

#include "platform/base64.h"
#include "platform/data_paths.h"
#include "platform/files.h"
#include "platform/json_file.h"
#include "platform/kestrune_error.h"

namespace kestrune {
namespace {

struct Table {
    nlohmann::json items = nlohmann::json::object();
    bool unreadable = false;  // the file exists but does not hold the table
};

Table readTable(const std::filesystem::path& file) {
    Table table;
    auto contents = JsonFile::read(file);
    if (contents.value && contents.value->is_object()) {
        table.items = std::move(*contents.value);
    } else {
        table.unreadable = contents.unreadable || contents.value.has_value();
    }
    return table;
}

// The Keychain's status number for a system error.
int statusOf(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT: return KeychainItems::diskFull;
    case EACCES:
    case EPERM:
    case EROFS: return KeychainItems::writeRefused;
    case ENOMEM: return KeychainItems::outOfMemory;
    default: return KeychainItems::ioFailure;
    }
}

// Writes the table; answers 0 or the status number of the failure. The folder is made owner-only
// even when it already existed, because the secrets inside must never be listed or read by anyone else.
int writeTable(const std::filesystem::path& folder, const std::filesystem::path& file, const Table& table) {
    errno = 0;
    try {
        Files::ensureFolder(folder, Files::ownerOnlyFolder);
        std::error_code error;
        std::filesystem::permissions(folder, Files::ownerOnlyFolder, error);
        if (error) return statusOf(error.value());
        bool unreadable = table.unreadable;
        JsonFile::write(file, table.items, Files::ownerOnlyFile, unreadable);
        return 0;
    } catch (const KestruneError&) {
        // The system's failure is reported to the caller as the Keychain's status number, which
        // the Keychain's callers word their own sentence from.
        return statusOf(errno);
    }
}

}  // namespace

FileKeychainItems::FileKeychainItems(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::filesystem::path FileKeychainItems::standardFolder() {
    return DataPaths::assistantFolder() / "keychain";
}

std::optional<std::string> FileKeychainItems::find(const std::string& service, const std::string& account) {
    const std::lock_guard guard(lock_);
    const Table table = readTable(folder_ / "items.json");
    const auto byService = table.items.find(service);
    if (byService == table.items.end() || !byService->is_object()) return std::nullopt;
    const auto item = byService->find(account);
    if (item == byService->end() || !item->is_string()) return std::nullopt;
    return Base64::decode(item->get_ref<const std::string&>());
}

int FileKeychainItems::replace(const std::string& service, const std::string& account, std::string_view data) {
    const std::lock_guard guard(lock_);
    const auto file = folder_ / "items.json";
    Table table = readTable(file);
    auto& byService = table.items[service];
    if (!byService.is_object()) byService = nlohmann::json::object();
    byService[account] = Base64::encode(data);
    return writeTable(folder_, file, table);
}

void FileKeychainItems::remove(const std::string& service, const std::string& account) {
    const std::lock_guard guard(lock_);
    const auto file = folder_ / "items.json";
    Table table = readTable(file);
    const auto byService = table.items.find(service);
    if (byService == table.items.end() || !byService->is_object() || !byService->contains(account)) return;
    byService->erase(account);
    if (byService->empty()) table.items.erase(byService);
    // A removal that cannot be written leaves the item in place; the caller has no use for the status.
    (void)writeTable(folder_, file, table);
}

}  // namespace kestrune
