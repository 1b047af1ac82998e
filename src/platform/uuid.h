#pragma once

#include <string>
#include <string_view>

namespace kestrune::Uuid {

// A random (version 4) UUID as upper-case hexadecimal with hyphens, from the secure random source.
std::string make();
// A UUID of the same form that stands for a name: the first 16 bytes of the name's SHA-256 with
// the bits of a custom (version 8) UUID, so one name always gives the same UUID.
std::string named(std::string_view name);

}  // namespace kestrune::Uuid
