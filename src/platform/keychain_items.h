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
    // Failures are reported as the Keychain's own status numbers, whatever the store underneath,
    // so that the sentence a user reads names the same number everywhere.
    static constexpr int diskFull = -34;        // no room left to write the item
    static constexpr int ioFailure = -36;       // the store could not be read or written
    static constexpr int writeRefused = -61;    // the system refused the write
    static constexpr int outOfMemory = -108;

    virtual ~KeychainItems() = default;

    // The item's bytes, or none when there is no such item or the store cannot be read.
    virtual std::optional<std::string> find(const std::string& service, const std::string& account) = 0;
    // Puts `data` in place of the item, creating it when missing, in one step: when it fails the
    // old item is still there. Answers 0, or the non-zero status number of the failure.
    [[nodiscard]] virtual int replace(const std::string& service, const std::string& account, std::string_view data) = 0;
    // Removes the item; a missing item or a store that cannot be written is ignored.
    virtual void remove(const std::string& service, const std::string& account) = 0;
};

// The real store: one JSON file "items.json" of service -> account -> Base64 data in a folder that
// only the owner may enter (0700), the file itself 0600, replaced atomically on every change. Each
// change reads, changes and replaces the file under its lock file, so that stores in several
// processes (or several objects in one) lose none of each other's items. The system's errors are
// reported as the status numbers above; a file that cannot be read at the moment is such an error
// and is left as it is. A file that was read but does not decode reads as empty and is moved aside,
// still owner-only, before the next change replaces it.
class FileKeychainItems final : public KeychainItems {
public:
    explicit FileKeychainItems(std::filesystem::path folder);
    // The desktop side's store: the folder "keychain" in its data folder.
    static std::filesystem::path standardFolder(const std::filesystem::path& dataFolder);

    std::optional<std::string> find(const std::string& service, const std::string& account) override;
    [[nodiscard]] int replace(const std::string& service, const std::string& account, std::string_view data) override;
    void remove(const std::string& service, const std::string& account) override;

private:
    // Reads the table, lets `change` edit it (false: nothing to write) and replaces the file;
    // answers 0 or the status number of the failure.
    template <class Change> int rewrite(Change change);

    const std::filesystem::path folder_;
    std::mutex lock_;  // serialises this object's reads and changes; the lock file those of every other
};

}  // namespace kestrune
