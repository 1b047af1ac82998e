#pragma once

#include <filesystem>

// Where the service and the assistant keep their files: $XDG_DATA_HOME when it is set and
// absolute, else $HOME/.local/share (the Linux counterpart of Application Support).
namespace kestrune::DataPaths {

std::filesystem::path applicationSupport();
std::filesystem::path serviceFolder();    // .../KestruneCloud
std::filesystem::path assistantFolder();  // .../Kestrune

}  // namespace kestrune::DataPaths
