#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

// The facts a rename takes from a file's metadata, and how they are read.
namespace kestrune::FinderAdapter {

// A file's artist, title and year, each absent when the metadata do not hold it.
struct FileMetadata {
    std::optional<std::string> artist;
    std::optional<std::string> title;
    std::optional<std::string> year;
    bool operator==(const FileMetadata&) const = default;
};

// What a rename asks of each file; tests pass a fixed table instead of spotlightMetadata.
using MetadataReader = std::function<FileMetadata(const std::filesystem::path&)>;

// One metadata attribute as the index hands it out: nothing, a number, a text or a date.
using MetadataValue = std::variant<std::monostate, double, std::string, std::chrono::system_clock::time_point>;

// The year a value stands for: a number's integer part from 1000 to 3000 inclusive; the first four
// characters of a text when they read as a whole decimal number (so "2019-04-01" gives "2019");
// a date's year in the local calendar, without a range check; none for anything else.
std::optional<std::string> yearString(const MetadataValue& value);

// The artist (the first author, else the creator), title and year (the recording year, else the
// year of the content's creation date) that the file carries. Never throws: a fact that cannot be
// read is absent.
FileMetadata spotlightMetadata(const std::filesystem::path& file);

}  // namespace kestrune::FinderAdapter
