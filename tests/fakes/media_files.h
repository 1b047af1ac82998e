#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// Small real files for tests of code that reads what files carry inside them.
namespace kestrune::MediaFiles {

// A valid one-channel PCM WAV file of a few samples, tagged with the given artist, title and year
// through the tagging library (an empty text or a year of 0 leaves that tag out). Throws
// std::runtime_error when the file cannot be written or tagged.
void writeTaggedWav(const std::filesystem::path& file, const std::string& artist, const std::string& title, unsigned year);

// A valid one-page PDF whose document information holds the given keys and texts in order
// ("Author", "Title", "CreationDate" as "D:20190401120000Z", ...). The texts are written as PDF
// literal strings, so they should be ASCII. Throws std::runtime_error when it cannot be written.
void writePdf(const std::filesystem::path& file, const std::vector<std::pair<std::string, std::string>>& info);

}  // namespace kestrune::MediaFiles
