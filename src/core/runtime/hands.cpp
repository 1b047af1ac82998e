#include "core/runtime/hands.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/data_paths.h"
#include "platform/files.h"
#include "platform/json_text.h"
#include "platform/kestrune_error.h"
#include "platform/text.h"

namespace kestrune {

namespace {

using Table = std::map<std::string, std::vector<std::string>, std::less<>>;

std::mutex& lock() {
    static std::mutex handsLock;
    return handsLock;
}

std::filesystem::path file() {
    return DataPaths::assistantFolder() / "hands.json";
}

// The table, or none when the text is not an object whose every value is a list of texts.
std::optional<Table> decode(std::string_view text) {
    const auto json = JsonText::parse(text);
    if (!json || !json->is_object()) return std::nullopt;
    Table table;
    for (const auto& [bundleID, abilities] : json->items()) {
        if (!abilities.is_array()) return std::nullopt;
        auto& list = table[bundleID];
        for (const auto& ability : abilities) {
            if (!ability.is_string()) return std::nullopt;
            list.push_back(ability.get<std::string>());
        }
    }
    return table;
}

struct Loaded {
    Table table;
    bool damaged = false;  // a file is there but does not hold a table
};

// Caller holds lock(). A missing, unreadable or undecodable file reads as an empty table.
Loaded loadLocked(const std::filesystem::path& file) {
    const auto bytes = Files::read(file);
    if (bytes) {
        if (auto table = decode(*bytes)) return {std::move(*table), false};
        return {{}, true};
    }
    std::error_code error;
    return {{}, std::filesystem::exists(file, error)};
}

// Caller holds lock(). Hands are a hint for the model: a table that cannot be written is dropped,
// and the old file stays as it was.
void saveLocked(const std::filesystem::path& file, const Table& table) {
    nlohmann::json json = nlohmann::json::object();
    for (const auto& [bundleID, abilities] : table) json[bundleID] = abilities;
    try {
        Files::ensureFolder(file.parent_path());
        Files::writeAtomically(file, JsonText::dump(json));
    } catch (const KestruneError&) {
        // Recording never fails the task that succeeded; the next record tries again.
    }
}

}  // namespace

std::string Hands::line(std::string_view bundleID) {
    std::vector<std::string> abilities;
    try {
        const auto path = file();
        const std::lock_guard guard(lock());
        const Loaded loaded = loadLocked(path);
        if (const auto found = loaded.table.find(bundleID); found != loaded.table.end()) abilities = found->second;
    } catch (const std::filesystem::filesystem_error&) {
        // No data folder can be found (the working folder is gone): nothing is known yet.
    }
    if (abilities.empty()) return "";
    return "Known hands for this application: " + Text::join(abilities, ", ") + ".";
}

void Hands::record(std::string_view bundleID, std::string_view ability) {
    if (bundleID.empty() || ability.empty()) return;
    std::filesystem::path path;
    try {
        path = file();
    } catch (const std::filesystem::filesystem_error&) {
        return;  // No data folder can be found; the ability is simply not remembered.
    }
    const std::lock_guard guard(lock());
    Loaded loaded = loadLocked(path);
    // A file that is there but cannot be read is set aside before it is replaced, so that what it
    // held is never overwritten unseen; when it cannot be moved, it is left alone.
    if (loaded.damaged && !Files::moveAside(path)) return;
    auto& abilities = loaded.table[std::string(bundleID)];
    const auto before = abilities;
    if (std::find(abilities.begin(), abilities.end(), ability) == abilities.end()) abilities.emplace_back(ability);
    std::sort(abilities.begin(), abilities.end());
    // The model's tools record a hand on every successful read, round after round; a table that
    // already says so is left as it is, so a round does not wait for the disk to rewrite it.
    if (abilities == before) return;
    saveLocked(path, loaded.table);
}

}  // namespace kestrune
