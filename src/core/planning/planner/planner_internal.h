#pragma once

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/intent.h"

// What the planner's entry, its families and the topic finder share.
namespace kestrune::Planner {

// The keyword test: a plain substring test on the normalized text, with no word boundaries.
inline bool has(std::string_view text, std::string_view word) {
    return text.find(word) != std::string_view::npos;
}

inline bool hasAny(std::string_view text, std::initializer_list<std::string_view> words) {
    for (const auto word : words)
        if (has(text, word)) return true;
    return false;
}

inline PlanResult intent(std::string tool, std::map<std::string, std::string> arguments, std::string thinking) {
    return PlanResult{Intent{std::move(tool), std::move(arguments), std::move(thinking)}};
}

inline PlanResult failure(std::string sentence) {
    return PlanResult{PlanResult::Failure{std::move(sentence)}};
}

// Every phrase between straight double, curly double or straight single quotes, in order, each
// trimmed of white space and line breaks; blank ones are kept.
std::vector<std::string> quotedPhrases(std::string_view original);

// The text less as many characters at its end as `ending` has, when its lower-cased form ends with
// `ending` (lower-case); none otherwise.
std::optional<std::string> withoutEnding(std::string_view text, std::string_view ending);

}  // namespace kestrune::Planner
