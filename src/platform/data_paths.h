#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Where the service and the assistant keep their files: $XDG_DATA_HOME when it is set and
// absolute, else $HOME/.local/share (the Linux counterpart of Application Support).
namespace kestrune::DataPaths {

std::filesystem::path applicationSupport();
std::filesystem::path serviceFolder();    // .../KestruneCloud
std::filesystem::path assistantFolder();  // .../Kestrune

// The path with a leading "~" (alone or before "/") replaced by $HOME; any other path, "~user"
// included, comes back unchanged, as does every path when HOME is unset or empty.
std::string expandTilde(std::string_view path);

}  // namespace kestrune::DataPaths
