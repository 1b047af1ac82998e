#pragma once

#include <filesystem>

// Where the assistant keeps its release, event, activity, host, compatibility and version files.
namespace kestrune::ReleaseStore {

// The assistant's data folder "Kestrune". Only names it: each writer creates it when it writes.
std::filesystem::path directory();

}  // namespace kestrune::ReleaseStore
