#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Text rules shared by every subsystem. Text is UTF-8; counts, cuts and positions are in
// user-perceived characters (grapheme clusters, so a CR LF pair or an emoji with modifiers is one).
namespace kestrune::Text {

// Removes Unicode white space and line breaks at both ends; bytes that are not UTF-8 are kept.
std::string trim(std::string_view text);
// Removes white space that is not a line break at both ends: tabs and every Unicode space
// separator (U+00A0, U+3000, …) go, while CR, LF and the other breaks stay.
std::string trimExceptLineBreaks(std::string_view text);
// Removes only spaces and tabs at both ends.
std::string trimSpacesAndTabs(std::string_view text);
// Removes, at both ends, every character that `characters` (UTF-8, such as "\"“”'.,") holds.
// Bytes that are not UTF-8 are kept and stop the trimming.
std::string trimCharacters(std::string_view text, std::string_view characters);
// Removes Unicode punctuation (every general category P: ".", "!", "¿", "«", "—", "。") at both
// ends; symbols such as "$" and "+", and white space, stop the trimming, as bytes that are not UTF-8 do.
std::string trimPunctuation(std::string_view text);
// Full Unicode lower-casing (locale-independent); bytes that are not UTF-8 become U+FFFD.
std::string lower(std::string_view text);
// Full Unicode upper-casing (locale-independent, so "ß" becomes "SS"); bytes that are not UTF-8 become U+FFFD.
std::string upper(std::string_view text);
// Each word with its first letter upper-cased and the rest lower-cased (Unicode title casing at
// word boundaries, locale-independent); bytes that are not UTF-8 become U+FFFD.
std::string capitalized(std::string_view text);
// The first user-perceived character upper-cased by the full Unicode mapping ("ß" becomes "SS") and
// everything after it unchanged, so "the history of tea" becomes "The history of tea".
std::string upperFirst(std::string_view text);
// Number of user-perceived characters; 0 for the empty text.
std::size_t count(std::string_view text);
// The first `characters` user-perceived characters (the whole text when it is shorter).
std::string prefix(std::string_view text, std::size_t characters);
// The last `characters` user-perceived characters (the whole text when it is shorter).
std::string suffix(std::string_view text, std::size_t characters);
// The text unchanged when it has at most `limit` characters, else its first `limit` characters and "…".
std::string cut(std::string_view text, std::size_t limit);
// Byte offset in `text` of the start of user-perceived character number `index` (text.size() past the end).
std::size_t byteOffset(std::string_view text, std::size_t index);
// The byte offset `characters` user-perceived characters after `offset` (before it when negative),
// held at the text's ends; an offset inside a character counts that character as the first step.
// Looks only at the characters it passes, so it costs the same in a short text as in a long one.
std::size_t step(std::string_view text, std::size_t offset, std::ptrdiff_t characters);
// Substring test on the lower-cased texts: the keyword test of request texts.
bool mentions(std::string_view text, std::string_view lowerKeyword);
// Whether the bytes are well-formed UTF-8.
bool isUtf8(std::string_view bytes);
// Whether any character is one that trim() removes (white space, a line break) or a control
// character (U+0000 to U+001F, U+007F), wherever it stands; ill-formed bytes count as neither.
bool holdsBlankOrControl(std::string_view text);
// The canonical composition (NFC) of the text, so that canonically equivalent texts (a precomposed
// and a decomposed accent) come out as the same bytes. Bytes that are not UTF-8 are answered
// unchanged: a Linux file name may be any bytes, and two such names must stay apart.
std::string nfc(std::string_view text);
// Whether the texts are one text under canonical equivalence: equal after nfc(), so a precomposed
// and a decomposed accent match while letter case and white space still tell texts apart.
bool equivalent(std::string_view a, std::string_view b);
// The lines of a text, cut at every line break (LF, CR, CR LF, VT, FF, and NEL, LINE SEPARATOR and
// PARAGRAPH SEPARATOR); the breaks are dropped, empty lines kept, and "" gives one empty line.
std::vector<std::string_view> lines(std::string_view text);
// The bytes as well-formed UTF-8: every ill-formed sequence becomes U+FFFD.
std::string repairedUtf8(std::string_view bytes);
// Splits at every line feed that stands alone: a CR LF pair is one character, and not a line feed,
// so "a\r\nb" is one piece holding the pair. Empty pieces are kept only when asked for.
std::vector<std::string_view> splitLineFeeds(std::string_view text, bool keepEmpty = false);
// The maximal runs of letters (with their combining marks) and numbers, in order; every other
// character separates them. Bytes that are not UTF-8 separate too.
std::vector<std::string> words(std::string_view text);
// Whether the text is a name: a letter first, then letters, numbers and "_". Each user-perceived
// character is judged by the Unicode properties of its first code point (alphabetic for a letter,
// any numeric type for a number), so "é1" is a name whether the accent is composed or not. False
// for the empty text and for bytes that are not UTF-8.
bool isName(std::string_view text);
// Splits at every separator; empty pieces are kept only when asked for.
std::vector<std::string> split(std::string_view text, std::string_view separator, bool keepEmpty = false);
// Splits at every character that trim() removes (Unicode white space and line breaks, U+3000 and
// U+0085 among them), dropping empty pieces; bytes that are not UTF-8 stay inside their piece.
std::vector<std::string> splitAtWhiteSpace(std::string_view text);
std::string join(const std::vector<std::string>& pieces, std::string_view separator);
// Replaces every occurrence of `from` (not empty) by `to`.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);
// The text between straight double quotes, nothing inside it escaped.
std::string quoted(std::string_view text);
// A count with English digit grouping ("1,234", "-5,000").
std::string formatCount(std::int64_t count);

}  // namespace kestrune::Text
