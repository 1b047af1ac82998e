#include "core/learning/learning_files.h"

#include "platform/data_paths.h"
#include "platform/files.h"
#include "platform/json_file.h"

#include <string>
#include <utility>

namespace kestrune {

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

LearningEngine::LockedFolder::LockedFolder(std::filesystem::path folder, Use use) : folder_(std::move(folder)) {
    const bool starting = use == Use::starting;
    std::error_code error;
    absent_ = !starting && !std::filesystem::is_directory(folder_, error);
    static_cast<void>(hold(starting));
}

LearningEngine::LockedFolder::Hold LearningEngine::LockedFolder::hold(bool make) const {
    if (held_) return Hold::held;
    if (absent_ && !make) return Hold::absent;
    try {
        if (make) Files::ensureFolder(folder_);
        held_.emplace(folder_, FileLock::Target::folder);
    } catch (const KestruneError&) {
        // No lock: the caller reads without it, or writes nothing.
        return Hold::failed;
    }
    // What was read as missing must still be missing now that no one else can write, or what this
    // holder read is out of date.
    std::error_code error;
    for (const auto& name : missed_)
        if (std::filesystem::symlink_status(folder_ / name, error).type() != std::filesystem::file_type::not_found) stale_ = true;
    return Hold::held;
}

std::optional<nlohmann::json> LearningEngine::LockedFolder::readArray(std::string_view name, bool& unreadable, bool& unread) const {
    switch (hold(false)) {
    case Hold::held:
        break;
    case Hold::absent:
        // Read as of the object's making, so every file of the folder agrees.
        missed_.emplace_back(name);
        return std::nullopt;
    case Hold::failed:
        // Each file is still read whole, as every write replaces one by a rename; but nothing read
        // so is written back.
        stale_ = true;
        break;
    }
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
    // A holder that read without the lock, or read what has changed since, writes nothing.
    if (hold(true) != Hold::held || stale_) return false;
    try {
        JsonFile::write(folder_ / name, array, Files::sharedFile, unreadable);
        return true;
    } catch (const KestruneError&) {
        // A learning file that cannot be written stays as it was: the engine reports no error, and
        // the caller learns from the answer whether to go on.
        return false;
    }
}

}  // namespace kestrune
