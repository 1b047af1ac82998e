#include "platform/user_defaults.h"

#include "platform/base64.h"
#include "platform/data_paths.h"
#include "platform/files.h"
#include "platform/json_file.h"

namespace kestrune {
namespace {

// The table in the file: none when the file is missing, an empty object when it does not decode.
std::optional<nlohmann::json> readTable(const std::filesystem::path& file, bool& unreadable) {
    auto contents = JsonFile::read(file);
    unreadable = contents.unreadable || (contents.value && !contents.value->is_object());
    if (unreadable) return nlohmann::json::object();
    return std::move(contents.value);
}

}  // namespace

std::optional<std::string> UserDefaults::data(const std::string& key) {
    const auto stored = value(key);
    if (!stored || !stored->is_object() || stored->size() != 1 || !stored->contains("data")) return std::nullopt;
    const auto& text = (*stored)["data"];
    if (!text.is_string()) return std::nullopt;
    return Base64::decode(text.get_ref<const std::string&>());
}

nlohmann::json UserDefaults::dataValue(std::string_view bytes) {
    return {{"data", Base64::encode(bytes)}};
}

FileUserDefaults::FileUserDefaults(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path FileUserDefaults::standardFile() {
    return DataPaths::assistantFolder() / "defaults.json";
}

std::optional<nlohmann::json> FileUserDefaults::value(const std::string& key) {
    bool unreadable = false;
    const auto table = readTable(file_, unreadable);
    if (!table) return std::nullopt;
    const auto found = table->find(key);
    if (found == table->end()) return std::nullopt;
    return *found;
}

template <class Change>
void FileUserDefaults::rewriteLocked(Change change) {
    bool unreadable = false;
    auto table = readTable(file_, unreadable).value_or(nlohmann::json::object());
    change(table);
    Files::ensureFolder(file_.parent_path());
    // What could not be read is kept beside the new file rather than overwritten unseen.
    JsonFile::write(file_, table, Files::ownerOnlyFile, unreadable);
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
