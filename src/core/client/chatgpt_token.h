#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

// The check of the identity token that comes with a ChatGPT sign-in: an RS256-signed JSON Web
// Token from the sign-in service, made out to this Mac's client, carrying this attempt's nonce and
// not expired.
namespace kestrune::ChatGPTToken {

// One piece of a token decoded from URL-safe Base64 and read as JSON; none unless it is an object.
std::optional<nlohmann::json> json(std::string_view piece);
// Whether "aud" (null when absent) is the audience, or a list of texts that holds it.
bool audienceMatches(const nlohmann::json& aud, std::string_view audience);
// The token's claims once every check passed, in this order: three pieces, an "RS256" header and
// an object of claims, "iss", "aud", "nonce", "exp" (accepted until 60 seconds after it), and the
// signature under a key of the set (those whose "kid" matches the header's when any does).
// KestruneError "ChatGPT's sign-in didn't match this attempt." for another nonce, "ChatGPT sign-in
// expired. Connect again." past the expiry, and "ChatGPT's sign-in couldn't be verified." for
// every other failure.
nlohmann::json verify(std::string_view jwt, const std::vector<nlohmann::json>& jwks, std::string_view issuer,
                      std::string_view audience, std::string_view nonce, std::chrono::system_clock::time_point now);

}  // namespace kestrune::ChatGPTToken

// RSASSA-PKCS1-v1_5 with SHA-256 under a JSON Web Key's modulus and exponent.
namespace kestrune::RS256 {

// Whether the signature over the message holds under the key: an RSA key ("kty" "RSA", or no
// "kty") whose "n" and "e" decode. Never throws; a broken key gives false.
bool verify(std::string_view message, std::string_view signature, const nlohmann::json& jwk);
// The DER of the PKCS#1 RSAPublicKey of the modulus and exponent (big-endian bytes; leading zero
// bytes dropped, one put back before a high bit); none when a length outgrows DER's two-byte form.
std::optional<std::string> pkcs1(std::string_view modulus, std::string_view exponent);

}  // namespace kestrune::RS256
