#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The one rule for the e-mail addresses that people join, sign in and sign up for the waitlist
// with. An address becomes an account's name, a session's key and a waitlist entry, so it must
// never hold a character that a stored form splits at (a session value is the address, a tab and
// the expiry) or that reads as another address.
namespace kestrune::EmailAddress {

inline constexpr std::size_t maxCharacters = 200;  // user-perceived characters, after trimming

// The address trimmed of white space and line breaks at both ends and lower-cased; none unless it
// holds "@" and ".", does not begin with "@", has at most maxCharacters characters, and holds no
// white space, line break or control character (U+0000 to U+001F, U+007F) inside. Never throws.
std::optional<std::string> normalized(std::string_view text);

}  // namespace kestrune::EmailAddress
