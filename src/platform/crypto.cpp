/*
 * Wraps OpenSSL's digests, key derivation, random bytes and signatures in functions over byte
 * strings, along with hex conversion. Each call creates and frees its own OpenSSL objects, so
 * nothing is kept between calls. Functions that must produce a result throw when the library
 * fails, while the two verifiers answer false, so a caller can treat malformed input and a wrong
 * signature alike.
 */
#include "platform/crypto.h"

#include <memory>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include "platform/kestrune_error.h"

namespace kestrune {
namespace {

// These deleters let unique_ptr free OpenSSL objects on each way out, including the early returns
// and throws below.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, ContextFree>;

const unsigned char* bytes(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

std::string rawPublicKey(EVP_PKEY* key) {
    std::string out(32, '\0');
    std::size_t length = out.size();
    // OpenSSL reads length as the room in the buffer and writes back the size of the key, so it
    // must start at 32 and is checked again afterwards.
    if (EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(out.data()), &length) != 1 || length != 32)
        throw KestruneError("Kestrune couldn't read a signing key.");
    return out;
}

}  // namespace

std::string Crypto::randomBytes(std::size_t count) {
    std::string out(count, '\0');
    // A count of zero skips the generator and gives an empty string. Success is exactly 1; other
    // results mean the bytes must not be used.
    if (count && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1)
        throw KestruneError("Kestrune couldn't make random bytes.");
    return out;
}

std::string Crypto::sha256(std::string_view data) {
    std::string out(SHA256_DIGEST_LENGTH, '\0');
    SHA256(bytes(data), data.size(), reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

std::string Crypto::hmacSha256(std::string_view key, std::string_view data) {
    std::string out(32, '\0');
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), bytes(data), data.size(), reinterpret_cast<unsigned char*>(out.data()), &length))
        throw KestruneError("Kestrune couldn't compute a signature.");
    return out;
}

// The result depends on each argument, so whoever stores it must keep the salt, rounds and length
// as well to derive the same bytes again.
std::string Crypto::pbkdf2Sha256(std::string_view password, std::string_view salt, int rounds, std::size_t length) {
    std::string out(length, '\0');
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), bytes(salt), static_cast<int>(salt.size()), rounds, EVP_sha256(),
                          static_cast<int>(length), reinterpret_cast<unsigned char*>(out.data())) != 1)
        throw KestruneError("Kestrune couldn't protect the password.");
    return out;
}

std::string Crypto::hex(std::string_view data) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(data.size() * 2);
    // The unsigned type matters: as a signed char, a byte such as 0xAF would give a negative
    // index. Here it splits into 10 and 15, written "af".
    for (unsigned char c : data) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::optional<std::string> Crypto::fromHex(std::string_view text) {
    if (text.size() % 2) return std::nullopt;
    // Gives -1 for a foreign character, since 0 is the value of a real digit. Both cases of the
    // letters are read, although hex writes only lower case.
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = value(text[i]), low = value(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // The first digit is the high half: "4f" gives 4 * 16 + 15 = 79.
        out += static_cast<char>(high * 16 + low);
    }
    return out;
}

// An ordinary comparison may stop at the first differing byte and so reveal by its timing how much
// matched; CRYPTO_memcmp reads all the bytes. Two empty texts are equal.
bool Crypto::equalSecrets(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Any 32 bytes can serve as an Ed25519 seed, so the random bytes are used as they come and the
// public key is derived from them.
Crypto::Ed25519KeyPair Crypto::ed25519Generate() {
    const std::string seed = randomBytes(32);
    return {seed, *ed25519PublicKey(seed)};
}

// None also covers a key that OpenSSL refuses to load; a failure to read the public half back out
// throws instead.
std::optional<std::string> Crypto::ed25519PublicKey(std::string_view privateKey) {
    if (privateKey.size() != 32) return std::nullopt;
    Key key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, bytes(privateKey), privateKey.size()));
    if (!key) return std::nullopt;
    return rawPublicKey(key.get());
}

std::string Crypto::ed25519Sign(std::string_view privateKey, std::string_view message) {
    if (privateKey.size() != 32) throw KestruneError("The signing key isn't valid.");
    Key key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, bytes(privateKey), privateKey.size()));
    DigestContext context(EVP_MD_CTX_new());
    std::string signature(64, '\0');
    std::size_t length = signature.size();
    // The checks run left to right, so a null key or context stops the chain before OpenSSL uses
    // it. The digest argument is null because Ed25519 does its own hashing, which is also why the
    // message goes in whole through the one-shot call.
    if (!key || !context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, bytes(message), message.size()) != 1 || length != 64)
        throw KestruneError("Kestrune couldn't sign that.");
    return signature;
}

bool Crypto::ed25519Verify(std::string_view publicKey, std::string_view message, std::string_view signature) {
    if (publicKey.size() != 32 || signature.size() != 64) return false;
    Key key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes(publicKey), publicKey.size()));
    DigestContext context(EVP_MD_CTX_new());
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    // OpenSSL answers 1 for a match, and 0 or another value for a mismatch or an error, so
    // comparing with 1 turns both of those into false.
    return EVP_DigestVerify(context.get(), bytes(signature), signature.size(), bytes(message), message.size()) == 1;
}

bool Crypto::verifyRs256(std::string_view pkcs1Der, std::string_view message, std::string_view signature) {
    // d2i_PublicKey moves this pointer past what it has read. If it does not end exactly at the
    // end of the input, bytes follow the key and the key is refused.
    const auto* cursor = bytes(pkcs1Der);
    Key key(d2i_PublicKey(EVP_PKEY_RSA, nullptr, &cursor, static_cast<long>(pkcs1Der.size())));
    if (!key || cursor != bytes(pkcs1Der) + pkcs1Der.size()) {
        // A refused key leaves its reasons on this thread's error queue; nobody reads them.
        ERR_clear_error();
        return false;
    }
    DigestContext context(EVP_MD_CTX_new());
    // RSA keys verify with PKCS#1 v1.5 padding unless told otherwise.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) return false;
    // OpenSSL checks the signature's length against the key's size itself, so unlike Ed25519 there
    // is no fixed length to test beforehand.
    return EVP_DigestVerify(context.get(), bytes(signature), signature.size(), bytes(message), message.size()) == 1;
}

}  // namespace kestrune
