#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/regex.h"

namespace kestrune::Planner {

// A regular expression of the planner's rules, written in the platform's syntax exactly as the
// rule gives it and compiled without options ("(?i)" inline where a rule ignores case). It is
// compiled once, when it is made, and shared by every call, since a compiled pattern is safe across
// threads. A pattern that does not compile matches nothing, so the rule that needs it takes its
// branch for nothing found instead of failing the plan.
class Pattern {
public:
    explicit Pattern(std::string_view pattern);  // never throws

    // Every match in order of position: the text of capture group 1 when the pattern has a group
    // (a match in which that group took no part is skipped), else the whole match. Empty when the
    // pattern does not compile.
    std::vector<std::string> allMatches(std::string_view text) const;
    // The first element of allMatches(text), found without collecting the rest; none when empty.
    std::optional<std::string> firstMatch(std::string_view text) const;

private:
    std::optional<Regex> regex_;
};

}  // namespace kestrune::Planner
