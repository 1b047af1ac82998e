#pragma once

#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/model/json_fields.h"
#include "platform/files.h"
#include "platform/json_file.h"
#include "platform/json_text.h"

// The two shapes of the assistant's release files: JSON Lines logs that only ever grow, and
// small JSON arrays that are rewritten whole. Shared by the event, activity, host, compatibility
// and version records.
namespace kestrune::ReleaseFiles {

// Appends the record as one compact JSON line to `file`, creating its folder first. The logs are
// best effort: a failure loses this line and is not reported, and an existing file is never
// replaced or truncated.
void appendQuietly(const std::filesystem::path& file, const nlohmann::json& record);

// The records of a JSON array file for a reader: a missing file gives none, and so does a file
// that cannot be read now or decoded as an array of T (any one bad element spoils the array).
template <class T>
std::vector<T> readArray(const std::filesystem::path& file) {
    auto found = JsonFile::peek(file);
    return JsonFields::storedList<T>(found);
}

// One read-change-write of a JSON array file under its lock, which the assistant takes in every
// process: `change` edits the records (none for a missing file) and answers whether to write them;
// the file is then replaced atomically with them as compact JSON, its folder created first. A file that does not decode is
// moved aside before it is replaced, so that what it held is kept rather than overwritten unseen.
// One that cannot be read now is left as it is and `change` is not called. Every failure leaves
// the file as it was and is not reported: the stores' callers get their answer regardless.
template <class T, class Change>
void updateArray(const std::filesystem::path& file, Change change) {
    try {
        JsonFile::update(file, Files::sharedFile, [&](JsonFile::Contents& found) -> std::optional<nlohmann::json> {
            auto records = JsonFields::storedList<T>(found);
            if (!change(records)) return std::nullopt;
            return nlohmann::json(records);
        });
    } catch (const KestruneError&) {
        // The release files are best effort; the next change tries again.
    }
}

}  // namespace kestrune::ReleaseFiles
