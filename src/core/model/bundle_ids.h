#pragma once

#include <string_view>

namespace kestrune {

// The bundle identifier of the Glyphs font editor. The skill registry, the adapter versions and
// the Glyphs adapter all name the application by it, so they must never spell it apart.
inline constexpr std::string_view glyphsBundleID = "com.glyphs.glyphsApp";

}  // namespace kestrune
