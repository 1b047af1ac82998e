#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Personal names in plain text: two or three capitalised ASCII words, unless the first one is a
// common word (an article, a weekday, a month, an application name) that only looks like a name.
namespace kestrune::NameFinder {

struct NameMatch {
    std::string text;           // the name exactly as written
    std::size_t location = 0;   // user-perceived characters before the name
    std::size_t length = 0;     // user-perceived characters of the name
    bool operator==(const NameMatch&) const = default;
};

// Distinct names in order of first appearance; empty for an empty text. Never throws.
std::vector<std::string> people(std::string_view text);
// Every accepted name occurrence in text order, repeats included. Never throws.
std::vector<NameMatch> matches(std::string_view text);
// Whole-word, case-sensitive occurrences of all the names added up; an empty name occurs nowhere.
std::size_t occurrences(const std::vector<std::string>& names, std::string_view text);

}  // namespace kestrune::NameFinder
