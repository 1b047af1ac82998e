#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kestrune::Runtime {

// The linked material of a request as numbered lists to be paired: the files given and the files
// directly inside the folders given (hidden, private and missing ones left out), in Finder's order
// of names; up to 24 images with their pixel sizes and up to 24 text parts (the blank-line
// separated parts of UTF-8 files, at most 280 characters each and "…"). "" when there is neither.
// Never throws. Paths in the assistant's data folder are private (`allowed`).
std::string inventory(const std::vector<std::string>& paths, const std::filesystem::path& dataFolder);

}  // namespace kestrune::Runtime
