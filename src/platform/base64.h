#pragma once

#include <optional>
#include <string>
#include <string_view>

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks). Bytes travel as std::string.
namespace kestrune::Base64 {

std::string encode(std::string_view bytes);
// Strict: a length that is not a multiple of four, a foreign character or bad padding gives none.
std::optional<std::string> decode(std::string_view text);

// The URL-safe form without padding (RFC 4648 section 5): "-" and "_" for "+" and "/", no "=".
std::string encodeUrl(std::string_view bytes);
// "-" and "_" read as "+" and "/", "=" added up to a multiple of four, then decoded strictly as
// above, so a foreign character, a stray "=" or a length of one more than a multiple of four gives
// none. The standard "+" and "/" are read too.
std::optional<std::string> decodeUrl(std::string_view text);

}  // namespace kestrune::Base64
