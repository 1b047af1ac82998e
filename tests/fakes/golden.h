#pragma once

#include <string>
#include <string_view>

namespace kestrune::Golden {

// The exact bytes of a golden file: a whole output the system must produce (a prompt, a script),
// kept under tests/golden/ so that a test compares it whole instead of retyping its literals.
// `name` is the path below that folder ("prompt/system_finder.txt"). A missing file fails the
// test and reads as empty.
std::string text(std::string_view name);

}  // namespace kestrune::Golden
