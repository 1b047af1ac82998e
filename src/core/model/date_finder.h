#pragma once

#include <string>
#include <string_view>
#include <vector>

// Dates written out in plain text: "Mar. 5, 2024", "5 March 2024" and "2024-03-05".
namespace kestrune::DateFinder {

// Distinct date texts, those in month-first form before day-first and then hyphenated ones; the
// day and month are not checked against a calendar. Never throws.
std::vector<std::string> dates(std::string_view text);

}  // namespace kestrune::DateFinder
