#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

struct HostContext;

namespace SoftwareBrief {

// The sentence a request is refused with before any planning, or none when it may go on. Only the
// context's bundle identifier and application name are read; never throws.
std::optional<std::string> refuse(std::string_view prompt, const HostContext& context);

}  // namespace SoftwareBrief
}  // namespace kestrune
