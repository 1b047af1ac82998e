#pragma once

#include <string>
#include <string_view>

// The three release channels "stable", "beta" and "internal", and who receives which build.
// Internal builds see everything, beta builds see beta and stable offers, stable builds see
// stable offers only, within the staged share.
namespace kestrune::ReleaseChannel {

// Unicode lower-casing, no trimming; any text that is then not "stable" or "beta" is "internal".
std::string normalize(std::string_view channel);
// Whether a build offered on `offer` reaches an installation on `viewer`. Both channels are
// normalised; the share (0..100) and the installation's bucket (0..99) are clamped to their ranges.
bool admits(std::string_view viewer, std::string_view offer, int stablePercent, int bucket, bool paused);

}  // namespace kestrune::ReleaseChannel
