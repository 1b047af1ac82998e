#pragma once

#include <string_view>

// The ChatGPT plan's sign-in and the rules that keep its tokens on this Mac.
namespace kestrune::ChatGPTOAuth {

// Whether an address names this Mac, so that a ChatGPT access token may travel to it: its host,
// lower-cased, is "127.0.0.1", "localhost" or "::1" (written in brackets in the address). Scheme,
// port and path play no part; text that is no URL, or a URL without a host, gives false.
bool staysLocal(std::string_view address);

}  // namespace kestrune::ChatGPTOAuth
