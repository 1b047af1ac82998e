#include "core/planning/planner/planner_pattern.h"

#include "platform/kestrune_error.h"

namespace kestrune {
namespace {

// The text a match stands for; none for a match whose first group took no part in it.
std::optional<std::string> matchText(Regex::Match&& match) {
    if (match.groups.empty()) return std::move(match.text);
    return std::move(match.groups.front());
}

}  // namespace

Planner::Pattern::Pattern(std::string_view pattern) {
    try {
        regex_.emplace(pattern);
    } catch (const KestruneError&) {
        // A pattern that does not compile matches nothing; the rules that use it find nothing.
    }
}

std::vector<std::string> Planner::Pattern::allMatches(std::string_view text) const {
    std::vector<std::string> found;
    if (!regex_) return found;
    for (auto& match : regex_->all(text))
        if (auto taken = matchText(std::move(match))) found.push_back(std::move(*taken));
    return found;
}

std::optional<std::string> Planner::Pattern::firstMatch(std::string_view text) const {
    if (!regex_) return std::nullopt;
    auto first = regex_->first(text);
    if (!first) return std::nullopt;
    if (auto taken = matchText(std::move(*first))) return taken;
    // The first match skipped its group, so a later one may still count.
    auto rest = allMatches(text);
    if (rest.empty()) return std::nullopt;
    return std::move(rest.front());
}

}  // namespace kestrune
