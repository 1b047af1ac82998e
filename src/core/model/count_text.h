#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Counts and coordinates in user-facing lines. Counts carry the digit grouping of the user's
// locale ("1,234" in English).
namespace kestrune {

// The count with the digit grouping of the user's locale (UserLocale::formatCount).
std::string formatCount(std::int64_t count);
// "1 file", "0 files", "2 copies": the singular only for exactly 1, else `pluralWord` when
// given, else the singular with "s" appended.
std::string plural(std::int64_t count, std::string_view singular, std::optional<std::string_view> pluralWord = std::nullopt);
// The counted noun ("s" appended unless the count is 1), a line feed, then `detail` unchanged.
std::string changeLine(std::int64_t count, std::string_view noun, std::string_view detail);
// A whole number below a million in magnitude as plain digits (negative zero as "0"), anything
// else as printf's %g ("12.5", "1e+06", "nan", "inf"); a leading minus is the sign U+2212.
// Never throws.
std::string formatCoordinate(double value);
// The shortest decimal text that reads back as the same double, never in exponent form and always
// with a fraction part ("12.0", "-1.0", "0.1"), a leading minus as the plain hyphen-minus: the form
// scripts and stored texts read numbers back from. Not-a-number and the infinities, which no
// script reads, come out as "nan", "inf" and "-inf". Never throws.
std::string formatReal(double value);

}  // namespace kestrune
