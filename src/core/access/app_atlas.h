#pragma once

#include <string>
#include <string_view>

// The saved map of how to talk to well-known applications: one paragraph of scripting guidance
// for the front application, placed in every system text so that an application always gets the
// same advice.
namespace kestrune::AppAtlas {

// The hint of the first row of the map whose key occurs in the lower-cased bundle identifier or
// application name, or whose exact name is the lower-cased application name or its last word;
// otherwise the fallback that points the model at the dictionary slice or the named controls.
// No final line feed. Both texts may be empty; never throws.
std::string speak(std::string_view bundleID, std::string_view appName);

// "application id " and the bundle identifier in double quotes, or "the front application" for
// an empty identifier.
std::string quoted(std::string_view bundleID);

}  // namespace kestrune::AppAtlas
