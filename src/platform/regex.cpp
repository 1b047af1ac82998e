/*
 * Puts ICU's regular expressions behind `Regex`, with text going in and out as UTF-8. The
 * constructor compiles the pattern once, and each call builds its own matcher from it, so const
 * calls share nothing that changes. The searching methods go through `Search`, which reads the
 * UTF-8 directly to get byte offsets, while `replaceAll` needs no offsets and converts to UTF-16
 * and back. An error during matching ends the search like a missing match, but a matcher that
 * cannot be made throws.
 */
#include "platform/regex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "platform/kestrune_error.h"

namespace kestrune {

struct Regex::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {

icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// A matcher over the text in UTF-8 through UText, so that match positions are byte offsets.
struct Search {
    UText* utext = nullptr;
    std::unique_ptr<icu::RegexMatcher> matcher;
    // The UText reads the caller's bytes in place, so `text` must outlive the Search. ICU calls do
    // nothing once `status` holds a failure, so one check covers both steps.
    Search(const icu::RegexPattern& pattern, std::string_view text) {
        UErrorCode status = U_ZERO_ERROR;
        utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
        matcher.reset(pattern.matcher(status));
        if (U_FAILURE(status) || !matcher) throw KestruneError("Kestrune couldn't search that text.");
        matcher->reset(utext);
    }
    ~Search() {
        matcher.reset();
        if (utext) utext_close(utext);
    }
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;

    // Valid only after a successful find, and with the same `text` the Search was built on. For
    // `(\d)|(x)` in "né3" the match is bytes 3 to 4, as "é" takes two, and the groups are "3" and
    // none.
    Regex::Match current(std::string_view text) {
        UErrorCode status = U_ZERO_ERROR;
        Regex::Match match;
        match.begin = static_cast<std::size_t>(matcher->start64(status));
        match.end = static_cast<std::size_t>(matcher->end64(status));
        match.text = std::string(text.substr(match.begin, match.end - match.begin));
        for (int32_t group = 1; group <= matcher->groupCount(); ++group) {
            const int64_t begin = matcher->start64(group, status);
            // A group that took no part starts at -1. Its empty entry keeps group n at index n -
            // 1, whereas a group that matched nothing holds an empty string.
            if (begin < 0) {
                match.groups.emplace_back();
                continue;
            }
            const int64_t end = matcher->end64(group, status);
            match.groups.emplace_back(std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin))));
        }
        return match;
    }
};

}  // namespace

std::string Regex::literal(std::string_view text) {
    // Inside \Q…\E only "\E" itself is special; it closes the quote, is written escaped, and reopens it.
    std::string pattern = "\\Q";
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text.substr(at, 2) == "\\E") {
            // For example, `a\Eb` becomes `\Qa\E\\E\Qb\E`.
            pattern += "\\E\\\\E\\Q";
            ++at;
        } else {
            pattern += text[at];
        }
    }
    return pattern + "\\E";
}

Regex::Regex(std::string_view pattern, Case letterCase) : compiled_(std::make_unique<Compiled>()) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError where;
    compiled_->pattern.reset(icu::RegexPattern::compile(unicode(pattern), letterCase == Case::insensitive ? UREGEX_CASE_INSENSITIVE : 0, where, status));
    if (U_FAILURE(status) || !compiled_->pattern) throw KestruneError("The pattern " + std::string(pattern) + " isn't a valid regular expression.");
}

// Defaulted here, where `Compiled` is complete, because `unique_ptr` must be able to delete it.
Regex::~Regex() = default;
// A moved-from Regex holds no pattern, so it may only be destroyed or assigned to.
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

bool Regex::search(std::string_view text) const {
    Search search(*compiled_->pattern, text);
    UErrorCode status = U_ZERO_ERROR;
    return search.matcher->find(status) && U_SUCCESS(status);
}

bool Regex::matchesWhole(std::string_view text) const {
    Search search(*compiled_->pattern, text);
    UErrorCode status = U_ZERO_ERROR;
    // Unlike `find`, this backtracks until the match ends with the text, so `a|ab` matches "ab".
    return search.matcher->matches(status) && U_SUCCESS(status);
}

std::optional<Regex::Match> Regex::first(std::string_view text) const {
    Search search(*compiled_->pattern, text);
    UErrorCode status = U_ZERO_ERROR;
    if (!search.matcher->find(status) || U_FAILURE(status)) return std::nullopt;
    return search.current(text);
}

// Each find resumes where the last match ended, so matches never overlap: `aa` in "aaaaa" gives 0
// to 2 and 2 to 4.
std::vector<Regex::Match> Regex::all(std::string_view text) const {
    Search search(*compiled_->pattern, text);
    std::vector<Match> matches;
    UErrorCode status = U_ZERO_ERROR;
    while (search.matcher->find(status) && U_SUCCESS(status)) matches.push_back(search.current(text));
    return matches;
}

std::string Regex::replaceAll(std::string_view text, std::string_view replacement) const {
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to this string without copying it, so it is declared first and destroyed
    // last.
    const icu::UnicodeString input = unicode(text);
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher) throw KestruneError("Kestrune couldn't search that text.");
    const icu::UnicodeString result = matcher->replaceAll(unicode(replacement), status);
    if (U_FAILURE(status)) throw KestruneError("The replacement " + std::string(replacement) + " isn't valid.");
    return utf8(result);
}

}  // namespace kestrune
