/*
 * Checks the platform's codecs and helpers against fixed values: Base64, digests, signatures,
 * identifiers, time stamps, JSON text and regular expressions. Where a result is determined by its
 * input, it is compared with a known or hand-computed text; random keys and identifiers are
 * checked by round trip or by form. Unreadable input should give an empty optional or false, while
 * a signing seed of the wrong length and a malformed pattern throw KestruneError. The RSA test
 * borrows its two key pairs from RsaTokenSigner.
 */
#include "platform/base64.h"
#include "platform/crypto.h"
#include "platform/iso8601.h"
#include "platform/json_text.h"
#include "platform/regex.h"
#include "platform/uuid.h"
#include "platform/kestrune_error.h"

#include "fakes/rsa_token_signer.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(Base64Test, EncodesAndDecodesStrictly) {
    struct Case { std::string bytes, text; };
    // The lengths 0 to 3 cover each padding case. FF FE 00 splits into the six-bit values 63, 63,
    // 56 and 0, which gives "//4A" and also proves that a zero byte survives.
    const Case cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {std::string("\xFF\xFE\x00", 3), "//4A"}};
    for (const auto& c : cases) {
        EXPECT_EQ(Base64::encode(c.bytes), c.text);
        EXPECT_EQ(Base64::decode(c.text), c.bytes);
    }
    // Refused in turn: too little padding, none, a lone character (six bits make no byte), a
    // trailing newline, data after padding, the URL alphabet, and padding in front.
    for (const char* bad : {"Zg=", "Zg", "Z===", "Zm9v\n", "Zg==Zg==", "Zm-v", "=Zm9"}) EXPECT_FALSE(Base64::decode(bad)) << bad;
}

TEST(Base64Test, EncodesAndDecodesTheUrlFormWithoutPadding) {
    struct Case { std::string bytes, text; };
    // FB FF BF splits into 62, 63, 62, 63, so it uses both characters in which the two alphabets
    // differ. Thirty-two bytes are 256 bits and need 43 characters.
    const Case cases[] = {
        {"", ""},
        {"f", "Zg"},
        {"fo", "Zm8"},
        {"foo", "Zm9v"},
        {std::string("\xFB\xFF\xBF", 3), "-_-_"},
        {std::string(32, '\0'), "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Base64::encodeUrl(c.bytes), c.text);
        EXPECT_EQ(Base64::decodeUrl(c.text), c.bytes) << c.text;
    }
    // Padding that is already there, and the standard alphabet, are read as well.
    EXPECT_EQ(Base64::decodeUrl("Zg=="), "f");
    EXPECT_EQ(Base64::decodeUrl("+/+/"), std::string("\xFB\xFF\xBF", 3));
    // "Z" and "Zm9vZ" leave one character over, which carries only six bits. Optional padding must
    // still be right: "Zg===" has one sign too many and "Zg=A" goes on after it.
    for (const char* bad : {"@@", "Z", "Zm9vZ", "Zg=A", "Zm 9v", "Zg==="}) EXPECT_FALSE(Base64::decodeUrl(bad)) << bad;
}

TEST(CryptoTest, MatchesKnownDigests) {
    EXPECT_EQ(Crypto::hex(Crypto::sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Crypto::hex(Crypto::hmacSha256("key", "The quick brown fox jumps over the lazy dog")),
              "f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8");
    // RFC 7914 test vector for PBKDF2-HMAC-SHA256.
    EXPECT_EQ(Crypto::hex(Crypto::pbkdf2Sha256("passwd", "salt", 1, 16)), "554dd37fe6a9693b2cee02541a3cf978");
    // Both letter cases are read. An odd number of digits or a character that is no hex digit
    // gives an empty optional, not a partial result.
    EXPECT_EQ(Crypto::fromHex("00Ff"), std::string("\x00\xFF", 2));
    EXPECT_FALSE(Crypto::fromHex("0"));
    EXPECT_FALSE(Crypto::fromHex("zz"));
    EXPECT_EQ(Crypto::randomBytes(24).size(), 24u);
    EXPECT_TRUE(Crypto::equalSecrets("abc", "abc"));
    EXPECT_FALSE(Crypto::equalSecrets("abc", "abd"));
    // A matching prefix is not enough: texts of different lengths are unequal.
    EXPECT_FALSE(Crypto::equalSecrets("abc", "ab"));
}

TEST(CryptoTest, SignsAndVerifiesWithRawEd25519Keys) {
    // RFC 8032, test 1: the empty message.
    const auto seed = *Crypto::fromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
    // Ed25519 signatures are deterministic, so both the public key and the signature can be
    // compared with fixed texts.
    EXPECT_EQ(Crypto::hex(*Crypto::ed25519PublicKey(seed)), "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    EXPECT_EQ(Crypto::hex(Crypto::ed25519Sign(seed, "")),
              "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");

    const auto pair = Crypto::ed25519Generate();
    const auto signature = Crypto::ed25519Sign(pair.privateKey, "id.1.0.beta.2026");
    EXPECT_TRUE(Crypto::ed25519Verify(pair.publicKey, "id.1.0.beta.2026", signature));
    EXPECT_FALSE(Crypto::ed25519Verify(pair.publicKey, "id.1.0.beta.2027", signature));
    // Dropping a byte leaves a 31-byte key here and a 63-byte signature below. Verification
    // answers false for both and does not throw.
    EXPECT_FALSE(Crypto::ed25519Verify(pair.publicKey.substr(1), "id.1.0.beta.2026", signature));
    EXPECT_FALSE(Crypto::ed25519Verify(pair.publicKey, "id.1.0.beta.2026", signature.substr(1)));
    // The same unusable seed gives an empty optional when deriving a key but an exception when
    // signing, since ed25519Sign returns a plain string with no way to say "none".
    EXPECT_FALSE(Crypto::ed25519PublicKey("short"));
    EXPECT_THROW(Crypto::ed25519Sign("short", "x"), KestruneError);
}

TEST(CryptoTest, VerifiesRs256WithAPkcs1PublicKey) {
    const auto& signer = RsaTokenSigner::shared(0);
    const auto& other = RsaTokenSigner::shared(1);
    const auto der = signer.publicKeyDer();
    const auto signature = signer.sign("header.claims");
    EXPECT_TRUE(Crypto::verifyRs256(der, "header.claims", signature));
    EXPECT_FALSE(Crypto::verifyRs256(der, "header.claimz", signature));
    // An RSA-2048 signature is 256 bytes long; this one has 255.
    EXPECT_FALSE(Crypto::verifyRs256(der, "header.claims", signature.substr(1)));
    EXPECT_FALSE(Crypto::verifyRs256(der, "header.claims", ""));
    EXPECT_FALSE(Crypto::verifyRs256(other.publicKeyDer(), "header.claims", signature));
    // A key that does not decode, or carries bytes after its structure, verifies nothing.
    EXPECT_FALSE(Crypto::verifyRs256("", "header.claims", signature));
    // Without its last byte the structure is shorter than its own DER length says.
    EXPECT_FALSE(Crypto::verifyRs256(der.substr(0, der.size() - 1), "header.claims", signature));
    EXPECT_FALSE(Crypto::verifyRs256(der + std::string(1, '\0'), "header.claims", signature));
    // Well-formed DER, but a sequence with the single integer 5, where an RSA public key needs a
    // modulus and an exponent.
    EXPECT_FALSE(Crypto::verifyRs256("\x30\x03\x02\x01\x05", "header.claims", signature));
}

TEST(UuidTest, IsUpperCaseVersionFour) {
    // The third group starts with the version, 4. The fourth starts with 8, 9, A or B, the digits
    // whose top two bits are 10.
    const Regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    const auto a = Uuid::make(), b = Uuid::make();
    EXPECT_TRUE(form.matchesWhole(a)) << a;
    EXPECT_NE(a, b);
}

// Byte 6 turns from CF to 8F for the version, and byte 8 from 41 to 81 for the variant; the other
// bytes stay as hashed.
TEST(UuidTest, NamedIsTheSameForOneNameAndVersionEight) {
    // The first 16 bytes of SHA-256("abc"), ba7816bf8f01cfea414140de5dae2223, with the version and variant bits set.
    EXPECT_EQ(Uuid::named("abc"), "BA7816BF-8F01-8FEA-8141-40DE5DAE2223");
    EXPECT_EQ(Uuid::named("checkpoint-A-notes.txt"), Uuid::named("checkpoint-A-notes.txt"));
    EXPECT_NE(Uuid::named("checkpoint-A-notes.txt"), Uuid::named("checkpoint-B-notes.txt"));
}

TEST(Iso8601Test, FormatsAndParsesUtcStamps) {
    using namespace std::chrono;
    const sys_seconds at = sys_days(year(2026) / 12 / 17) + hours(9) + minutes(5) + seconds(7);
    // Fractions are cut off, not rounded: 999 ms past second 7 is still 07.
    EXPECT_EQ(Iso8601::format(at + milliseconds(999)), "2026-12-17T09:05:07Z");
    EXPECT_EQ(Iso8601::fileStamp(at), "2026-12-17T09-05-07Z");
    EXPECT_EQ(Iso8601::parse("2026-12-17T09:05:07Z"), at);
    // The first two have the right form but name no real day or hour. The others lack the exact
    // "T" and "Z"; even an offset of zero is refused.
    for (const char* bad : {"2026-02-30T00:00:00Z", "2026-12-17T24:00:00Z", "2026-12-17 09:05:07Z", "2026-12-17T09:05:07", "2026-12-17T09:05:07+00:00", ""})
        EXPECT_FALSE(Iso8601::parse(bad)) << bad;
}

TEST(JsonTextTest, NeverThrows) {
    EXPECT_EQ(JsonText::dump(nlohmann::json{{"b", 1}, {"a", "x"}}), R"({"a":"x","b":1})");
    // FF is never valid in UTF-8, and the library's own dump() throws on it by default. Here it
    // becomes U+FFFD, the bytes EF BF BD.
    EXPECT_EQ(JsonText::dump(nlohmann::json("\xFF")), "\"\xEF\xBF\xBD\"");
    EXPECT_FALSE(JsonText::parse("{"));
    EXPECT_FALSE(JsonText::parse(""));
    EXPECT_EQ(JsonText::parse("[1]"), nlohmann::json::array({1}));
}

TEST(RegexTest, FindsMatchesWithGroupsAndByteOffsets) {
    const Regex pattern("(\\d+)-(x)?");
    const auto matches = pattern.all("é12-x 7-");
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].text, "12-x");
    EXPECT_EQ(matches[0].begin, 2u);  // "é" is two bytes
    EXPECT_EQ(matches[0].groups[0], "12");
    EXPECT_EQ(matches[0].groups[1], "x");
    // A group that took no part in the match is nullopt, which differs from a group that matched
    // an empty text.
    EXPECT_EQ(matches[1].groups[1], std::nullopt);
    EXPECT_TRUE(Regex("straße", Regex::Case::insensitive).search("STRASSE STRAßE"));
    EXPECT_FALSE(pattern.matchesWhole("12-x!"));
    EXPECT_EQ(Regex("sk-[a-z]+").replaceAll("key sk-abc and sk-def", "[hidden]"), "key [hidden] and [hidden]");
    EXPECT_THROW(Regex("(unclosed"), KestruneError);
}

TEST(RegexTest, QuotesLiteralTexts) {
    // Several of these hold \E or end in a backslash, which would break a quoting that merely put
    // the text between \Q and \E.
    for (const std::string text : {"a.b*(c", "x\\Ey", "\\E", "\\", "end\\", "[^>]\\Q"}) {
        const Regex literal(Regex::literal(text), Regex::Case::insensitive);
        EXPECT_TRUE(literal.matchesWhole(text)) << text;
        // A text without its first character must not match. For "\\" that leaves an empty text,
        // so a pattern that matches nothing at all would show up.
        EXPECT_FALSE(literal.search(text.substr(1))) << text;
    }
    // Only the last word counts: the dot does not match "x", and case matters by default.
    // Unquoted, the pattern would find "axb" too.
    EXPECT_EQ(Regex(Regex::literal("a.b")).all("axb A.B a.b").size(), 1u);
}

}  // namespace
}  // namespace kestrune
