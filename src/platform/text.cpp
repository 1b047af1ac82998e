#include "platform/text.h"

#include <algorithm>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace kestrune {
namespace {

// The calling thread's iterator over user-perceived characters, or null when ICU cannot build one.
icu::BreakIterator* characterIterator() {
    UErrorCode status = U_ZERO_ERROR;
    // Building an iterator loads rule data, so each thread keeps one for its lifetime.
    thread_local std::unique_ptr<icu::BreakIterator> iterator(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    return U_SUCCESS(status) ? iterator.get() : nullptr;
}

// Grapheme boundaries as byte offsets into `text`, always starting with 0 and ending with text.size().
// ICU works in UTF-16, so the boundaries are mapped back to UTF-8 offsets as they are found.
std::vector<std::size_t> graphemeBoundaries(std::string_view text) {
    std::vector<std::size_t> bounds{0};
    if (text.empty()) return bounds;
    UErrorCode status = U_ZERO_ERROR;
    icu::BreakIterator* it = characterIterator();
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status) || !it) {
        if (utext) utext_close(utext);
        for (std::size_t i = 1; i <= text.size(); ++i) bounds.push_back(i);  // fall back to bytes; never expected
        return bounds;
    }
    // With a UTF-8 UText the iterator reports native (byte) indexes directly.
    it->setText(utext, status);
    for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) bounds.push_back(static_cast<std::size_t>(b));
    utext_close(utext);
    if (bounds.back() != text.size()) bounds.push_back(text.size());
    return bounds;
}

bool isLineBreak(UChar32 c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

bool isTrimmable(UChar32 c) { return u_isUWhiteSpace(c) || isLineBreak(c); }

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char byte) { return static_cast<unsigned char>(byte) < 0x80; });
}

// The text with one of ICU's case mappings applied in UTF-16.
std::string changedCase(std::string_view text, void (*change)(icu::UnicodeString&)) {
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    change(unicode);
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

// Drops the longest runs of code points that satisfy `trimmable` from both ends; the first byte
// that is not UTF-8 stops the trimming on its side.
template <typename Trimmable>
std::string trimWhere(std::string_view text, Trimmable trimmable) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        int32_t at = static_cast<int32_t>(begin);
        UChar32 c;
        U8_NEXT(text.data(), at, static_cast<int32_t>(text.size()), c);
        if (c < 0 || !trimmable(c)) break;
        begin = static_cast<std::size_t>(at);
    }
    std::size_t end = text.size();
    while (end > begin) {
        int32_t at = static_cast<int32_t>(end);
        UChar32 c;
        U8_PREV(text.data(), static_cast<int32_t>(begin), at, c);
        if (c < 0 || !trimmable(c)) break;
        end = static_cast<std::size_t>(at);
    }
    return std::string(text.substr(begin, end - begin));
}

}  // namespace

std::string Text::trim(std::string_view text) {
    return trimWhere(text, isTrimmable);
}

std::string Text::trimExceptLineBreaks(std::string_view text) {
    return trimWhere(text, [](UChar32 c) { return u_isUWhiteSpace(c) && !isLineBreak(c); });
}

std::string Text::trimSpacesAndTabs(std::string_view text) {
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return {};
    const auto end = text.find_last_not_of(" \t");
    return std::string(text.substr(begin, end - begin + 1));
}

std::string Text::trimCharacters(std::string_view text, std::string_view characters) {
    return trimWhere(text, [characters](UChar32 c) {
        for (int32_t at = 0; at < static_cast<int32_t>(characters.size());) {
            UChar32 listed;
            U8_NEXT(characters.data(), at, static_cast<int32_t>(characters.size()), listed);
            if (listed == c) return true;
        }
        return false;
    });
}

std::string Text::trimPunctuation(std::string_view text) {
    return trimWhere(text, [](UChar32 c) { return (U_GET_GC_MASK(c) & U_GC_P_MASK) != 0; });
}

std::string Text::lower(std::string_view text) {
    // ASCII letters lower-case to ASCII letters under every mapping, so most names and requests
    // skip the round trip through UTF-16.
    if (isAscii(text)) {
        std::string out(text);
        for (char& byte : out)
            if (byte >= 'A' && byte <= 'Z') byte = static_cast<char>(byte - 'A' + 'a');
        return out;
    }
    return changedCase(text, [](icu::UnicodeString& unicode) { unicode.toLower(icu::Locale::getRoot()); });
}

std::string Text::upper(std::string_view text) {
    return changedCase(text, [](icu::UnicodeString& unicode) { unicode.toUpper(icu::Locale::getRoot()); });
}

std::string Text::capitalized(std::string_view text) {
    // No break iterator given: ICU finds the words with its standard word boundaries.
    return changedCase(text, [](icu::UnicodeString& unicode) { unicode.toTitle(nullptr, icu::Locale::getRoot()); });
}

std::string Text::upperFirst(std::string_view text) {
    const std::size_t first = byteOffset(text, 1);
    return upper(text.substr(0, first)).append(text.substr(first));
}

std::size_t Text::count(std::string_view text) {
    // Among ASCII characters only CR LF joins two into one; every other byte is a character.
    if (isAscii(text)) {
        std::size_t pairs = 0;
        for (auto at = text.find("\r\n"); at != std::string_view::npos; at = text.find("\r\n", at + 2)) ++pairs;
        return text.size() - pairs;
    }
    return graphemeBoundaries(text).size() - 1;
}

std::size_t Text::byteOffset(std::string_view text, std::size_t index) {
    const auto bounds = graphemeBoundaries(text);
    return index < bounds.size() ? bounds[index] : text.size();
}

std::size_t Text::step(std::string_view text, std::size_t offset, std::ptrdiff_t characters) {
    offset = std::min(offset, text.size());
    if (characters == 0 || text.empty()) return offset;
    UErrorCode status = U_ZERO_ERROR;
    icu::BreakIterator* it = characterIterator();
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status) || !it) {
        if (utext) utext_close(utext);
        // Bytes instead of characters; never expected, as the rule data ships inside ICU.
        const auto moved = static_cast<std::ptrdiff_t>(offset) + characters;
        return static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(moved, 0, static_cast<std::ptrdiff_t>(text.size())));
    }
    it->setText(utext, status);
    // The iterator steps from any position, backing up to a safe point by its own rules, so only
    // the characters passed are looked at.
    const auto end = static_cast<int32_t>(text.size());
    int32_t at = static_cast<int32_t>(offset);
    for (; characters > 0 && at < end; --characters) {
        const int32_t next = it->following(at);
        at = next == icu::BreakIterator::DONE ? end : next;
    }
    for (; characters < 0 && at > 0; ++characters) {
        const int32_t previous = it->preceding(at);
        at = previous == icu::BreakIterator::DONE ? 0 : previous;
    }
    utext_close(utext);
    return static_cast<std::size_t>(at);
}

std::string Text::prefix(std::string_view text, std::size_t characters) {
    return std::string(text.substr(0, byteOffset(text, characters)));
}

std::string Text::suffix(std::string_view text, std::size_t characters) {
    const auto bounds = graphemeBoundaries(text);
    const std::size_t total = bounds.size() - 1;
    if (characters >= total) return std::string(text);
    return std::string(text.substr(bounds[total - characters]));
}

std::string Text::cut(std::string_view text, std::size_t limit) {
    // Every character takes at least one byte, so a text of no more bytes than the limit is whole.
    if (text.size() <= limit) return std::string(text);
    // Plain ASCII is counted by its bytes: two ASCII characters always stand apart, except CR LF.
    std::size_t end = 0, last = 0;  // `last`: where the latest character counted begins
    for (; limit > 0 && end < text.size() && static_cast<unsigned char>(text[end]) < 0x80; --limit) {
        last = end;
        end += text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1;
    }
    // A byte beyond ASCII may join the character before it (an accent, a variation selector), so
    // the break rules take over from the start of that character, and walk only as far as the limit.
    if (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x80) {
        if (end > 0) {
            end = last;
            ++limit;
        }
        end = step(text, end, static_cast<std::ptrdiff_t>(limit));
    }
    if (end == text.size()) return std::string(text);
    return std::string(text.substr(0, end)) + "…";
}

bool Text::mentions(std::string_view text, std::string_view lowerKeyword) {
    return lower(text).find(lowerKeyword) != std::string::npos;
}

bool Text::isUtf8(std::string_view bytes) {
    int32_t at = 0;
    const auto length = static_cast<int32_t>(bytes.size());
    while (at < length) {
        UChar32 c;
        U8_NEXT(bytes.data(), at, length, c);
        if (c < 0) return false;
    }
    return true;
}

bool Text::holdsBlankOrControl(std::string_view text) {
    int32_t at = 0;
    const auto length = static_cast<int32_t>(text.size());
    while (at < length) {
        UChar32 c;
        U8_NEXT(text.data(), at, length, c);
        if (c >= 0 && (c <= 0x1F || c == 0x7F || isTrimmable(c))) return true;
    }
    return false;
}

std::string Text::nfc(std::string_view text) {
    // Plain ASCII is its own composition; file names mostly are, so they skip ICU altogether.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return std::string(text);
    if (!isUtf8(text)) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* composer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(text);  // the normalization data ships inside ICU; never expected
    const auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    const icu::UnicodeString composed = composer->normalize(unicode, status);
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    composed.toUTF8String(out);
    return out;
}

bool Text::equivalent(std::string_view a, std::string_view b) {
    return a == b || nfc(a) == nfc(b);
}

std::vector<std::string_view> Text::lines(std::string_view text) {
    // The width of the line break that starts at `at`, or 0; the Unicode breaks are matched in UTF-8.
    const auto breakAt = [text](std::size_t at) -> std::size_t {
        const char byte = text[at];
        if (byte == '\r') return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
        if (byte == '\n' || byte == '\v' || byte == '\f') return 1;
        const std::string_view rest = text.substr(at);
        if (rest.starts_with("\xC2\x85")) return 2;
        if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) return 3;
        return 0;
    };
    std::vector<std::string_view> found;
    std::size_t start = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t width = breakAt(at);
        if (width == 0) {
            ++at;
            continue;
        }
        found.push_back(text.substr(start, at - start));
        at += width;
        start = at;
    }
    found.push_back(text.substr(start));
    return found;
}

std::string Text::repairedUtf8(std::string_view bytes) {
    if (isUtf8(bytes)) return std::string(bytes);
    std::string repaired;
    repaired.reserve(bytes.size());
    const auto length = static_cast<int32_t>(bytes.size());
    for (int32_t at = 0; at < length;) {
        const int32_t start = at;
        UChar32 c;
        U8_NEXT(bytes.data(), at, length, c);
        // U8_NEXT steps over one maximal ill-formed subpart at a time, so each gets one U+FFFD.
        if (c < 0) repaired += "\xEF\xBF\xBD";
        else repaired.append(bytes.data() + start, static_cast<std::size_t>(at - start));
    }
    return repaired;
}

std::vector<std::string_view> Text::splitLineFeeds(std::string_view text, bool keepEmpty) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t at = 0;; ++at) {
        const bool end = at == text.size();
        if (!end && (text[at] != '\n' || (at > 0 && text[at - 1] == '\r'))) continue;
        const auto piece = text.substr(start, at - start);
        if (keepEmpty || !piece.empty()) pieces.push_back(piece);
        if (end) break;
        start = at + 1;
    }
    return pieces;
}

std::vector<std::string> Text::words(std::string_view text) {
    std::vector<std::string> found;
    std::string current;
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t at = 0; at < length;) {
        const int32_t start = at;
        UChar32 c;
        U8_NEXT(text.data(), at, length, c);
        // A combining mark belongs to the letter before it, so "café" written decomposed stays one word.
        if (c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0) {
            current.append(text.data() + start, static_cast<std::size_t>(at - start));
        } else if (!current.empty()) {
            found.push_back(std::move(current));
            current.clear();
        }
    }
    if (!current.empty()) found.push_back(std::move(current));
    return found;
}

bool Text::isName(std::string_view text) {
    if (text.empty()) return false;
    // Every ASCII byte but CR before LF is a character of its own, and a CR fails either way; the
    // ASCII letters are the alphabetic ones and the digits the numeric ones.
    if (isAscii(text)) {
        const auto letter = [](char byte) { return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z'); };
        return letter(text.front()) && std::all_of(text.begin() + 1, text.end(), [&letter](char byte) {
                   return letter(byte) || (byte >= '0' && byte <= '9') || byte == '_';
               });
    }
    if (!isUtf8(text)) return false;
    const auto bounds = graphemeBoundaries(text);
    for (std::size_t index = 0; index + 1 < bounds.size(); ++index) {
        const auto character = text.substr(bounds[index], bounds[index + 1] - bounds[index]);
        int32_t at = 0;
        UChar32 first;
        U8_NEXT(character.data(), at, static_cast<int32_t>(character.size()), first);
        const bool letter = u_hasBinaryProperty(first, UCHAR_ALPHABETIC);
        const bool number = u_getIntPropertyValue(first, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
        if (!letter && (index == 0 || (!number && character != "_"))) return false;
    }
    return true;
}

std::vector<std::string> Text::split(std::string_view text, std::string_view separator, bool keepEmpty) {
    std::vector<std::string> pieces;
    if (separator.empty()) {
        if (keepEmpty || !text.empty()) pieces.emplace_back(text);
        return pieces;
    }
    std::size_t start = 0;
    while (true) {
        const auto at = text.find(separator, start);
        const auto piece = text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
        if (keepEmpty || !piece.empty()) pieces.emplace_back(piece);
        if (at == std::string_view::npos) break;
        start = at + separator.size();
    }
    return pieces;
}

std::vector<std::string> Text::splitAtWhiteSpace(std::string_view text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t at = 0; at < length;) {
        const auto before = static_cast<std::size_t>(at);
        UChar32 c;
        U8_NEXT(text.data(), at, length, c);
        if (c < 0 || !isTrimmable(c)) continue;
        if (before > start) pieces.emplace_back(text.substr(start, before - start));
        start = static_cast<std::size_t>(at);
    }
    if (text.size() > start) pieces.emplace_back(text.substr(start));
    return pieces;
}

std::string Text::join(const std::vector<std::string>& pieces, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i) out += separator;
        out += pieces[i];
    }
    return out;
}

std::string Text::replaceAll(std::string_view text, std::string_view from, std::string_view to) {
    if (from.empty()) return std::string(text);
    std::string out;
    std::size_t start = 0;
    for (auto at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
        out.append(text.substr(start, at - start)).append(to);
        start = at + from.size();
    }
    out.append(text.substr(start));
    return out;
}

std::string Text::quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.append(1, '"').append(text).append(1, '"');
    return out;
}

std::string Text::formatCount(std::int64_t count) {
    const bool negative = count < 0;
    // Work on the unsigned magnitude so that the smallest 64-bit value is written correctly.
    std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
    std::string digits = std::to_string(magnitude);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return negative ? "-" + out : out;
}

}  // namespace kestrune
