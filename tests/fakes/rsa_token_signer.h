#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kestrune {

// An RSA-2048 key pair made for the tests, which signs JSON Web Tokens with RS256 as a sign-in
// service does and publishes its public half as a JSON Web Key. Making a key takes a moment, so a
// test suite usually keeps a few for all its tests.
class RsaTokenSigner {
public:
    RsaTokenSigner();  // throws std::runtime_error when no key can be made
    ~RsaTokenSigner();
    RsaTokenSigner(const RsaTokenSigner&) = delete;
    RsaTokenSigner& operator=(const RsaTokenSigner&) = delete;
    // One of two keys (0 or 1) made once for the whole test executable, for tests that need a
    // key of the service's and perhaps a stranger's, but no fresh one.
    static const RsaTokenSigner& shared(int which);

    // The public modulus and exponent, big-endian without leading zero bytes.
    std::string modulus() const;
    std::string exponent() const;
    // The public key as OpenSSL writes a PKCS#1 RSAPublicKey in DER.
    std::string publicKeyDer() const;
    // The RSASSA-PKCS1-v1_5 signature with SHA-256 of the bytes.
    std::string sign(std::string_view message) const;
    // {"kty": "RSA", "kid": kid, "n": …, "e": …} with both numbers in URL-safe Base64.
    nlohmann::json jwk(std::string_view kid) const;
    // The compact token: the header and the claims as URL-safe Base64 of their JSON, and the
    // signature of the two joined by ".".
    std::string token(const nlohmann::json& header, const nlohmann::json& claims) const;

private:
    struct Key;
    std::unique_ptr<Key> key_;
};

}  // namespace kestrune
