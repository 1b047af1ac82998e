#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

// The release notes shown once after the user moves to a new version.
namespace kestrune::WhatsNew {

// The note lines of each version; no version has notes yet.
const std::map<std::string, std::vector<std::string>, std::less<>>& notes();
// The notes still to show for the running `version`, given the version whose notes were shown
// last: none when the two texts are equal or the version has no notes.
std::vector<std::string> pending(std::string_view version, std::string_view seen);

}  // namespace kestrune::WhatsNew
