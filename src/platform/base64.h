#pragma once

#include <optional>
#include <string>
#include <string_view>

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks). Bytes travel as std::string.
namespace kestrune::Base64 {

std::string encode(std::string_view bytes);
// Strict: a length that is not a multiple of four, a foreign character or bad padding gives none.
std::optional<std::string> decode(std::string_view text);

}  // namespace kestrune::Base64
