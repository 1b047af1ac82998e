/*
 * Tests that a signed sign-in token passes only with the right claims, time and key, that an RSA
 * public key is encoded byte for byte, and that the key set comes from the sign-in service alone.
 * The token tests sign claims() with a shared key, and check() turns the outcome into a sentence,
 * or "(no error)" on success. The key set tests queue replies at a loopback server in the order
 * the requests will come: configuration first, then keys.
 */
#include "core/client/chatgpt_token.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/client/chatgpt_account.h"
#include "platform/base64.h"
#include "platform/http_client.h"
#include "fakes/failure_sentence.h"
#include "fakes/fake_model_api.h"
#include "fakes/rsa_token_signer.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view notVerified = "ChatGPT's sign-in couldn't be verified.";
const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
// Must stay the same instant as `now`: expiries are counted from this number and judged against
// that one.
constexpr double nowSeconds = 1'700'000'000;

const RsaTokenSigner& serviceKey() {
    return RsaTokenSigner::shared(0);
}
const RsaTokenSigner& strangerKey() {
    return RsaTokenSigner::shared(1);
}

nlohmann::json claims() {
    return {{"iss", "https://signin.example"}, {"aud", "client-1"}, {"nonce", "n-1"}, {"exp", nowSeconds + 600},
            {"email", "ada@example.com"}, {"sub", "user-1"}};
}

std::string check(std::string_view jwt, const std::vector<nlohmann::json>& jwks) {
    return failureOf([&] { (void)ChatGPTToken::verify(jwt, jwks, "https://signin.example", "client-1", "n-1", now); });
}

TEST(ChatGPTTokenTest, ChecksInOrderAndSaysWhatFailedFirst) {
    const auto& key = serviceKey();
    const std::vector<nlohmann::json> jwks{key.jwk("k1")};
    const nlohmann::json rs256{{"alg", "RS256"}, {"kid", "k1"}};
    // A null value removes the claim, so `with("aud", nullptr)` tests a missing audience, not one
    // that is null.
    const auto with = [](std::string name, nlohmann::json value) {
        auto changed = claims();
        if (value.is_null()) changed.erase(name);
        else changed[name] = std::move(value);
        return changed;
    };
    // A token whose signature is of other bytes: only the checks before the signature pass.
    const auto badlySigned = [&](const nlohmann::json& body) {
        const auto token = key.token(rs256, body);
        // Keeps everything up to the last dot, then adds a properly encoded signature of another
        // text, so decoding works and only the signature itself is wrong.
        return token.substr(0, token.rfind('.') + 1) + Base64::encodeUrl(key.sign("something else"));
    };
    const std::string expired = "ChatGPT sign-in expired. Connect again.";
    const std::string mismatch = "ChatGPT's sign-in didn't match this attempt.";
    struct Case {
        std::string name, jwt, failure;
    };
    // The failure shows which check came first. Empty claims lack everything, yet give the general
    // sentence, so issuer or audience is judged before nonce and expiry. A wrong nonce on a badly
    // signed token gives the mismatch, so the nonce comes before the signature. Expiry has 60 s of
    // leeway with the edge shut: at 1'700'000'000 an `exp` of 1'699'999'940 is refused and
    // 1'699'999'941 still passes.
    const Case cases[] = {
        {"good", key.token(rs256, claims()), "(no error)"},
        {"HS256 named", key.token({{"alg", "HS256"}, {"kid", "k1"}}, claims()), std::string(notVerified)},
        {"no algorithm", key.token({{"alg", "none"}}, claims()), std::string(notVerified)},
        {"empty header", key.token(nlohmann::json::object(), claims()), std::string(notVerified)},
        {"two pieces", key.token(rs256, claims()).substr(0, key.token(rs256, claims()).rfind('.')), std::string(notVerified)},
        {"empty claims", key.token(rs256, nlohmann::json::object()), std::string(notVerified)},
        {"wrong issuer, right nonce", key.token(rs256, with("iss", "https://evil.example")), std::string(notVerified)},
        {"audience in a list", key.token(rs256, with("aud", {"other", "client-1"})), "(no error)"},
        {"audience as a number", key.token(rs256, with("aud", 7)), std::string(notVerified)},
        {"audience list with a number", key.token(rs256, with("aud", {7, "client-1"})), std::string(notVerified)},
        {"no audience", key.token(rs256, with("aud", nullptr)), std::string(notVerified)},
        {"wrong nonce, bad signature", badlySigned(with("nonce", "n-2")), mismatch},
        {"no nonce", key.token(rs256, with("nonce", nullptr)), mismatch},
        {"expired 60 s ago", key.token(rs256, with("exp", nowSeconds - 60)), expired},
        {"expired 59 s ago", key.token(rs256, with("exp", nowSeconds - 59)), "(no error)"},
        {"no expiry", key.token(rs256, with("exp", nullptr)), expired},
        {"expiry as text", key.token(rs256, with("exp", "9999999999")), expired},
        {"bad signature", badlySigned(claims()), std::string(notVerified)},
        {"signature not Base64", key.token(rs256, claims()) + "@", std::string(notVerified)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check(c.jwt, jwks), c.failure);
    }
    // On success verify() hands back the decoded claims, which check() throws away.
    EXPECT_EQ(ChatGPTToken::verify(key.token(rs256, claims()), jwks, "https://signin.example", "client-1", "n-1", now), claims());
}

TEST(ChatGPTTokenTest, TriesTheKeysThatCarryTheHeadersKid) {
    const auto& key = serviceKey();
    const auto& stranger = strangerKey();
    const auto token = [&](std::optional<std::string> kid) {
        nlohmann::json header{{"alg", "RS256"}};
        if (kid) header["kid"] = *kid;
        return key.token(header, claims());
    };
    // Both variants keep the true modulus, exponent and kid and differ only in `kty`, so that
    // field alone decides their outcome.
    auto ec = key.jwk("k2");
    ec["kty"] = "EC";
    auto bare = key.jwk("k2");
    bare.erase("kty");
    struct Case {
        std::string name;
        std::optional<std::string> kid;
        std::vector<nlohmann::json> jwks;
        bool verified;
    };
    // Once a key carries the header's kid, the others are out: with "k1" only the stranger's key
    // is tried and fails, although "k2" would verify. The broken key has no `kty`, so it isn't its
    // type but its undecodable modulus that rules it out, and "k3" isn't tried in its place.
    const Case cases[] = {
        {"a kid no key carries: every key", "rotated", {stranger.jwk("k1"), key.jwk("k2")}, true},
        {"no kid: every key", std::nullopt, {stranger.jwk("k1"), key.jwk("k2")}, true},
        {"the matching key is wrong, a later one right", "k1", {stranger.jwk("k1"), key.jwk("k2")}, false},
        {"an EC key is passed over", "k2", {ec}, false},
        {"a key without kty is tried", "k2", {bare}, true},
        {"a broken key is passed over", "k2", {nlohmann::json{{"kid", "k2"}, {"n", "@@"}, {"e", "AQAB"}}, key.jwk("k3")}, false},
        {"no keys at all", "k2", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check(token(c.kid), c.jwks), c.verified ? "(no error)" : std::string(notVerified));
    }
}

TEST(ChatGPTTokenTest, BuildsThePkcs1KeyByHand) {
    const auto bytes = [](std::initializer_list<unsigned char> values) { return std::string(values.begin(), values.end()); };
    // DER integers are signed, so 0x80 with its top bit set gets a zero byte in front: 02 02 00 80
    // is four bytes, the exponent 02 03 01 00 01 five, which makes the sequence length 09.
    EXPECT_EQ(RS256::pkcs1(bytes({0x80}), bytes({0x01, 0x00, 0x01})),
              bytes({0x30, 0x09, 0x02, 0x02, 0x00, 0x80, 0x02, 0x03, 0x01, 0x00, 0x01}));
    EXPECT_EQ(RS256::pkcs1("", ""), bytes({0x30, 0x04, 0x02, 0x00, 0x02, 0x00}));
    // Leading zeros go, since DER wants the shortest form: 00 00 7f becomes 7f. A lone zero stays
    // as one byte.
    EXPECT_EQ(RS256::pkcs1(bytes({0x00, 0x00, 0x7f}), bytes({0x00})), bytes({0x30, 0x06, 0x02, 0x01, 0x7f, 0x02, 0x01, 0x00}));

    // A 2048-bit modulus with a leading zero byte is the same key, as OpenSSL writes it.
    const auto& key = serviceKey();
    // This size makes the next comparisons cover the long length form: 256 bytes plus the sign
    // byte are 257, written 82 01 01.
    ASSERT_EQ(key.modulus().size(), 256u);
    EXPECT_EQ(RS256::pkcs1(key.modulus(), key.exponent()), key.publicKeyDer());
    EXPECT_EQ(RS256::pkcs1(std::string(1, '\0') + key.modulus(), key.exponent()), key.publicKeyDer());

    // Beyond the two-byte length form there is no key, and nothing verifies.
    const std::string huge(70'000, '\x7f');
    // Two length bytes reach 65,535, and this modulus has 70,000 bytes.
    EXPECT_EQ(RS256::pkcs1(huge, key.exponent()), std::nullopt);
    EXPECT_FALSE(RS256::verify("m", "s", {{"kty", "RSA"}, {"n", Base64::encodeUrl(huge)}, {"e", "AQAB"}}));
    EXPECT_TRUE(RS256::verify("m", key.sign("m"), key.jwk("k")));
    EXPECT_FALSE(RS256::verify("m", key.sign("m"), "not a key"));
}

// The sign-in service at a loopback peer; the test queues its configuration and key set.
class ChatGPTKeysTest : public testing::Test {
protected:
    std::string failure() {
        return failureOf([&] { (void)ChatGPTAccount::keys(transport_); });
    }
    FakeModelApi api_;
    CurlHttpClient http_;
    // Declared last because its initializer uses the two members above, and members are built in
    // declaration order.
    ChatGPTTransport transport_ = ChatGPTTransport::live(http_, api_.baseUrl());
};

TEST_F(ChatGPTKeysTest, FetchesTheKeySetNamedByTheConfiguration) {
    api_.reply(FakeModelApi::Reply::json(200, {{"issuer", api_.baseUrl()}, {"jwks_uri", api_.baseUrl() + "/oauth/jwks"}}));
    // The EC entry comes back untouched: keys() doesn't sort out key types, verify() does that
    // when it tries them.
    api_.reply(FakeModelApi::Reply::json(200, {{"keys", {serviceKey().jwk("k1"), {{"kty", "EC"}}}}}));
    EXPECT_EQ(ChatGPTAccount::keys(transport_), (std::vector<nlohmann::json>{serviceKey().jwk("k1"), {{"kty", "EC"}}}));
    const auto requests = api_.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/.well-known/openid-configuration");
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].path, "/oauth/jwks");
    EXPECT_TRUE(requests[1].body.empty());

    api_.reply(FakeModelApi::Reply::json(200, {{"jwks_uri", api_.baseUrl() + "/jwks"}}));
    api_.reply(FakeModelApi::Reply::json(200, {{"keys", nlohmann::json::array()}}));
    EXPECT_TRUE(ChatGPTAccount::keys(transport_).empty());
}

TEST_F(ChatGPTKeysTest, TakesKeysOnlyFromTheSignInServiceItself) {
    const auto port = std::to_string(api_.port());
    // Each absolute address keeps the server's own port, so it is the other host or the other
    // scheme that rules it out.
    for (const std::string& uri : {"http://elsewhere.example:" + port + "/jwks", "https://127.0.0.1:" + port + "/jwks",
                                  std::string("/relative/jwks")}) {
        SCOPED_TRACE(uri);
        const auto before = api_.requestCount();
        api_.reply(FakeModelApi::Reply::json(200, {{"jwks_uri", uri}}));
        EXPECT_EQ(failure(), notVerified);
        // One more request is the configuration alone, which shows the address was refused before
        // anything was sent to it.
        EXPECT_EQ(api_.requestCount(), before + 1) << "the key set was asked for";
    }
}

TEST_F(ChatGPTKeysTest, AnUnusableReplyIsNotVerifiedAndTheTransportSpeaksForItself) {
    const auto jwks = api_.baseUrl() + "/jwks";
    // Each list holds just the replies its exchange uses up, as a leftover would answer the next
    // one's first request. The 404 carries a usable address, and one `keys` is an object instead
    // of a list, so status and shape are both judged.
    const std::vector<std::vector<FakeModelApi::Reply>> exchanges{
        {FakeModelApi::Reply::json(404, {{"jwks_uri", jwks}})},
        {FakeModelApi::Reply::text(200, "<html>")},
        {FakeModelApi::Reply::json(200, {{"jwks_uri", 5}})},
        {FakeModelApi::Reply::json(200, {{"jwks_uri", jwks}}), FakeModelApi::Reply::json(500, {{"keys", nlohmann::json::array()}})},
        {FakeModelApi::Reply::json(200, {{"jwks_uri", jwks}}), FakeModelApi::Reply::json(200, {{"keys", {{"kty", "RSA"}}}})},
        {FakeModelApi::Reply::json(200, {{"jwks_uri", jwks}}), FakeModelApi::Reply::json(200, {{"keys", {1, 2}}})},
        {FakeModelApi::Reply::json(200, {{"jwks_uri", jwks}}), FakeModelApi::Reply::json(200, nlohmann::json::array())},
    };
    for (const auto& replies : exchanges) {
        for (const auto& reply : replies) api_.reply(reply);
        EXPECT_EQ(failure(), notVerified) << replies.back().body;
    }
    const ChatGPTTransport failing{.send = [](const HttpRequest&) -> HttpResponse { throw KestruneError("The network is down."); }, .origin = api_.baseUrl()};
    EXPECT_EQ(failureOf([&] { (void)ChatGPTAccount::keys(failing); }), "The network is down.");
}

}  // namespace
}  // namespace kestrune
