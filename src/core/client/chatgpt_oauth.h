#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/client/chatgpt_session.h"

// The ChatGPT plan's sign-in and the rules that keep its tokens on this Mac: an OAuth 2.0
// authorization-code flow with PKCE (S256) and a loopback redirect, whose helpers here keep no
// state and may be called from any thread.
namespace kestrune::ChatGPTOAuth {

// The scope that lets Kestrune use the plan.
inline constexpr std::string_view planScope = "chatgpt.tokens.use.direct";
// The scopes asked for.
inline constexpr std::string_view scope = "openid profile email offline_access resource.invoke chatgpt.tokens.use.direct";
// The name Kestrune is registered under while this Mac has no client identifier of its own.
inline constexpr std::string_view agentName = "Kestrune";
// The client identifier used until the sign-in service registers one for this Mac.
inline constexpr std::string_view dynamicClient = "dynamic_agent_client";

// The sign-in service's origin, scheme and host without a final "/", as a snapshot of the
// environment names it: KESTRUNE_CHATGPT_SIGNIN_URL when that is set and not empty, else the
// build's setting. It is also the issuer that identity tokens must name.
std::string issuer(const std::map<std::string, std::string>& environment);
// The page the browser opens: the origin and "/api/accounts/authorize".
std::string authorizeEndpoint(std::string_view origin);
// Where codes and refresh tokens are exchanged: the origin and "/api/accounts/oauth/token".
std::string tokenEndpoint(std::string_view origin);
// The OpenID configuration: the origin and "/.well-known/openid-configuration".
std::string configurationEndpoint(std::string_view origin);
// The ChatGPT API that the tokens are for: "https://", the build's API host, "/v1".
std::string resource();

// Whether an address names this Mac, so that a ChatGPT access token may travel to it: its host,
// lower-cased, is "127.0.0.1", "localhost" or "::1" (written in brackets in the address). Scheme,
// port and path play no part; text that is no URL, or a URL without a host, gives false.
bool staysLocal(std::string_view address);

// The loopback redirect: "http://127.0.0.1:", the port in decimal, "/auth/callback".
std::string callback(int port);
// `bytes` bytes from the secure random source as URL-safe Base64 without padding (43 characters
// for 32 bytes); KestruneError only when the random source fails.
std::string randomToken(std::size_t bytes);
// A new PKCE code verifier: randomToken(32).
std::string verifier();
// The S256 code challenge of a verifier: SHA-256 of its bytes as URL-safe Base64 without padding.
std::string challenge(std::string_view verifier);

// The text as one name or value of a form body: Unicode letters, marks and numbers and "-", ".",
// "_", "~" kept, every other byte percent-encoded (Url::formComponent).
std::string encode(std::string_view text);
// The pairs in order as "name=value" joined by "&", both sides encoded; nothing is sorted or
// dropped, and an empty value gives "name=".
std::string form(const std::vector<std::pair<std::string, std::string>>& pairs);
// The body that exchanges an authorization code for tokens.
std::string codeForm(std::string_view clientID, std::string_view code, std::string_view verifier, std::string_view redirect);
// The body that renews the tokens with a refresh token.
std::string refreshForm(std::string_view clientID, std::string_view refreshToken);

// The address of the sign-in page: authorizeEndpoint(origin) with the query items "client_id" (the given
// client identifier, or dynamicClient when it is empty), "ext_agent_host_id", "response_type",
// "redirect_uri", "scope", "resource", "state", "nonce", "code_challenge_method" and
// "code_challenge", then "agent_name_hint" when no client identifier is given, "login_hint" and
// "id_token_hint" when not empty, and "prompt" = "consent" when asked for; each name and value as
// Url::queryComponent writes it.
std::string authorizeURL(std::string_view origin, std::string_view redirect, std::string_view state, std::string_view nonce, std::string_view challenge,
                         std::string_view hostID, std::string_view clientID, std::string_view loginHint,
                         std::string_view idTokenHint, bool consent);

// The parameters of a redirect's request target, percent-decoded: the query is everything after
// the first "?" that follows a character other than "?". A target without a query, or with one
// that no address may hold, has no parameters; a parameter without "=" maps to the empty text, and
// of two with one name the later wins.
std::map<std::string, std::string> query(std::string_view target);

// The sign-in read from a token reply and the identity token's claims: "email" and "sub" of the
// claims, "id_token", "access_token" and "refresh_token" of the reply (each empty unless text),
// the expiry `now` plus "expires_in" (3600 unless a number) and the scopes of "scope" split at
// spaces (none unless text). Never throws.
ChatGPTSession session(const nlohmann::json& tokenJSON, const nlohmann::json& claims, std::string_view clientID,
                       std::string_view hostID, std::chrono::system_clock::time_point now);

}  // namespace kestrune::ChatGPTOAuth
