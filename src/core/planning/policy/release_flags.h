#pragma once

#include <cstdint>
#include <string_view>

// The entries of a verified remote switches body, one per line: a bare skill identifier,
// "skill:<skill>", "adapter:<bundle fragment>:<adapter version>" or
// "combo:<bundle identifier>:<application version>:<skill>".
namespace kestrune::ReleaseFlags {

// Whether any line of the body blocks this skill in this situation. Lines split only at line feeds
// that stand alone (a CR LF pair does not split) and are trimmed of white space that is not a line
// break; fields split at colons with empty ones dropped and are compared untrimmed and exactly,
// save the adapter entry's fragment, which is found in the bundle identifier in any case. Lines of
// no known shape block nothing. Never throws.
bool blocked(std::string_view body, std::string_view skillID, std::int64_t adapterVersion, std::string_view bundleID,
             std::string_view appVersion);

}  // namespace kestrune::ReleaseFlags
