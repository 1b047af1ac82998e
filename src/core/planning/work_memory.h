#pragma once

#include <string>
#include <string_view>

// What the assistant remembers about the kinds of work it has done in each application.
namespace kestrune::WorkMemory {

// The operation class of a request: a capitalised word such as "STYLE" or "RENAME" naming the kind
// of change it asks for, "CHANGE" when no keyword fits. Pure; never throws.
std::string operation(std::string_view request);

}  // namespace kestrune::WorkMemory
