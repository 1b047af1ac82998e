#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kestrune {

// The desktop side's user defaults: one flat table of keys to JSON values, read on every access
// and written at once, so that two objects over the same store always agree. Byte values have no
// JSON type of their own; they are kept as {"data": "<Base64>"} (see dataValue and data).
class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    // The stored value, or none when the key is missing or the store cannot be read.
    virtual std::optional<nlohmann::json> value(const std::string& key) = 0;
    // Stores the value at once; KestruneError when the store cannot be read or written (it then
    // stays as it was).
    virtual void set(const std::string& key, const nlohmann::json& value) = 0;
    // Removes the key (a missing key is fine); KestruneError as for set().
    virtual void remove(const std::string& key) = 0;

    // The bytes stored under the key in the byte form, or none for a missing key or any other value.
    std::optional<std::string> data(const std::string& key);
    // The byte form of `bytes`, to hand to set().
    static nlohmann::json dataValue(std::string_view bytes);
};

// The real user defaults: one JSON object in a file, by default "defaults.json" in the assistant's
// data folder beside its other files, readable by its owner only. Every write reads, changes and
// replaces the file under its lock file, so that two processes lose none of each other's values.
// A file that was read but does not hold a JSON object reads as empty, and is moved aside before
// the next write replaces it; one that cannot be read at the moment reads as empty and fails writes.
class FileUserDefaults final : public UserDefaults {
public:
    explicit FileUserDefaults(std::filesystem::path file);
    // The store of the desktop side in its data folder.
    static std::filesystem::path standardFile(const std::filesystem::path& dataFolder);

    std::optional<nlohmann::json> value(const std::string& key) override;
    void set(const std::string& key, const nlohmann::json& value) override;
    void remove(const std::string& key) override;

private:
    // Reads the table, applies `change` and writes it back whole; caller holds lock_.
    template <class Change> void rewriteLocked(Change change);

    const std::filesystem::path file_;
    std::mutex lock_;  // serialises this object's writes; the lock file those of every other
};

}  // namespace kestrune
