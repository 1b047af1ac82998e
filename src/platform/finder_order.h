#pragma once

#include <string_view>

// The order in which Finder lists names, for every list the assistant shows sorted by name: numbers
// inside names compare by their value ("photo 2" before "photo 10"), letter case is ignored, and
// accents and the other rules of the Unicode collation decide the rest.
namespace kestrune::FinderOrder {

// Negative, zero or positive as `a` sorts before, together with or after `b`; names that differ
// only in letter case are together. Bytes that are not UTF-8 compare as U+FFFD. Never throws.
int compare(std::string_view a, std::string_view b);

// Whether `a` sorts strictly before `b`: a strict weak order, for std::stable_sort, so names that
// are together keep the order they came in.
bool before(std::string_view a, std::string_view b);

}  // namespace kestrune::FinderOrder
