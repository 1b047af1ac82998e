#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kestrune::Runtime {

// The start of a file read for the model, whose every text is cut to a few thousand characters.
struct FileStart {
    std::optional<std::string> text;  // the first MiB at most, when it is UTF-8
    std::uint64_t size = 0;           // the whole file's size; 0 when it cannot be opened
};

// Reads at most the first MiB of a regular file; a character cut at that limit is left out
// rather than making the text invalid. A file that cannot be opened, or is no regular file, has
// no text. Never throws.
FileStart readStart(const std::filesystem::path& file);

}  // namespace kestrune::Runtime
