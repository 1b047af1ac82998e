/*
 * Reads a style, a percentage and a side from a free-form request or from skill arguments, and
 * turns them back into arguments or a sentence. Both ways in give nothing without a usable style
 * and percentage, whereas an unrecognised side simply means the start. The request is searched for
 * lower-case substrings, while arguments are matched as whole values. What arguments() writes for
 * such a share, from() reads back as an equal one.
 */
#include "core/model/text_share.h"

#include "platform/regex.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

namespace kestrune {
namespace {

bool contains(std::string_view text, std::string_view word) {
    return text.find(word) != std::string_view::npos;
}

// The style word that comes first in the request decides, so "bold, not italic" stays bold. At
// one place the earlier word of the list wins.
std::optional<std::string> styleIn(std::string_view text) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> words = {{
        {"italic", "Italic"}, {"bold", "Bold"}, {"regular", "Regular"}, {"roman", "Regular"},
    }};
    std::optional<std::string> style;
    std::size_t earliest = std::string_view::npos;
    for (const auto& [word, name] : words) {
        const auto at = text.find(word);
        // For "bold, not italic" the loop first takes Italic at 10, then replaces it with Bold at
        // 0.
        if (at != std::string_view::npos && (!style || at < earliest)) {
            earliest = at;
            style = std::string(name);
        }
    }
    return style;
}

// ASCII decimal digits with an optional sign and nothing else; none on overflow.
std::optional<long long> wholeNumber(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // std::from_chars accepts a minus sign of its own, so without this digit check "+-5" would
    // pass as -5.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return negative ? -value : value;
}

std::optional<int> percentIn(std::string_view text) {
    // Only the first figure counts; when it is out of range the share words may still say it.
    static const Regex figure(R"((\d{1,3})\s*(?:%|percent))");
    // With "150% or half" the figure is refused and the words below give 50.
    if (const auto match = figure.first(text); match && match->groups.at(0)) {
        if (const auto number = wholeNumber(*match->groups[0]); number && *number >= 1 && *number <= 100) {
            return static_cast<int>(*number);
        }
    }
    // These words are tried in a fixed order, not by position: "a quarter or half" gives 50. A
    // third becomes 33 because the share is a whole number.
    if (contains(text, "half")) return 50;
    if (contains(text, "quarter")) return 25;
    if (contains(text, "third")) return 33;
    return std::nullopt;
}

std::string phrase(const TextShare& share) {
    const bool fromEnd = share.side == "end";
    // The side is dropped here, since the first and the last 100% are the same text.
    if (share.percent == 100) return "all of the text";
    if (share.percent == 50) return fromEnd ? "the last half of the text" : "the first half of the text";
    return std::string("the ") + (fromEnd ? "last" : "first") + " " + std::to_string(share.percent) + "% of the text";
}

}  // namespace

std::optional<TextShare> TextShare::parse(std::string_view request) {
    auto style = styleIn(request);
    if (!style) return std::nullopt;
    const auto percent = percentIn(request);
    if (!percent) return std::nullopt;
    // Without one of these words the share counts from the start, so "make 30% bold" means the
    // first 30%.
    const bool fromEnd = contains(request, "last") || contains(request, " end") || request.ends_with("end") ||
                         contains(request, "bottom");
    return TextShare{std::move(*style), *percent, fromEnd ? "end" : "start"};
}

std::optional<TextShare> TextShare::from(const std::map<std::string, std::string>& arguments) {
    const auto percentArgument = arguments.find("percent");
    if (percentArgument == arguments.end()) return std::nullopt;
    const auto percent = wholeNumber(percentArgument->second);
    // The range is checked while the number is still a long long, so the later cast to int cannot
    // lose anything.
    if (!percent || *percent < 1 || *percent > 100) return std::nullopt;

    const auto styleArgument = arguments.find("style");
    if (styleArgument == arguments.end()) return std::nullopt;
    // Lower-casing lets the capitalised names that arguments() writes come back in.
    const auto styleWord = Text::lower(styleArgument->second);
    std::string style;
    if (styleWord == "italic") style = "Italic";
    else if (styleWord == "bold") style = "Bold";
    else if (styleWord == "regular" || styleWord == "roman") style = "Regular";
    else return std::nullopt;

    const auto sideArgument = arguments.find("side");
    // The comparison is exact: a missing side, or "End", gives the start.
    const bool fromEnd = sideArgument != arguments.end() && sideArgument->second == "end";
    return TextShare{std::move(style), static_cast<int>(*percent), fromEnd ? "end" : "start"};
}

std::map<std::string, std::string> TextShare::arguments() const {
    return {{"style", style}, {"percent", std::to_string(percent)}, {"side", side}};
}

// A style other than "Bold" or "Regular", the empty one included, gets the italic wording.
std::string TextShare::title() const {
    if (style == "Bold") return "Make " + phrase(*this) + " bold.";
    if (style == "Regular") return "Make " + phrase(*this) + " regular.";
    return "Italicize " + phrase(*this) + ".";
}

}  // namespace kestrune
