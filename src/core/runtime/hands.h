#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Which kinds of tool work have already succeeded in each application, so that the next task's
// system text can tell the model what is known to work there. Kept in hands.json in the
// assistant's data folder as one object from bundle identifier to a sorted list of ability words,
// replaced whole by each change under the file's lock file, which every thread and process of the
// assistant takes in turn.
namespace kestrune::Hands {

// "Known hands for this application: " with the recorded abilities joined by ", " and a final ".",
// or "" when the file is missing or unreadable or holds nothing for exactly this identifier.
// Never throws.
std::string line(std::string_view bundleID, const std::filesystem::path& dataFolder);

// Adds the ability to the application's sorted list unless it is already there, and rewrites the
// file. An empty identifier or ability is ignored. A file that cannot be read or written at the
// moment is left as it is and the ability dropped; one that does not decode is moved aside before
// it is replaced. Never throws.
void record(std::string_view bundleID, std::string_view ability, const std::filesystem::path& dataFolder);

}  // namespace kestrune::Hands
