#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Digests, key derivation, signatures and secure random bytes. Bytes travel as std::string;
// failures of the underlying library surface as KestruneError.
namespace kestrune::Crypto {

std::string randomBytes(std::size_t count);
std::string sha256(std::string_view data);                                   // 32 raw bytes
std::string hmacSha256(std::string_view key, std::string_view data);         // 32 raw bytes
std::string pbkdf2Sha256(std::string_view password, std::string_view salt, int rounds, std::size_t length);
std::string hex(std::string_view bytes);                                     // lower-case
std::optional<std::string> fromHex(std::string_view text);                   // none on odd length or a foreign digit
// Compares in time that depends only on the lengths.
bool equalSecrets(std::string_view a, std::string_view b);

struct Ed25519KeyPair {
    std::string privateKey;  // 32 raw bytes (the seed)
    std::string publicKey;   // 32 raw bytes
};
Ed25519KeyPair ed25519Generate();
// None when the private key is not 32 bytes.
std::optional<std::string> ed25519PublicKey(std::string_view privateKey);
// Throws KestruneError when the private key is not 32 bytes.
std::string ed25519Sign(std::string_view privateKey, std::string_view message);
// False for a key that is not 32 bytes, a signature that is not 64 bytes, or a bad signature.
bool ed25519Verify(std::string_view publicKey, std::string_view message, std::string_view signature);

// Whether `signature` is an RSASSA-PKCS1-v1_5 signature with SHA-256 of `message` under the RSA
// public key given as the DER of a PKCS#1 RSAPublicKey. False for a key that does not decode (or
// has bytes after its structure) and for a bad signature; never throws.
bool verifyRs256(std::string_view pkcs1Der, std::string_view message, std::string_view signature);

}  // namespace kestrune::Crypto
