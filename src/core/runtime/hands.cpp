#include "core/runtime/hands.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "platform/files.h"
#include "platform/json_file.h"
#include "platform/kestrune_error.h"
#include "platform/text.h"

namespace kestrune {

namespace {

using Table = std::map<std::string, std::vector<std::string>, std::less<>>;

std::filesystem::path file(const std::filesystem::path& dataFolder) {
    return dataFolder / "hands.json";
}

// The table, or none when the value is not an object whose every value is a list of texts.
std::optional<Table> decode(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    Table table;
    for (const auto& [bundleID, abilities] : json.items()) {
        if (!abilities.is_array()) return std::nullopt;
        auto& list = table[bundleID];
        for (const auto& ability : abilities) {
            if (!ability.is_string()) return std::nullopt;
            list.push_back(ability.get<std::string>());
        }
    }
    return table;
}

// The table found; a value of another shape marks the file unreadable, so that the next record
// keeps it aside instead of replacing it.
Table tableOf(JsonFile::Contents& found) {
    if (!found.value) return {};
    if (auto table = decode(*found.value)) return std::move(*table);
    found.unreadable = true;
    return {};
}

}  // namespace

std::string Hands::line(std::string_view bundleID, const std::filesystem::path& dataFolder) {
    std::vector<std::string> abilities;
    try {
        // Changes replace the file by renaming, so a reader sees a whole table without a lock.
        auto found = JsonFile::peek(file(dataFolder));
        const Table table = tableOf(found);
        if (const auto known = table.find(bundleID); known != table.end()) abilities = known->second;
    } catch (const std::filesystem::filesystem_error&) {
        // No data folder can be found (the working folder is gone): nothing is known yet.
    }
    if (abilities.empty()) return "";
    return "Known hands for this application: " + Text::join(abilities, ", ") + ".";
}

void Hands::record(std::string_view bundleID, std::string_view ability, const std::filesystem::path& dataFolder) {
    if (bundleID.empty() || ability.empty()) return;
    try {
        // The file's lock is held across the read, the change and the write, and it excludes every
        // other holder, thread or process, so records from concurrent tasks never lose each other.
        JsonFile::update(file(dataFolder), Files::sharedFile, [&](JsonFile::Contents& found) -> std::optional<nlohmann::json> {
            Table table = tableOf(found);
            auto& abilities = table[std::string(bundleID)];
            const auto before = abilities;
            if (std::find(abilities.begin(), abilities.end(), ability) == abilities.end()) abilities.emplace_back(ability);
            std::sort(abilities.begin(), abilities.end());
            // The model's tools record a hand on every successful read, round after round; a table
            // that already says so is left as it is, so a round does not wait for the disk.
            if (abilities == before) return std::nullopt;
            nlohmann::json json = nlohmann::json::object();
            for (const auto& [id, list] : table) json[id] = list;
            return json;
        });
    } catch (const std::filesystem::filesystem_error&) {
        // No data folder can be found; the ability is simply not remembered.
    } catch (const KestruneError&) {
        // Hands are a hint for the model and recording never fails the task that succeeded: a file
        // that cannot be read or written now is left as it is, and this ability waits for the next
        // success. What a damaged file held was moved aside before it was replaced.
    }
}

}  // namespace kestrune
