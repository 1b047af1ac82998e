#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrune::Decimal {

// A decimal integer written as an optional "+" or "-" and then digits only (no spaces, no other
// character); none for anything else and for a value outside the 64-bit range.
std::optional<std::int64_t> parse(std::string_view text);

// A number written as an optional "+" or "-" and then decimal digits with an optional fraction
// and exponent ("12", "12.5", ".5", "5.", "1e3"), or "inf", "infinity" or "nan" in any letter
// case, read in the C locale whatever the process locale is; none for anything else (spaces, a
// comma, hexadecimal) and for a value beyond the range of a double.
std::optional<double> number(std::string_view text);
// As number, but "nan", "inf" and "infinity" read as no number: for a value bound for a script or
// a payload, neither of which has a way to write them.
std::optional<double> finiteNumber(std::string_view text);

}  // namespace kestrune::Decimal
