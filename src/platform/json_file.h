#pragma once

#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

// The JSON files that stores read whole when they open and replace whole on every change. What a
// store cannot read is never overwritten unseen: it is moved aside before the first write.
namespace kestrune::JsonFile {

// What a store found at its path.
struct Contents {
    std::optional<nlohmann::json> value;  // none when the file is missing or unreadable
    bool unreadable = false;              // the file is there, but cannot be read or holds no one JSON value
};
// The file's JSON value. Never throws.
Contents read(const std::filesystem::path& file);

// Replaces `file` whole with compact JSON (objects with sorted keys; the ordered form keeps the
// order of insertion), through a temporary file and a rename, with `mode`. The folder must exist.
// KestruneError, naming the file and the system's reason, when it cannot be written; the file at
// the path is then as it was.
void write(const std::filesystem::path& file, const nlohmann::json& value, std::filesystem::perms mode);
void write(const std::filesystem::path& file, const nlohmann::ordered_json& value, std::filesystem::perms mode);
// The same for a store that found its file unreadable (`unreadable` set): what lies at the path is
// first moved aside and the flag cleared. KestruneError also when it cannot be moved; nothing is
// written then.
void write(const std::filesystem::path& file, const nlohmann::json& value, std::filesystem::perms mode, bool& unreadable);
void write(const std::filesystem::path& file, const nlohmann::ordered_json& value, std::filesystem::perms mode, bool& unreadable);

}  // namespace kestrune::JsonFile
