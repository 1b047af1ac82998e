#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrune::Decimal {

// A decimal integer written as an optional "+" or "-" and then digits only (no spaces, no other
// character); none for anything else and for a value outside the 64-bit range.
std::optional<std::int64_t> parse(std::string_view text);

}  // namespace kestrune::Decimal
