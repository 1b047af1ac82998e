#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// Generic-password items: secret bytes kept per service and account where only their owner can
// read them. Implementations never print or log the secrets they hold.
class KeychainItems {
public:
    virtual ~KeychainItems() = default;

    // The item's bytes, or none when there is no such item or the store cannot be read.
    virtual std::optional<std::string> find(const std::string& service, const std::string& account) = 0;
    // Puts `data` in place of the item, creating it when missing, in one step: when it fails the
    // old item is still there. Answers 0, or the platform's non-zero status code of the failure.
    [[nodiscard]] virtual int replace(const std::string& service, const std::string& account, std::string_view data) = 0;
    // Removes the item; a missing item or a store that cannot be written is ignored.
    virtual void remove(const std::string& service, const std::string& account) = 0;
};

// The real store: one JSON file "items.json" of service -> account -> Base64 data in a folder that
// only the owner may enter (0700), the file itself 0600, replaced atomically on every change.
// Status codes are errno values. A file that does not decode reads as empty and is moved aside,
// still owner-only, before the next change replaces it.
class FileKeychainItems final : public KeychainItems {
public:
    explicit FileKeychainItems(std::filesystem::path folder);
    // The desktop side's store: the folder "keychain" in DataPaths::assistantFolder().
    static std::filesystem::path standardFolder();

    std::optional<std::string> find(const std::string& service, const std::string& account) override;
    [[nodiscard]] int replace(const std::string& service, const std::string& account, std::string_view data) override;
    void remove(const std::string& service, const std::string& account) override;

private:
    const std::filesystem::path folder_;
    std::mutex lock_;  // serialises the read-change-write of one change against another
};

}  // namespace kestrune
