#include "core/model/date_finder.h"

#include "platform/regex.h"

#include <algorithm>
#include <array>

namespace kestrune {
namespace {

// In this order, so that the month-first dates of a text are listed before the others.
constexpr std::array<std::string_view, 3> datePatterns = {
    R"((?i)\b(?:jan(?:uary)?|feb(?:ruary)?|mar(?:ch)?|apr(?:il)?|may|june?|july?|aug(?:ust)?|sep(?:t(?:ember)?)?|oct(?:ober)?|nov(?:ember)?|dec(?:ember)?)\.?\s+\d{1,2},?\s+\d{4}\b)",
    R"((?i)\b\d{1,2}\s+(?:january|february|march|april|may|june|july|august|september|october|november|december)\s+\d{4}\b)",
    R"(\b\d{4}-\d{2}-\d{2}\b)",
};

}  // namespace

std::vector<std::string> DateFinder::dates(std::string_view text) {
    std::vector<std::string> found;
    for (const auto pattern : datePatterns) {
        for (auto& match : Regex(pattern).all(text)) {
            if (std::find(found.begin(), found.end(), match.text) == found.end()) found.push_back(std::move(match.text));
        }
    }
    return found;
}

}  // namespace kestrune
