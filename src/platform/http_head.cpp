/*
 * Finds fields in a message head by scanning its lines afresh on each call, with no state kept
 * between calls. contentLength asks field for the text, and field tries names on one line after
 * another, then passes the match to value.
 */
#include "platform/http_head.h"

#include "platform/decimal.h"
#include "platform/text.h"

#include <limits>

namespace kestrune {

bool HttpHead::beginsFolded(std::string_view text, std::string_view lowerPrefix) {
    if (text.size() < lowerPrefix.size()) return false;
    for (std::size_t at = 0; at < lowerPrefix.size(); ++at) {
        // Only the text is folded, so a capital letter in lowerPrefix can never match.
        char c = text[at];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerPrefix[at]) return false;
    }
    return true;
}

bool HttpHead::names(std::string_view line, std::string_view name) {
    std::string prefix(name);
    for (auto& c : prefix)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // With the colon in the prefix, "Content-Length" matches neither "Content-Length-Extra: 5" nor
    // "Content-Length : 5".
    prefix += ':';
    return beginsFolded(line, prefix);
}

std::string HttpHead::value(std::string_view line) {
    const auto colon = line.find(':');
    return Text::trimSpacesAndTabs(colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1));
}

std::optional<std::string> HttpHead::field(std::string_view head, std::string_view name) {
    std::optional<std::string> found;
    forEachLine(head, [&](std::string_view line) {
        if (!names(line, name)) return false;
        found = value(line);
        return true;
    });
    return found;
}

std::int64_t HttpHead::contentLength(std::string_view head) {
    const auto text = field(head, "Content-Length");
    if (!text) return 0;
    if (const auto number = Decimal::parse(*text)) return *number;
    // Sorts out text that parse refused: after one optional sign, "-99999999999999999999" is all
    // digits and gives the minimum, while "+", "+-5" and an empty value give 0.
    const bool negative = !text->empty() && text->front() == '-';
    const auto digits = std::string_view(*text).substr(!text->empty() && (text->front() == '+' || negative) ? 1 : 0);
    const bool onlyDigits = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    if (!onlyDigits) return 0;
    return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

}  // namespace kestrune
