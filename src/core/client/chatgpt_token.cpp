/*
 * Checks an RS256-signed identity token and gives back its claims. ChatGPTToken::verify splits the
 * token, reads header and claims through json, compares the claims with the values the caller
 * expects, and then tries the signature under one candidate key after another. RS256::verify
 * rebuilds each key as DER from its modulus and exponent and leaves the arithmetic to Crypto. The
 * claims are read before the signature is checked, so they count as proven only once verify
 * returns them.
 */
#include "core/client/chatgpt_token.h"

#include <nlohmann/json.hpp>

#include "platform/base64.h"
#include "platform/crypto.h"
#include "platform/json_text.h"
#include "platform/kestrune_error.h"
#include "platform/text.h"

namespace kestrune {

namespace {

constexpr std::string_view notVerified = "ChatGPT's sign-in couldn't be verified.";

// Tag, length and contents of one DER item; none when the length needs more than two bytes.
std::optional<std::string> derItem(char tag, std::string_view contents) {
    const auto size = contents.size();
    std::string item(1, tag);
    if (size < 128) {
        // Short form: a length below 128 is written as the single length byte itself.
        item += static_cast<char>(size);
    } else if (size < 256) {
        // Long form: 0x81 announces one length byte, so 200 bytes of contents are preceded by the
        // tag, 81 and C8.
        item += '\x81';
        item += static_cast<char>(size);
    } else if (size <= 0xFFFF) {
        // 0x82 announces two length bytes, the high one first.
        item += '\x82';
        item += static_cast<char>(size >> 8);
        item += static_cast<char>(size & 0xFF);
    } else {
        return std::nullopt;
    }
    return item + std::string(contents);
}

// A non-negative INTEGER: no leading zero bytes but the last, and a zero byte before a high bit.
std::optional<std::string> derInteger(std::string_view bytes) {
    while (bytes.size() > 1 && bytes.front() == '\0') bytes.remove_prefix(1);
    std::string contents(bytes);
    // DER integers are signed, so a first byte of 0x80 or more would read as negative. A 256-byte
    // modulus that starts with 0xC0 becomes 257 bytes; the exponent 01 00 01 stays at three.
    if (!contents.empty() && static_cast<unsigned char>(contents.front()) >= 0x80) contents.insert(contents.begin(), '\0');
    return derItem('\x02', contents);
}

// The member when it is text; none when it is absent or anything else.
std::optional<std::string> textMember(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

}  // namespace

std::optional<nlohmann::json> ChatGPTToken::json(std::string_view piece) {
    const auto bytes = Base64::decodeUrl(piece);
    if (!bytes) return std::nullopt;
    auto parsed = JsonText::parse(*bytes);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return parsed;
}

bool ChatGPTToken::audienceMatches(const nlohmann::json& aud, std::string_view audience) {
    if (aud.is_string()) return aud.get_ref<const std::string&>() == audience;
    if (!aud.is_array()) return false;
    bool holds = false;
    for (const auto& entry : aud) {
        if (!entry.is_string()) return false;  // a list of texts only
        // The loop goes on after a match, so that a later entry that is no text still refuses the
        // whole list.
        holds = holds || entry.get_ref<const std::string&>() == audience;
    }
    return holds;
}

nlohmann::json ChatGPTToken::verify(std::string_view jwt, const std::vector<nlohmann::json>& jwks, std::string_view issuer,
                                    std::string_view audience, std::string_view nonce, std::chrono::system_clock::time_point now) {
    const auto pieces = Text::split(jwt, ".");
    if (pieces.size() != 3) throw KestruneError(std::string(notVerified));
    const auto header = json(pieces[0]);
    // Only RS256: a token that names another algorithm (HS256 with the public key as its secret,
    // or none) is never checked its way.
    if (!header || header->empty() || header->value("alg", nlohmann::json()) != "RS256") throw KestruneError(std::string(notVerified));
    const auto claims = json(pieces[1]);
    if (!claims || claims->empty()) throw KestruneError(std::string(notVerified));
    const auto claim = [&](const char* key) { return claims->value(key, nlohmann::json()); };
    // textMember gives none for a claim that is absent or no text, and none differs from every
    // text, so a missing claim fails like a wrong one.
    if (textMember(*claims, "iss") != issuer) throw KestruneError(std::string(notVerified));
    if (!audienceMatches(claim("aud"), audience)) throw KestruneError(std::string(notVerified));
    if (textMember(*claims, "nonce") != nonce) throw KestruneError("ChatGPT's sign-in didn't match this attempt.");
    // A missing or non-numeric "exp" counts as 0, the start of 1970, and so is refused as long
    // expired.
    const double expiry = claim("exp").is_number() ? claim("exp").get<double>() : 0;
    const double seconds = std::chrono::duration<double>(now.time_since_epoch()).count();
    // With "exp" at 1000 the token still passes at 1059 seconds and is refused from 1060 on.
    if (seconds - 60 >= expiry) throw KestruneError("ChatGPT sign-in expired. Connect again.");

    const auto signature = Base64::decodeUrl(pieces[2]);
    if (!signature) throw KestruneError(std::string(notVerified));
    // The signature covers the encoded pieces exactly as they were sent; decoding them and writing
    // them out again could change bytes and break the check.
    const auto message = pieces[0] + "." + pieces[1];

    // The pointers refer into `jwks`, so no key is copied and none may be kept beyond this call.
    std::vector<const nlohmann::json*> candidates;
    if (const auto kid = header->find("kid"); kid != header->end() && kid->is_string()) {
        for (const auto& key : jwks)
            if (key.is_object() && !key.empty() && textMember(key, "kid") == kid->get_ref<const std::string&>()) candidates.push_back(&key);
    }
    // A key set that names none of the header's key may have rotated its names: every key is tried.
    if (candidates.empty())
        for (const auto& key : jwks) candidates.push_back(&key);
    // One key that fits is enough, and a broken key gives false, so it does not end the search.
    for (const auto* key : candidates)
        if (RS256::verify(message, *signature, *key)) return *claims;
    throw KestruneError(std::string(notVerified));
}

bool RS256::verify(std::string_view message, std::string_view signature, const nlohmann::json& jwk) {
    if (!jwk.is_object()) return false;
    if (jwk.contains("kty") && jwk["kty"] != "RSA") return false;
    const auto modulus = Base64::decodeUrl(textMember(jwk, "n").value_or(""));
    const auto exponent = Base64::decodeUrl(textMember(jwk, "e").value_or(""));
    if (!modulus || !exponent) return false;
    const auto der = pkcs1(*modulus, *exponent);
    return der && Crypto::verifyRs256(*der, message, signature);
}

std::optional<std::string> RS256::pkcs1(std::string_view modulus, std::string_view exponent) {
    const auto n = derInteger(modulus);
    const auto e = derInteger(exponent);
    if (!n || !e) return std::nullopt;
    // RSAPublicKey is a SEQUENCE of modulus, then exponent, and its length counts both items with
    // their own tags and lengths. A 257-byte modulus makes an item of 261 bytes and a three-byte
    // exponent one of 5, so the outer length is 266, written 82 01 0A.
    return derItem('\x30', *n + *e);
}

}  // namespace kestrune
