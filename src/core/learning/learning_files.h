#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/model/json_fields.h"
#include "core/planning/tool_loop/learning.h"
#include "platform/file_lock.h"
#include "platform/kestrune_error.h"

// The learning folder and its files: JSON arrays, each read whole and replaced whole, under the
// learning engine's lock, so that every operation sees and leaves a consistent set of files.
// Nothing here throws.
namespace kestrune::LearningEngine {

inline constexpr std::string_view tracesFile = "traces.json";              // ExecutionTrace
inline constexpr std::string_view applicationsFile = "applications.json";  // AppMemory
inline constexpr std::string_view tasksFile = "tasks.json";                // TaskMemory
inline constexpr std::string_view failuresFile = "failures.json";          // FailureMemory
inline constexpr std::string_view candidatesFile = "candidates.json";      // SkillCandidate
inline constexpr std::string_view workspaceFile = "workspace.json";        // StudioNote
inline constexpr std::string_view proceduresFile = "procedures.json";      // Procedure
inline constexpr std::string_view intentsFile = "intents.json";            // KeptIntent
// Lists parallel to the traces: entry i belongs to trace i.
inline constexpr std::string_view gradesFile = "grades.json";              // text: the difficulty class, "P0" to "P6"
inline constexpr std::string_view whenFile = "when.json";                  // number: seconds since 1970, 0 when unknown
inline constexpr std::string_view inventedFile = "invented.json";          // Boolean: the request was the user's own
inline constexpr std::string_view pacesFile = "paces.json";                // TaskPace
inline constexpr std::string_view genomesFile = "genomes.json";            // GenomeRecord

// The learning folder: the one given, else the assistant's folder. Creates nothing; none only when
// no folder can be named at all (no home, and the current folder is gone).
std::optional<std::filesystem::path> folder(const Learning::Folder& directory);

// A learning file as read: its records, and whether something lay there that was read but did not
// decode (the next write moves such a file aside rather than overwriting it unseen), or that could
// not be read at the moment (out of descriptors, one EIO): what it holds is unknown, so no write
// replaces it.
template <class T>
struct Stored {
    std::vector<T> records;
    bool unreadable = false;
    bool unread = false;
};

// The learning folder while the calling thread holds the engine's lock. Every read and write of a
// learning file, the relation ledger's included, goes through one, so none happens without the
// lock. The lock is the folder's own (a flock on the folder, which keeps out other threads and
// other processes alike and makes nothing in it), held from the object's making until it goes, so
// one object sees and leaves one consistent set of files. It is not recursive: while one lives,
// its thread must not make another, nor call an operation that does.
//
// An operation that may start the folder's files (a study, the studio note) makes the folder
// first and holds its lock throughout, so two of them never both start the same file. For any
// other, a folder that is not there is not made by a read: every file reads as missing, and the
// first write makes the folder and takes the lock. Should a file read as missing have appeared
// meanwhile, what the object read is out of date and it writes nothing. When the folder cannot be
// locked, files are read without the lock, and the object writes nothing.
class LockedFolder {
public:
    enum class Use { reading, starting };
    // Waits for the lock when the folder is there, or, to start files, once it is made.
    explicit LockedFolder(std::filesystem::path folder, Use use = Use::reading);
    LockedFolder(const LockedFolder&) = delete;
    LockedFolder& operator=(const LockedFolder&) = delete;

    const std::filesystem::path& path() const { return folder_; }

    // The records of the file `name`. A missing file or one that cannot be read now gives none,
    // and so does a file that is not a JSON array of T or holds one element that does not decode
    // (a missing key, a null, a value of another type): the whole file reads as empty, never a part
    // of it. T is a record, or a text, number or Boolean for the lists parallel to the traces.
    template <class T>
    Stored<T> read(std::string_view name) const;
    // Replaces the file `name` whole with the records as compact JSON in field order, through a
    // temporary file and a rename, creating the folder and its parents first. What an unreadable
    // file held is moved aside first (and the flag cleared); a file that could not be read is not
    // written at all. False when nothing was written: the file is then as it was.
    template <class T>
    [[nodiscard]] bool write(std::string_view name, Stored<T>& list) const;

private:
    enum class Hold { held, absent, failed };
    // Takes the lock unless it is held already. Without `make`, a folder that was not there when
    // the object was made is `absent`; with it, the folder is made first. `failed` when the folder
    // cannot be made, opened or locked.
    Hold hold(bool make) const;
    // The file's JSON array; none for a missing file, none with `unreadable` set for a file that
    // holds no JSON array, and none with `unread` set for one that cannot be read now.
    std::optional<nlohmann::json> readArray(std::string_view name, bool& unreadable, bool& unread) const;
    [[nodiscard]] bool writeArray(std::string_view name, const nlohmann::ordered_json& array, bool& unreadable) const;

    const std::filesystem::path folder_;
    mutable std::optional<FileLock> held_;
    mutable bool absent_ = false;              // the folder was not there when the object was made
    mutable std::vector<std::string> missed_;  // files read as missing while it was absent
    mutable bool stale_ = false;               // one of them appeared, or a file was read without the lock
};

template <class T>
Stored<T> LockedFolder::read(std::string_view name) const {
    Stored<T> stored;
    const auto array = readArray(name, stored.unreadable, stored.unread);
    if (!array) return stored;
    try {
        stored.records.reserve(array->size());
        for (const auto& element : *array) stored.records.push_back(JsonFields::decode<T>(element));
    } catch (const KestruneError&) {
        // One bad record hides the whole file from its readers; the flag keeps it from being
        // overwritten unseen.
        stored.records.clear();
        stored.unreadable = true;
    }
    return stored;
}

template <class T>
bool LockedFolder::write(std::string_view name, Stored<T>& list) const {
    if (list.unread) return false;
    return writeArray(name, nlohmann::ordered_json(list.records), list.unreadable);
}

}  // namespace kestrune::LearningEngine
