#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

// The JSON files that stores read whole when they open and replace whole on every change. What a
// store cannot read is never overwritten unseen: it is moved aside before the first write.
namespace kestrune::JsonFile {

// What a store found at its path.
struct Contents {
    std::optional<nlohmann::json> value;  // none when the file is missing or unreadable
    bool unreadable = false;              // the file was read whole but holds no one JSON value
};
// The file's JSON value. KestruneError naming the file and the system's reason when it is there
// but cannot be read: a failed read is no sign of damage, and must not be handled as one.
Contents read(const std::filesystem::path& file);
// The same for a caller that only looks: a file that cannot be read at the moment shows nothing,
// like a missing one. Never throws.
Contents peek(const std::filesystem::path& file);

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

// What a change makes of the file: the value to write, or none to leave the file as it is. It may
// set `unreadable` on what it was given when the value is not of the shape the store keeps.
using Change = std::function<std::optional<nlohmann::json>(Contents& found)>;
// The object found, or an empty object; a value of another shape marks `found` unreadable, so that
// the next write keeps the file aside instead of replacing it.
nlohmann::json objectOf(Contents& found);

// One read-change-write of `file`, creating its folder first. Every process and thread that
// changes the file through here takes turns on its lock file (FileLock::fileFor), so no change is
// lost between one's read and another's write. A file found unreadable is moved aside before it
// is replaced. KestruneError when the lock cannot be taken, when the file is there but cannot be
// read (`change` is then not called), or when it cannot be moved aside or written; the file is
// then as it was.
void update(const std::filesystem::path& file, std::filesystem::perms mode, const Change& change);

}  // namespace kestrune::JsonFile
