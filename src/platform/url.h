#pragma once

#include <optional>
#include <string>
#include <string_view>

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

}  // namespace kestrune::Url
