#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The one rule for the vendor a client names with a task: which provider serves it, or the
// sentence that refuses it.
namespace kestrune::Vendors {

// The vendors the service has a provider for, in the order of the routing table.
inline constexpr std::array<std::string_view, 4> served = {"gemini", "openai", "anthropic", "chatgpt"};

// The vendor as the service names it: trimmed and lower-cased, with empty and "ondevice" (the
// client's own model, which the service stands in for) as "gemini". Never fails.
std::string named(std::string_view vendor);
// The position in `served` of a vendor as named() gives it, none when the service serves it not.
std::optional<std::size_t> position(std::string_view named);
// The sentence refusing a vendor that is not served: the title of the engine of that vendor and
// " isn't connected.", or "That model isn't connected." when no engine has it.
std::string refusal(std::string_view named);

}  // namespace kestrune::Vendors
