#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Absolute URLs as libcurl's parser reads them, so that every address the system checks is
// understood the same way as the one it will later fetch.
namespace kestrune::Url {

struct Parts {
    std::string scheme;  // lower-cased by the parser
    std::string host;    // empty when "//" and an authority do not follow the scheme (a file URL,
                         // "https:///k"); IPv6 hosts keep their brackets
};

// None for text that is not an absolute URL with a scheme (any scheme, not only the known ones).
std::optional<Parts> parse(std::string_view text);

// Whether a host as parse() gives it names this computer's loopback interface: "localhost" in any
// ASCII letter case, an IPv4 address of 127.0.0.0/8 in dotted decimal (the parser writes every
// IPv4 form so) or "[::1]". Any other name is not, even one that resolves to this computer.
bool isLoopbackHost(std::string_view host);

// The reference resolved against the absolute URL `base` as RFC 3986 says: a reference that
// begins with "/" replaces the base's path and query, a query inside it stays part of the result,
// and dot segments are removed. None when `base` is not an absolute URL or no URL results (a space
// or a NUL in either text, say).
std::optional<std::string> resolve(std::string_view base, std::string_view reference);

// The text as one path segment: its UTF-8 bytes, each kept when it is a letter, a digit, "-",
// ".", "_" or "~", and otherwise written as "%" and two upper-case hexadecimal digits, "/" and "%"
// included, so that no text splits into more segments ("." and ".." stay dot segments, which a
// caller that must not climb refuses). Never fails.
std::string pathSegment(std::string_view text);

// The text as one name or value of a URL query: its UTF-8 bytes, each kept when it is a letter, a
// digit, "-", ".", "_", "~", ":", "@", "/" or "?", and otherwise written as "%" and two upper-case
// hexadecimal digits ("+", "&", "=", "#" and the space, "%20", included). Never fails.
std::string queryComponent(std::string_view text);

// The text as one name or value of a form body: every Unicode letter, mark and number (general
// categories L, M and N, so "é" and "٣" stay as they are) and "-", ".", "_", "~" kept, and every
// other byte written as "%" and two upper-case hexadecimal digits. Bytes that are not UTF-8 are
// written that way too, one by one. Never fails.
std::string formComponent(std::string_view text);

// The text with every "%" and two hexadecimal digits turned into that byte; nothing else changes
// ("+" stays "+"). None when a "%" lacks its two digits or the result is not UTF-8.
std::optional<std::string> percentDecoded(std::string_view text);

// The items of a query (the text after "?"; a "#" ends it), in order: the pieces between "&"s,
// each split at its first "=" (a piece without one has the empty value), and each name and value
// percent-decoded; a name or value that does not decode is empty. The empty query has no items.
// None when the text is not what an address may hold: a space, a control, a byte beyond ASCII, or
// a "%" without two hexadecimal digits anywhere in it.
std::optional<std::vector<std::pair<std::string, std::string>>> queryItems(std::string_view query);

}  // namespace kestrune::Url
