/*
 * Holds ChatGPTOAuth's helpers to exact text and values, without making a request. They cover a
 * sign-in in its order: the issuer gives the endpoints, random tokens and a challenge go into the
 * authorize address, query() reads the redirect, the forms become token request bodies, and
 * session() turns the reply, the claims and a given time into a ChatGPTSession. Whole strings are
 * compared, so moving a field in a form or address breaks a test even if its meaning is the same.
 */
#include "core/client/chatgpt_oauth.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/client/chatgpt_session_fixture.h"
#include "platform/url.h"

namespace kestrune {
namespace {

using Parameters = std::map<std::string, std::string>;

// Six scopes in the order they are asked for, with "%20" between them. The last is the one
// ChatGPTSession::connected() requires.
const std::string scopeQuery = "openid%20profile%20email%20offline_access%20resource.invoke%20chatgpt.tokens.use.direct";

TEST(ChatGPTOAuthTest, StaysLocalOnlyForTheLoopbackNamesOfThisMac) {
    struct Case { std::string_view address; bool local; };
    const Case cases[] = {
        {"http://127.0.0.1:47640", true},
        {"https://127.0.0.1/v1", true},
        {"http://LOCALHOST:9", true},
        {"ws://localhost", true},
        {"http://[::1]:47640/", true},
        {"http://127.0.0.2:47640", false},
        {"http://127.0.0.1.example.com", false},
        {"http://localhost.example.com", false},
        {"http://[::2]:1", false},
        {"http://example.com/127.0.0.1", false},
        {"http://127.0.0.1@example.com", false},
        {"file:///tmp/kestrune", false},
        {"localhost", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ChatGPTOAuth::staysLocal(c.address), c.local) << c.address;
}

TEST(ChatGPTOAuthTest, EndpointsArePathsUnderTheSignInOrigin) {
    // A variable set to empty text counts as not set: both fall back to the origin built in.
    for (const auto& unset : {std::map<std::string, std::string>{}, {{"KESTRUNE_CHATGPT_SIGNIN_URL", ""}}}) {
        const std::string issuer = ChatGPTOAuth::issuer(unset);
        const auto parts = Url::parse(issuer);
        ASSERT_TRUE(parts);
        // Equality with scheme and host also rules out a port and a trailing slash, whatever host
        // the build has.
        EXPECT_EQ(issuer, "https://" + parts->host);  // the build's origin: https, a host, no path
        EXPECT_EQ(ChatGPTOAuth::tokenEndpoint(issuer), issuer + "/api/accounts/oauth/token");
    }
    // The trailing slash is dropped. Kept, it would give "//api/accounts/authorize" once the path
    // is added.
    const auto local = ChatGPTOAuth::issuer({{"KESTRUNE_CHATGPT_SIGNIN_URL", "http://127.0.0.1:5001/"}});
    EXPECT_EQ(local, "http://127.0.0.1:5001");
    EXPECT_EQ(ChatGPTOAuth::authorizeEndpoint(local), "http://127.0.0.1:5001/api/accounts/authorize");
    EXPECT_EQ(ChatGPTOAuth::tokenEndpoint(local), "http://127.0.0.1:5001/api/accounts/oauth/token");
    EXPECT_EQ(ChatGPTOAuth::configurationEndpoint(local), "http://127.0.0.1:5001/.well-known/openid-configuration");

    const std::string resource = ChatGPTOAuth::resource();
    const auto parts = Url::parse(resource);
    ASSERT_TRUE(parts);
    EXPECT_EQ(resource, "https://" + parts->host + "/v1");
}

TEST(ChatGPTOAuthTest, MakesRedirectsTokensAndChallenges) {
    EXPECT_EQ(ChatGPTOAuth::callback(8123), "http://127.0.0.1:8123/auth/callback");
    EXPECT_EQ(ChatGPTOAuth::callback(65535), "http://127.0.0.1:65535/auth/callback");

    const std::string token = ChatGPTOAuth::randomToken(32);
    // 32 bytes are 256 bits. At 6 bits a character, 42 characters hold 252 and a 43rd the last 4,
    // with no "=" padding.
    EXPECT_EQ(token.size(), 43u);
    // The alphabet has "-" and "_" in place of "+" and "/", so a token needs no escaping in a
    // query.
    EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), std::string::npos) << token;
    EXPECT_NE(ChatGPTOAuth::randomToken(32), token);
    // 43 characters is also the shortest verifier that PKCE allows.
    EXPECT_EQ(ChatGPTOAuth::verifier().size(), 43u);
    EXPECT_EQ(ChatGPTOAuth::randomToken(0), "");

    // The challenge is the SHA-256 hash of the verifier's text, not of bytes decoded from it,
    // written as unpadded base64url.
    EXPECT_EQ(ChatGPTOAuth::challenge("abc"), "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0");
    // The example pair of the PKCE standard.
    EXPECT_EQ(ChatGPTOAuth::challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(ChatGPTOAuthTest, EncodesFormsInOrderKeepingEveryPair) {
    struct Case { std::string_view text, encoded; };
    // The two bytes of é pass as they are. A space becomes "%20" and a plus "%2B", so neither can
    // be mistaken for the other.
    const Case cases[] = {
        {"\xc3\xa9", "\xc3\xa9"},
        {"-._~AZaz09", "-._~AZaz09"},
        {"a b+c=d&e", "a%20b%2Bc%3Dd%26e"},
        {"http://127.0.0.1:1/auth/callback", "http%3A%2F%2F127.0.0.1%3A1%2Fauth%2Fcallback"},
    };
    for (const auto& c : cases) EXPECT_EQ(ChatGPTOAuth::encode(c.text), c.encoded) << c.encoded;

    // Pairs stay a list: "b" appears twice, in its places, and an empty value keeps its "=".
    EXPECT_EQ(ChatGPTOAuth::form({{"b", "1"}, {"a", ""}, {"b", "x y"}}), "b=1&a=&b=x%20y");
    EXPECT_EQ(ChatGPTOAuth::form({}), "");

    const std::string resource = ChatGPTOAuth::encode(ChatGPTOAuth::resource());
    EXPECT_EQ(ChatGPTOAuth::codeForm("app_1", "co/de", "ver", "http://127.0.0.1:1/auth/callback"),
              "grant_type=authorization_code&client_id=app_1&code=co%2Fde&code_verifier=ver"
              "&redirect_uri=http%3A%2F%2F127.0.0.1%3A1%2Fauth%2Fcallback&resource=" + resource);
    // A bare "+" in a refresh token would be read as a space by a form decoder, so "r+1/2" has to
    // go out as "r%2B1%2F2".
    EXPECT_EQ(ChatGPTOAuth::refreshForm("app_1", "r+1/2"),
              "grant_type=refresh_token&client_id=app_1&refresh_token=r%2B1%2F2&resource=" + resource);
}

TEST(ChatGPTOAuthTest, WritesTheAuthorizeQueryInItsOrder) {
    const std::string redirect = ChatGPTOAuth::callback(8123);
    const std::string common = "https://signin.example/api/accounts/authorize?client_id=";
    // The address escapes less than the forms do: ":" and "/" stay as they are in the redirect and
    // the resource, whereas codeForm() writes them as "%3A" and "%2F".
    const std::string middle = "&ext_agent_host_id=urn:uuid:abc&response_type=code&redirect_uri=http://127.0.0.1:8123/auth/callback"
                               "&scope=" + scopeQuery + "&resource=" + ChatGPTOAuth::resource() +
                               "&state=s-1&nonce=n_2&code_challenge_method=S256&code_challenge=ch";
    struct Case { std::string_view clientID, loginHint, idTokenHint; bool consent; std::string expected; std::size_t items; };
    // Ten items are common to each address. The first row adds the agent's name for 11, the second
    // two hints and the prompt for 13, the third one hint for 11. In the login hint "+" is escaped
    // but "@" is not.
    const Case cases[] = {
        // A first registration: the dynamic client names Kestrune.
        {"", "", "", false, common + "dynamic_agent_client" + middle + "&agent_name_hint=Kestrune", 11},
        {"app_1", "ada+1@example.com", "a.b.c", true,
         common + "app_1" + middle + "&login_hint=ada%2B1@example.com&id_token_hint=a.b.c&prompt=consent", 13},
        // An empty hint is left out.
        {"app_1", "", "a.b.c", false, common + "app_1" + middle + "&id_token_hint=a.b.c", 11},
    };
    for (const auto& c : cases) {
        const std::string url = ChatGPTOAuth::authorizeURL("https://signin.example", redirect, "s-1", "n_2", "ch", "urn:uuid:abc", c.clientID, c.loginHint,
                                                           c.idTokenHint, c.consent);
        EXPECT_EQ(url, c.expected);
        // Reading the address back counts the pairs as a parser sees them, so a value that broke
        // into two would show.
        const auto items = Url::queryItems(url.substr(url.find('?') + 1));
        ASSERT_TRUE(items);
        EXPECT_EQ(items->size(), c.items);
    }
}

TEST(ChatGPTOAuthTest, ReadsTheRedirectsParameters) {
    struct Case { std::string_view target; Parameters parameters; };
    // Two kinds of bad escape differ. "%zz" is malformed and empties the whole result, the state
    // included. "%FF" is well formed but its byte is not UTF-8, so that one value reads as empty
    // and the state survives.
    const Case cases[] = {
        {"/auth/callback?code=a%2Fb&state=s", {{"code", "a/b"}, {"state", "s"}}},
        {"/auth/callback", {}},
        {"/auth/callback?", {}},
        {"", {}},
        {"/auth/callback?a=1&a=2", {{"a", "2"}}},          // the later of two wins
        {"/auth/callback?flag&x=", {{"flag", ""}, {"x", ""}}},
        {"/auth/callback?x=a+b", {{"x", "a+b"}}},          // "+" is no space here
        {"/auth/callback??a=1", {{"?a", "1"}}},            // everything after the first "?"
        {"?code=x", {}},                                   // a "?" with nothing before it splits nothing
        {"/auth/callback?x=a b", {}},                      // not an address's text
        {"/auth/callback?x=%zz&state=s", {}},
        {"/auth/callback?x=%FF&state=s", {{"x", ""}, {"state", "s"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(ChatGPTOAuth::query(c.target), c.parameters) << c.target;
}

TEST(ChatGPTOAuthTest, BuildsASessionFromATokenReply) {
    // The time is passed in, so the expiry is exact: 1'700'000'000 plus 7200 seconds is
    // 1'700'007'200.
    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    const auto reply = nlohmann::json::parse(R"({"id_token": "i.d.t", "access_token": "acc", "refresh_token": "ref",
        "expires_in": 7200, "scope": " openid  chatgpt.tokens.use.direct ", "token_type": "Bearer"})");
    const auto claims = nlohmann::json::parse(R"({"email": "ada@example.com", "sub": "user-1", "nonce": "n"})");
    const ChatGPTSession expected{
        .email = "ada@example.com",
        .subject = "user-1",
        .clientID = "app_1",
        .hostID = "urn:uuid:abc",
        .idToken = "i.d.t",
        .accessToken = "acc",
        .refreshToken = "ref",
        .expiresAt = 1'700'007'200,
        .scopes = {"openid", "chatgpt.tokens.use.direct"},
    };
    // The spaces around and between the scopes leave no empty entries.
    EXPECT_EQ(ChatGPTOAuth::session(reply, claims, "app_1", "urn:uuid:abc", now), expected);

    // Mistyped members read as absent: empty texts, no scopes, the usual hour.
    const auto mistyped = nlohmann::json::parse(R"({"id_token": 1, "access_token": null, "refresh_token": ["r"],
        "expires_in": "7200", "scope": ["openid"]})");
    // The remaining members keep their defaults, which is what a mistyped reply must produce.
    ChatGPTSession bare;
    bare.clientID = "app_1";
    bare.hostID = "urn:uuid:abc";
    bare.expiresAt = 1'700'003'600;
    EXPECT_EQ(ChatGPTOAuth::session(mistyped, nlohmann::json::parse(R"({"email": 7})"), "app_1", "urn:uuid:abc", now), bare);
    // Null in place of both objects is no failure either and gives the same session.
    EXPECT_EQ(ChatGPTOAuth::session(nlohmann::json(), nlohmann::json(), "app_1", "urn:uuid:abc", now), bare);
    // A fractional lifetime is kept, not rounded.
    EXPECT_EQ(ChatGPTOAuth::session({{"expires_in", 1.5}}, {}, "", "", now).expiresAt, 1'700'000'001.5);
}

}  // namespace
}  // namespace kestrune
