#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// The descriptive facts a file carries inside itself, as a desktop search index would list them:
// the tags of an audio file, the document information of a PDF. Each is absent (or, for the
// authors, empty) when the file does not hold it; an empty text counts as not held.
struct EmbeddedMetadata {
    std::vector<std::string> authors;               // the artists of a recording, the author of a document
    std::optional<std::string> creator;             // the program that made a document
    std::optional<std::string> title;
    std::optional<std::int64_t> recordingYear;      // audio only
    std::optional<std::chrono::system_clock::time_point> creationDate;  // when a document's content was made
    bool operator==(const EmbeddedMetadata&) const = default;

    // The facts of the file: audio through its tags, a file named .pdf (in any case) through its
    // document information. Nothing is held by a file that is missing, unreadable, damaged or of
    // another kind. Never throws; the libraries' complaints about damaged files stay off standard error.
    static EmbeddedMetadata read(const std::filesystem::path& file);
};

}  // namespace kestrune
