#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

// Where the service and the assistant keep their files: $XDG_DATA_HOME when it is set and
// absolute, else $HOME/.local/share (the Linux counterpart of Application Support); with no home
// at all, .local/share under the current folder.
namespace kestrune::DataPaths {

// The folders as a snapshot of the environment names them, for a program that reads its
// environment once where it starts.
std::filesystem::path applicationSupport(const std::map<std::string, std::string>& environment);
std::filesystem::path serviceFolder(const std::map<std::string, std::string>& environment);  // .../KestruneCloud
std::filesystem::path assistantFolder(const std::map<std::string, std::string>& environment);  // .../Kestrune

// The same from the process environment, read at each call.
std::filesystem::path applicationSupport();
std::filesystem::path serviceFolder();    // .../KestruneCloud
std::filesystem::path assistantFolder();  // .../Kestrune

// The path with a leading "~" (alone or before "/") replaced by $HOME; any other path, "~user"
// included, comes back unchanged, as does every path when HOME is unset or empty.
std::string expandTilde(std::string_view path);

}  // namespace kestrune::DataPaths
