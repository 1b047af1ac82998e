#pragma once

#include <string>
#include <string_view>

namespace kestrune::Runtime {

// Excerpts of the text around each place the topic occurs, found without regard to letter case:
// 220 characters before the match and 280 after it (fewer at the text's ends), every run of white
// space made one space, trimmed. Up to 8 different excerpts, in the order found, joined by a blank
// line; "" when the trimmed topic has fewer than 2 characters or does not occur. Never throws.
std::string snippets(std::string_view text, std::string_view topic);

}  // namespace kestrune::Runtime
