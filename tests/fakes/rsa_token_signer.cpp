/*
 * Holds one OpenSSL key pair, made in the constructor and only read afterwards, and derives keys,
 * signatures and tokens from it on demand. Control runs inwards from token(), which joins the
 * encoded JSON texts and hands exactly those characters to sign(). jwk() and publicKeyDer()
 * describe the same public half, so a verifier given either form can check what sign() returns.
 */
#include "fakes/rsa_token_signer.h"

#include "platform/base64.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <stdexcept>

namespace kestrune {

// Sole owner of the pair. EVP_PKEY_free accepts null, so a Key whose generation failed is
// destroyed without a special case.
struct RsaTokenSigner::Key {
    EVP_PKEY* pair = nullptr;
    ~Key() { EVP_PKEY_free(pair); }
};

namespace {

std::string bigNumber(EVP_PKEY* pair, const char* name) {
    // Starting from null makes OpenSSL allocate the number, which then belongs to this function
    // until BN_free.
    BIGNUM* number = nullptr;
    if (EVP_PKEY_get_bn_param(pair, name, &number) != 1) throw std::runtime_error("no RSA parameter");
    std::string bytes(static_cast<std::size_t>(BN_num_bytes(number)), '\0');
    BN_bn2bin(number, reinterpret_cast<unsigned char*>(bytes.data()));
    BN_free(number);
    return bytes;
}

}  // namespace

RsaTokenSigner::RsaTokenSigner() : key_(std::make_unique<Key>()) {
    key_->pair = EVP_RSA_gen(2048);
    if (!key_->pair) throw std::runtime_error("no RSA key");
}

// Defaulted here, not in the header, because unique_ptr can delete Key only where the type is
// complete.
RsaTokenSigner::~RsaTokenSigner() = default;

const RsaTokenSigner& RsaTokenSigner::shared(int which) {
    // Both keys are made on the first call, whichever is asked for, and C++ lets only one thread
    // do it.
    static const RsaTokenSigner first, second;
    return which == 0 ? first : second;
}

std::string RsaTokenSigner::modulus() const {
    return bigNumber(key_->pair, OSSL_PKEY_PARAM_RSA_N);
}

std::string RsaTokenSigner::exponent() const {
    return bigNumber(key_->pair, OSSL_PKEY_PARAM_RSA_E);
}

std::string RsaTokenSigner::publicKeyDer() const {
    unsigned char* der = nullptr;
    const int length = i2d_PublicKey(key_->pair, &der);
    if (length <= 0) throw std::runtime_error("no RSA public key");
    std::string bytes(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    return bytes;
}

std::string RsaTokenSigner::sign(std::string_view message) const {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    std::size_t length = 0;
    std::string signature;
    const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
    // The first EVP_DigestSign has no buffer and only reports the room needed; the second writes
    // the signature. The chain stops at the first failure, so the single free below serves every
    // outcome.
    const bool signedIt = context && EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key_->pair) == 1 &&
                          EVP_DigestSign(context, nullptr, &length, bytes, message.size()) == 1 &&
                          (signature.resize(length), EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()),
                                                                    &length, bytes, message.size()) == 1);
    EVP_MD_CTX_free(context);
    if (!signedIt) throw std::runtime_error("RSA signing failed");
    signature.resize(length);
    return signature;
}

nlohmann::json RsaTokenSigner::jwk(std::string_view kid) const {
    return {{"kty", "RSA"}, {"kid", kid}, {"n", Base64::encodeUrl(modulus())}, {"e", Base64::encodeUrl(exponent())}};
}

std::string RsaTokenSigner::token(const nlohmann::json& header, const nlohmann::json& claims) const {
    const auto signedPart = Base64::encodeUrl(header.dump()) + "." + Base64::encodeUrl(claims.dump());
    return signedPart + "." + Base64::encodeUrl(sign(signedPart));
}

}  // namespace kestrune
