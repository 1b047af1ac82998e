/*
 * Keeps a flat table of JSON values in one file and caches nothing: a lookup reads the file again,
 * while a change edits a freshly read table and hands it back whole. Both mutators hold the
 * object's mutex around that shared step; lookups do not take it. Byte values are wrapped and
 * unwrapped on top of the virtual lookup.
 */
#include "platform/user_defaults.h"

#include "platform/base64.h"
#include "platform/files.h"
#include "platform/json_file.h"

namespace kestrune {

std::optional<std::string> UserDefaults::data(const std::string& key) {
    const auto stored = value(key);
    // The size test keeps {"data": "QQ==", "n": 1} from passing as bytes.
    if (!stored || !stored->is_object() || stored->size() != 1 || !stored->contains("data")) return std::nullopt;
    const auto& text = (*stored)["data"];
    if (!text.is_string()) return std::nullopt;
    return Base64::decode(text.get_ref<const std::string&>());
}

nlohmann::json UserDefaults::dataValue(std::string_view bytes) {
    return {{"data", Base64::encode(bytes)}};
}

FileUserDefaults::FileUserDefaults(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path FileUserDefaults::standardFile(const std::filesystem::path& dataFolder) {
    return dataFolder / "defaults.json";
}

std::optional<nlohmann::json> FileUserDefaults::value(const std::string& key) {
    auto found = JsonFile::peek(file_);
    const auto table = JsonFile::objectOf(found);
    const auto stored = table.find(key);
    // A key holding JSON null is found, so it differs from a missing one.
    if (stored == table.end()) return std::nullopt;
    return *stored;
}

// `change` must not call set() or remove() on this object: lock_ is held and not recursive.
template <class Change>
void FileUserDefaults::rewriteLocked(Change change) {
    // What could not be decoded is kept beside the new file rather than overwritten unseen; a file
    // that cannot be read at the moment fails the write and stays as it is.
    JsonFile::update(file_, Files::ownerOnlyFile, [&](JsonFile::Contents& found) {
        auto table = JsonFile::objectOf(found);
        change(table);
        return std::optional(std::move(table));
    });
}

void FileUserDefaults::set(const std::string& key, const nlohmann::json& value) {
    const std::lock_guard guard(lock_);
    rewriteLocked([&](nlohmann::json& table) { table[key] = value; });
}

void FileUserDefaults::remove(const std::string& key) {
    const std::lock_guard guard(lock_);
    rewriteLocked([&](nlohmann::json& table) { table.erase(key); });
}

}  // namespace kestrune
