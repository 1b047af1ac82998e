#pragma once

#include <string>

namespace kestrune::Uuid {

// A random (version 4) UUID as upper-case hexadecimal with hyphens, from the secure random source.
std::string make();

}  // namespace kestrune::Uuid
