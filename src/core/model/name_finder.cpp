#include "core/model/name_finder.h"

#include "platform/kestrune_error.h"
#include "platform/regex.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace kestrune {
namespace {

// Only ASCII capitals and lower-case letters: a word written in capitals or with an accent is
// left alone rather than half-matched.
constexpr std::string_view namePattern = R"(\b[A-Z][a-z]+(?:\s+[A-Z][a-z]+){1,2}\b)";

// Capitalised words that start sentences, headings and dates far more often than they start a
// person's name. Only the first word of a candidate is checked against them.
constexpr std::array<std::string_view, 74> skipWords = {
    "the", "a", "an", "and", "or", "in", "on", "of", "for", "to", "from", "with", "by", "at", "as",
    "this", "that", "these", "those", "when", "where", "what", "how", "why", "if", "it", "its", "be",
    "is", "are", "was", "were", "but", "not", "no", "yes", "all", "any", "each", "every", "new", "old",
    "page", "chapter", "figure", "table", "section", "part", "volume", "issue",
    "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday",
    "january", "february", "march", "april", "may", "june", "july", "august", "september", "october",
    "november", "december", "glyphs", "indesign", "adobe", "finder", "kestrune",
};

bool isSkipWord(std::string_view word) {
    const auto lowered = Text::lower(word);
    return std::find(skipWords.begin(), skipWords.end(), lowered) != skipWords.end();
}

// Calls `accept(begin, end)` with the byte range of every accepted name, in text order.
template <typename Accept>
void scanNames(std::string_view text, Accept&& accept) {
    if (text.empty()) return;
    const Regex pattern(namePattern);
    std::size_t position = 0;
    while (position < text.size()) {
        // Searching the rest of the text on its own keeps word boundaries intact: the search
        // resumes either just after a space or just after a match, whose end is a boundary.
        const auto found = pattern.first(text.substr(position));
        if (!found) return;
        const std::size_t begin = position + found->begin;
        const std::size_t end = position + found->end;
        // Only spaces separate words here: "Monday\tAnna" stays one word that starts with a skip word.
        const auto words = Text::split(found->text, " ");
        const bool skipped = isSkipWord(words.front());
        if (skipped && words.size() >= 2) {
            // "The Anna Smith": drop the skip word and look at the rest of the match again.
            position = begin + found->text.find_first_not_of(' ', words.front().size());
            continue;
        }
        if (!skipped) accept(begin, end);
        position = end;
    }
}

// Every ASCII character that is not a letter or digit may be a metacharacter; a backslash before
// any of them makes it literal in ICU syntax, while other characters are literal already.
std::string escapedForPattern(std::string_view literal) {
    std::string out;
    for (const char c : literal) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = byte >= 0x80 || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!plain) out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

std::vector<std::string> NameFinder::people(std::string_view text) {
    std::vector<std::string> names;
    scanNames(text, [&](std::size_t begin, std::size_t end) {
        const auto name = text.substr(begin, end - begin);
        if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
    });
    return names;
}

std::vector<NameFinder::NameMatch> NameFinder::matches(std::string_view text) {
    std::vector<NameMatch> found;
    // Characters are counted piece by piece from the previous name on, so a long text with many
    // names is walked once rather than once per name.
    std::size_t countedBytes = 0, countedCharacters = 0;
    scanNames(text, [&](std::size_t begin, std::size_t end) {
        NameMatch match;
        match.text = std::string(text.substr(begin, end - begin));
        match.location = countedCharacters + Text::count(text.substr(countedBytes, begin - countedBytes));
        match.length = Text::count(match.text);
        countedBytes = end;
        countedCharacters = match.location + match.length;
        found.push_back(std::move(match));
    });
    return found;
}

std::size_t NameFinder::occurrences(const std::vector<std::string>& names, std::string_view text) {
    std::size_t total = 0;
    for (const auto& name : names) {
        // An empty pattern would "occur" at every word boundary of the text.
        if (name.empty()) continue;
        try {
            total += Regex("\\b" + escapedForPattern(name) + "\\b").all(text).size();
        } catch (const KestruneError&) {
            // A name that cannot become a pattern (such as one that is not UTF-8) counts nothing.
        }
    }
    return total;
}

}  // namespace kestrune
