#include "core/learning/learning_files.h"

#include "platform/data_paths.h"
#include "platform/files.h"
#include "platform/json_file.h"

#include <string>
#include <utility>

namespace kestrune {

namespace {

// Made on first use and kept for the life of the process; every learning file is read and written
// under it.
std::mutex& engineLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

std::optional<std::filesystem::path> LearningEngine::folder(const Learning::Folder& directory) {
    if (directory) return *directory;
    try {
        return DataPaths::assistantFolder();
    } catch (const std::filesystem::filesystem_error&) {
        // Without a home the data folder hangs off the current folder; when even that is gone, no
        // folder can be named, and the operation reads and writes nothing.
        return std::nullopt;
    }
}

LearningEngine::LockedFolder::LockedFolder(std::filesystem::path folder) : LockedFolder(std::move(folder), engineLock()) {}

LearningEngine::LockedFolder::LockedFolder(std::filesystem::path folder, std::mutex& lock) : hold_(lock), folder_(std::move(folder)) {}

std::optional<nlohmann::json> LearningEngine::LockedFolder::readArray(std::string_view name, bool& unreadable, bool& unread) const {
    JsonFile::Contents contents;
    try {
        contents = JsonFile::read(folder_ / name);
    } catch (const KestruneError&) {
        // A read that failed for a passing reason says nothing about the file: it reads as empty
        // for now and no write replaces it, as no learning is worth losing what it holds.
        unread = true;
        return std::nullopt;
    }
    if (contents.value && !contents.value->is_array()) contents.unreadable = true;
    unreadable = contents.unreadable;
    if (contents.unreadable) return std::nullopt;
    return std::move(contents.value);
}

bool LearningEngine::LockedFolder::writeArray(std::string_view name, const nlohmann::ordered_json& array, bool& unreadable) const {
    try {
        Files::ensureFolder(folder_);
        JsonFile::write(folder_ / name, array, Files::sharedFile, unreadable);
        return true;
    } catch (const KestruneError&) {
        // A learning file that cannot be written stays as it was: the engine reports no error, and
        // the caller learns from the answer whether to go on.
        return false;
    }
}

}  // namespace kestrune
