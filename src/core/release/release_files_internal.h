#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/model/json_fields.h"
#include "platform/json_text.h"

// The two shapes of the assistant's release files: JSON Lines logs that only ever grow, and
// small JSON arrays that are rewritten whole. Shared by the event, activity, host, compatibility
// and version records.
namespace kestrune::ReleaseFiles {

// Appends the record as one compact JSON line to `file`, creating its folder first. The logs are
// best effort: a failure loses this line and is not reported, and an existing file is never
// replaced or truncated.
void appendQuietly(const std::filesystem::path& file, const nlohmann::json& record);

// The records of a JSON array file, and whether a file was there that did not decode.
template <class T>
struct ArrayFile {
    std::vector<T> records;
    bool unreadable = false;
};

// A missing file gives no records; so does a file that cannot be read or decoded as an array of
// T (any one bad element spoils the array), which is then flagged as unreadable.
template <class T>
ArrayFile<T> readArray(const std::filesystem::path& file);

// Creates the folder and replaces the file atomically with the records as compact JSON. When the
// file on disk was unreadable it is first moved aside, so that what it held is kept rather than
// overwritten unseen. Every failure leaves the file as it was and is not reported.
void writeArray(const std::filesystem::path& file, const nlohmann::json& records, bool unreadable);

// The parsed array of the file; none when it is missing or is no JSON array (then `unreadable`
// says whether a file was there).
std::optional<nlohmann::json> parseArrayFile(const std::filesystem::path& file, bool& unreadable);

template <class T>
ArrayFile<T> readArray(const std::filesystem::path& file) {
    ArrayFile<T> out;
    const auto array = parseArrayFile(file, out.unreadable);
    if (!array) return out;
    try {
        out.records.reserve(array->size());
        for (const auto& element : *array) out.records.push_back(JsonFields::decode<T>(element));
    } catch (const KestruneError&) {
        // A file that does not decode reads as empty; the flag makes the next write keep it aside.
        out.records.clear();
        out.unreadable = true;
    }
    return out;
}

}  // namespace kestrune::ReleaseFiles
