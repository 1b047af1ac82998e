#include "platform/keychain_items.h"

#include <cerrno>

#include <nlohmann/json.hpp>

#include "platform/base64.h"
#include "platform/files.h"
#include "platform/json_file.h"
#include "platform/kestrune_error.h"

namespace kestrune {
namespace {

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

}  // namespace

FileKeychainItems::FileKeychainItems(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::filesystem::path FileKeychainItems::standardFolder(const std::filesystem::path& dataFolder) {
    return dataFolder / "keychain";
}

template <class Change>
int FileKeychainItems::rewrite(Change change) {
    const std::lock_guard guard(lock_);
    errno = 0;
    try {
        // The folder is made owner-only even when it already existed, because the secrets inside
        // must never be listed or read by anyone else.
        Files::ensureFolder(folder_, Files::ownerOnlyFolder);
        std::error_code error;
        std::filesystem::permissions(folder_, Files::ownerOnlyFolder, error);
        if (error) return statusOf(error.value());
        JsonFile::update(folder_ / "items.json", Files::ownerOnlyFile, [&](JsonFile::Contents& found) {
            auto table = JsonFile::objectOf(found);
            return change(table) ? std::optional(std::move(table)) : std::nullopt;
        });
        return 0;
    } catch (const KestruneError&) {
        // The system's failure (a store that cannot be read now included: the items stay as they
        // are) is reported to the caller as the Keychain's status number, which the Keychain's
        // callers word their own sentence from.
        return statusOf(errno);
    }
}

std::optional<std::string> FileKeychainItems::find(const std::string& service, const std::string& account) {
    const std::lock_guard guard(lock_);
    auto found = JsonFile::peek(folder_ / "items.json");
    const auto table = JsonFile::objectOf(found);
    const auto byService = table.find(service);
    if (byService == table.end() || !byService->is_object()) return std::nullopt;
    const auto item = byService->find(account);
    if (item == byService->end() || !item->is_string()) return std::nullopt;
    return Base64::decode(item->get_ref<const std::string&>());
}

int FileKeychainItems::replace(const std::string& service, const std::string& account, std::string_view data) {
    return rewrite([&](nlohmann::json& table) {
        auto& byService = table[service];
        if (!byService.is_object()) byService = nlohmann::json::object();
        byService[account] = Base64::encode(data);
        return true;
    });
}

void FileKeychainItems::remove(const std::string& service, const std::string& account) {
    // A removal that cannot be written leaves the item in place; the caller has no use for the status.
    (void)rewrite([&](nlohmann::json& table) {
        const auto byService = table.find(service);
        if (byService == table.end() || !byService->is_object() || !byService->contains(account)) return false;
        byService->erase(account);
        if (byService->empty()) table.erase(byService);
        return true;
    });
}

}  // namespace kestrune
