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

}  // namespace kestrune::Url
