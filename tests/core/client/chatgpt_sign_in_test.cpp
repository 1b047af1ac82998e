/*
 * Runs whole sign-ins through ChatGPTAccount::signIn over loopback HTTP, then checks what was
 * asked, what was stored and which sentence a failure gives. The authorize address leads to a
 * redirect, its code to a token request, the reply to the published keys that verify the identity
 * token, and the result to the store. A test sets redirect, tokenReply, tokenStatus or strays
 * before an attempt and looks at opened_, the service's requests and the keychain after it.
 * Replies must be queued in the order of the requests they answer.
 */
#include "core/client/chatgpt_account.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/client/chatgpt_oauth.h"
#include "core/client/chatgpt_session_fixture.h"
#include "platform/base64.h"
#include "platform/crypto.h"
#include "platform/http_client.h"
#include "platform/url.h"
#include "fakes/failure_sentence.h"
#include "fakes/fake_keychain_items.h"
#include "fakes/fake_model_api.h"
#include "fakes/raw_http.h"
#include "fakes/rsa_token_signer.h"

namespace kestrune {
namespace {

using Parameters = std::map<std::string, std::string>;

constexpr std::string_view hostID = "urn:uuid:0d9c1e2a-0000-4000-8000-000000000001";
// What the service grants by default. It is one scope shorter than what is asked for, so a sign-in
// must go by the reply's scopes and not by its own request.
constexpr std::string_view planScope = "openid profile email offline_access chatgpt.tokens.use.direct";
// Passed to the sign-in in place of the real clock. The number below must name the same moment,
// since token lifetimes and expected expiries are counted from it.
const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
constexpr double nowSeconds = 1'700'000'000;

// The same signer makes the identity tokens and the published key, so their signatures check out.
const RsaTokenSigner& signingKey() {
    return RsaTokenSigner::shared(0);
}

// Reads the text after the first "?", so a form body needs a "?" put in front. Of two equal names
// the later wins. Text that cannot be parsed gives an empty map, and a test's at() then throws.
Parameters parametersOf(std::string_view address) {
    Parameters parameters;
    const auto items = Url::queryItems(address.substr(address.find('?') + 1));
    if (!items) return parameters;
    for (const auto& [name, value] : *items) parameters[name] = value;
    return parameters;
}

// A loopback authorization service and a browser played by the test: `open` reads the authorize
// address, queues the service's replies for that attempt and follows the redirect back.
class ChatGPTSignInTest : public testing::Test {
protected:
    // The redirect the browser follows for an attempt: by default this attempt's state, a code
    // and the client identifier the service registered.
    std::function<Parameters(const Parameters& authorize)> redirect = [](const Parameters& authorize) {
        return Parameters{{"state", authorize.at("state")}, {"code", "code-1"}, {"client_id", "client-1"}};
    };
    // The token reply for an attempt; by default a full one with the plan scope and a good identity token.
    std::function<nlohmann::json(const Parameters& authorize)> tokenReply = [this](const Parameters& authorize) {
        // The nonce has to come from this attempt's authorize address, which is why replies are
        // made by a function and not fixed beforehand.
        return nlohmann::json{{"access_token", "access-1"}, {"refresh_token", "refresh-1"}, {"id_token", idToken(authorize.at("nonce"))},
                              {"expires_in", 7200}, {"scope", planScope}, {"token_type", "Bearer"}};
    };
    // Set together with tokenReply. Any other status also keeps the two key replies from being
    // queued.
    int tokenStatus = 200;
    // Redirects of other attempts that reach the callback before this attempt's own, each of which
    // must be turned away.
    std::vector<Parameters> strays;

    // Each claim is one the verification can compare: the issuer is the service's own origin, the
    // audience is the registered client, and the expiry lies ten minutes after the fixed time. The
    // "k1" in the header must equal the name under which the key is published.
    std::string idToken(const std::string& nonce, const std::string& audience = "client-1") const {
        return signingKey().token({{"alg", "RS256"}, {"kid", "k1"}},
                                  {{"iss", api_.baseUrl()}, {"aud", audience}, {"nonce", nonce}, {"exp", nowSeconds + 600},
                                   {"email", "ada@example.com"}, {"sub", "user-1"}});
    }

    ChatGPTSession signIn(std::string_view host = hostID) {
        const auto open = [this](const std::string& address) {
            // Recorded before anything can fail, so a refused attempt still has its address and
            // counts as one in authorize().
            opened_.push_back(address);
            const auto authorize = parametersOf(address);
            const auto back = redirect(authorize);
            // The service is asked only what this attempt will ask: the code's exchange once the
            // redirect passes, and the keys once the exchange does.
            if (back.contains("code") && !back.contains("error") && back.contains("state") && back.at("state") == authorize.at("state")) {
                const auto reply = tokenReply(authorize);
                // Queued before the redirect is followed, since the code may be exchanged as soon
                // as the callback has it.
                api_.reply(FakeModelApi::Reply::json(tokenStatus, reply));
                // A reply that names an error ends the sign-in even at 200, so no request for the
                // keys will follow.
                if (tokenStatus == 200 && !reply.contains("error")) {
                    // The configuration tells where the keys are, and the next reply is for that
                    // address.
                    api_.reply(FakeModelApi::Reply::json(200, {{"jwks_uri", api_.baseUrl() + "/jwks"}}));
                    api_.reply(FakeModelApi::Reply::json(200, {{"keys", {signingKey().jwk("k1")}}}));
                }
            }
            const auto& callback = authorize.at("redirect_uri");
            const std::string loopback = "http://127.0.0.1:";
            EXPECT_TRUE(callback.starts_with(loopback) && callback.ends_with("/auth/callback")) << callback;
            // stoi stops at the first character that is no digit: "8123/auth/callback" gives 8123.
            const auto port = static_cast<std::uint16_t>(std::stoi(callback.substr(loopback.size())));
            const auto follow = [port](const Parameters& parameters) {
                // form() takes a list of pairs, so the map is copied into one. Its names come out
                // in sorted order.
                const std::vector<std::pair<std::string, std::string>> query(parameters.begin(), parameters.end());
                return rawExchange(port, "GET /auth/callback?" + ChatGPTOAuth::form(query) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            };
            // Strays go first and must get their 404 while the attempt is still waiting.
            for (const auto& stray : strays) EXPECT_TRUE(follow(stray).starts_with("HTTP/1.1 404 Not Found\r\n"));
            // The browser sees success for any redirect with the right state, even one carrying an
            // error. Whether the sign-in works out is decided after this answer.
            EXPECT_TRUE(follow(back).starts_with("HTTP/1.1 200 OK\r\n"));
        };
        return ChatGPTAccount::signIn(host, open, transport_, store_, now);
    }
    // Runs an attempt that must fail and returns its sentence. The session is dropped, as none is
    // expected.
    std::string failure(std::string_view host = hostID) {
        return failureOf([&] { (void)signIn(host); });
    }
    // Attempts are numbered from 0 in the order they were opened, so after a second sign-in
    // authorize(1) is its address.
    Parameters authorize(std::size_t attempt = 0) const { return parametersOf(opened_.at(attempt)); }

    // The order of these members matters: the transport is built from the client and the service's
    // address, and the keychain store from the items.
    FakeModelApi api_;
    CurlHttpClient http_;
    ChatGPTTransport transport_ = ChatGPTTransport::live(http_, api_.baseUrl());
    FakeKeychainItems items_;
    ChatGPTStore keychain_ = ChatGPTStore::keychain(items_);
    int loads_ = 0;
    // Passes loads and saves on to keychain_ and counts the loads. Tests plant and read records
    // through keychain_ directly, so their own reads stay out of the count.
    ChatGPTStore store_{[this] { ++loads_; return keychain_.load(); }, [this](const ChatGPTSession& s) { keychain_.save(s); }};
    std::vector<std::string> opened_;
};

TEST_F(ChatGPTSignInTest, RegistersThisMacAndStoresTheVerifiedSignIn) {
    const auto session = signIn();
    // idToken() is called a second time here and must give the same text as in the reply. That
    // works because an RS256 signature depends only on the key and the signed text.
    const ChatGPTSession expected{
        .email = "ada@example.com",
        .subject = "user-1",
        .clientID = "client-1",
        .hostID = std::string(hostID),
        .idToken = idToken(authorize().at("nonce")),
        .accessToken = "access-1",
        .refreshToken = "refresh-1",
        .expiresAt = nowSeconds + 7200,
        .scopes = {"openid", "profile", "email", "offline_access", "chatgpt.tokens.use.direct"},
    };
    EXPECT_EQ(session, expected);
    // What is returned is also what was stored, field by field.
    EXPECT_EQ(keychain_.load(), expected);

    // A first registration: the dynamic client, named, without hints or consent.
    const auto asked = authorize();
    EXPECT_EQ(opened_.at(0).substr(0, opened_.at(0).find('?')), api_.baseUrl() + "/api/accounts/authorize");
    EXPECT_EQ(asked.at("client_id"), "dynamic_agent_client");
    EXPECT_EQ(asked.at("agent_name_hint"), "Kestrune");
    EXPECT_EQ(asked.at("ext_agent_host_id"), hostID);
    EXPECT_EQ(asked.at("code_challenge_method"), "S256");
    for (const auto* absent : {"prompt", "login_hint", "id_token_hint"}) EXPECT_FALSE(asked.contains(absent)) << absent;
    // The length of 32 random bytes as base64url.
    EXPECT_EQ(asked.at("state").size(), 43u);
    EXPECT_NE(asked.at("state"), asked.at("nonce"));

    const auto requests = api_.requests();
    // The exchange, the configuration and the keys, with nothing asked twice.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/api/accounts/oauth/token");
    const auto form = parametersOf("?" + requests[0].body);
    // The exchange uses the client the redirect named, "client-1", and no longer the dynamic one.
    // The verifier is random, so it is taken from the body itself and checked on the next line.
    EXPECT_EQ(requests[0].body, ChatGPTOAuth::codeForm("client-1", "code-1", form.at("code_verifier"), asked.at("redirect_uri")));
    // Ties the two halves of PKCE together: the verifier sent now must hash to the challenge that
    // went out in the authorize address.
    EXPECT_EQ(ChatGPTOAuth::challenge(form.at("code_verifier")), asked.at("code_challenge"));
    EXPECT_EQ(requests[1].path, "/.well-known/openid-configuration");
    EXPECT_EQ(requests[2].path, "/jwks");
}

TEST_F(ChatGPTSignInTest, SignsInAgainAsTheRegisteredClientWithItsHints) {
    auto stored = connectedSession();
    stored.accessToken.clear();  // disconnected: the hints stay
    stored.refreshToken.clear();
    keychain_.save(stored);
    // A client that is already registered needs no identifier in the redirect, so this one leaves
    // it out.
    redirect = [](const Parameters& authorize) { return Parameters{{"state", authorize.at("state")}, {"code", "c"}}; };
    EXPECT_EQ(signIn().clientID, "client-1");
    auto asked = authorize();
    EXPECT_EQ(asked.at("client_id"), "client-1");
    EXPECT_EQ(asked.at("login_hint"), "ada@example.com");
    EXPECT_EQ(asked.at("id_token_hint"), "id.token.sig");
    // The stored scopes still hold the plan scope, so consent is not asked for again.
    EXPECT_FALSE(asked.contains("prompt"));
    EXPECT_FALSE(asked.contains("agent_name_hint"));

    // Without the plan scope last time, consent is asked again; an empty hint is left out.
    stored.scopes = {"openid"};
    stored.email.clear();
    // Replaces the record that the first sign-in has just saved.
    keychain_.save(stored);
    EXPECT_EQ(signIn().clientID, "client-1");
    asked = authorize(1);
    EXPECT_EQ(asked.at("prompt"), "consent");
    EXPECT_FALSE(asked.contains("login_hint"));

    // Another registration than the stored one is refused before any token request.
    const auto before = api_.requestCount();
    redirect = [](const Parameters& authorize) {
        return Parameters{{"state", authorize.at("state")}, {"code", "c"}, {"client_id", "client-2"}};
    };
    EXPECT_EQ(failure(), "ChatGPT returned a different registration. Connect again.");
    EXPECT_EQ(api_.requestCount(), before);
}

TEST_F(ChatGPTSignInTest, JudgesTheRedirectBeforeAnythingIsExchanged) {
    using Redirect = std::function<Parameters(const Parameters&)>;
    // Adds the attempt's own state to fixed parameters. Without it the callback would turn the
    // redirect away and the sign-in would wait, never reaching the checks tested here.
    const auto withState = [](Parameters extra) {
        return Redirect([extra](const Parameters& authorize) {
            // The captured parameters are constant inside the function, so each call fills in a
            // copy.
            auto parameters = extra;
            parameters["state"] = authorize.at("state");
            return parameters;
        });
    };
    const std::string unfinished = "ChatGPT didn't finish signing in.";
    struct Case {
        std::string name;
        Redirect redirect;
        std::string failure;
    };
    // The rows with an error also carry a usable code and client, which shows that the error is
    // judged before them. Nothing is stored, so each attempt is a first registration and needs a
    // new identifier. The dynamic client's own name does not count as one.
    const Case cases[] = {
        {"refused, with a code", withState({{"error", "access_denied"}, {"code", "c"}, {"client_id", "client-1"}}),
         "ChatGPT plan use wasn't allowed. Connect again and allow Kestrune to use your ChatGPT plan."},
        {"another error", withState({{"error", "server_error"}, {"code", "c"}, {"client_id", "client-1"}}), unfinished},
        {"no code", withState({{"client_id", "client-1"}}), unfinished},
        {"an empty code", withState({{"code", ""}, {"client_id", "client-1"}}), unfinished},
        {"no client issued", withState({{"code", "c"}}), "ChatGPT didn't finish registering Kestrune."},
        {"the dynamic client", withState({{"code", "c"}, {"client_id", "dynamic_agent_client"}}),
         "ChatGPT didn't finish registering Kestrune."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        redirect = c.redirect;
        EXPECT_EQ(failure(), c.failure);
    }
    // Checked after all the cases: none of them reached the token endpoint, although some had a
    // code.
    EXPECT_EQ(api_.requestCount(), 0u);
    EXPECT_TRUE(items_.items.empty());
}

TEST_F(ChatGPTSignInTest, WaitsForItsOwnRedirectPastThoseOfOtherAttempts) {
    // A page or another local program that reaches the callback first, with no state or another
    // one, neither ends the sign-in nor is exchanged.
    strays = {{}, {{"code", "c"}, {"client_id", "client-1"}}, {{"state", "other"}, {"error", "access_denied"}}};
    EXPECT_EQ(signIn().accessToken, "access-1");
    const auto requests = api_.requests();
    // The second stray carries a code and a client that would do for an exchange, but only one
    // exchange is made.
    ASSERT_EQ(requests.size(), 3u);
    // The own redirect's code, not the stray's "c".
    EXPECT_EQ(parametersOf("?" + requests[0].body).at("code"), "code-1");
}

TEST_F(ChatGPTSignInTest, StoresNothingUntilTheIdentityTokenPasses) {
    struct Case {
        std::string name;
        int status;
        std::function<nlohmann::json(const Parameters&)> reply;
        std::string failure;
    };
    // An error named in the reply gives the same sentence at 200 and at 400, even beside an access
    // token. A 500 that names none gets the general one. The last two tokens are properly signed,
    // so only a claim can fail them: the nonce "old", or the audience "client-9" where the
    // redirect registered "client-1".
    const Case cases[] = {
        {"an error in the reply", 200, [](const Parameters&) { return nlohmann::json{{"error", "invalid_grant"}, {"access_token", "a"}}; },
         "ChatGPT sign-in expired. Connect again."},
        {"an error at 400", 400, [](const Parameters&) { return nlohmann::json{{"error", "invalid_grant"}}; },
         "ChatGPT sign-in expired. Connect again."},
        {"a refusal without an error", 500, [](const Parameters&) { return nlohmann::json{{"message", "down"}}; },
         "ChatGPT didn't finish signing in."},
        {"no identity token", 200, [](const Parameters&) { return nlohmann::json{{"access_token", "a"}, {"scope", planScope}}; },
         "ChatGPT's sign-in couldn't be verified."},
        {"another attempt's nonce", 200, [this](const Parameters&) { return nlohmann::json{{"access_token", "a"}, {"id_token", idToken("old")}}; },
         "ChatGPT's sign-in didn't match this attempt."},
        {"made out to another client", 200,
         [this](const Parameters& authorize) { return nlohmann::json{{"access_token", "a"}, {"id_token", idToken(authorize.at("nonce"), "client-9")}}; },
         "ChatGPT's sign-in couldn't be verified."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Also tells the fixture whether to queue the keys, so it must be set before the attempt.
        tokenStatus = c.status;
        tokenReply = c.reply;
        EXPECT_EQ(failure(), c.failure);
        EXPECT_TRUE(items_.items.empty());
    }
}

TEST_F(ChatGPTSignInTest, AReplyWithoutThePlanScopeIsSavedThenRefused) {
    // Has both tokens and a good identity token. The plan scope and the lifetime are left out.
    tokenReply = [this](const Parameters& authorize) {
        return nlohmann::json{{"access_token", "access-1"}, {"refresh_token", "refresh-1"}, {"id_token", idToken(authorize.at("nonce"))},
                              {"scope", "openid email"}};
    };
    EXPECT_EQ(failure(), "ChatGPT didn't allow plan usage. Connect again and allow Kestrune to use your ChatGPT plan.");
    // The record is saved before the failure is thrown. Otherwise the new registration would be
    // lost and the next attempt would have to register again.
    const auto saved = keychain_.load();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->clientID, "client-1");
    EXPECT_EQ(saved->expiresAt, nowSeconds + 3600) << "no lifetime given: an hour";
    // Both tokens are present, so it is the missing scope that decides.
    EXPECT_FALSE(saved->connected());

    // The next attempt reuses the registration and asks for consent.
    redirect = [](const Parameters& authorize) { return Parameters{{"state", authorize.at("state")}, {"code", "c"}}; };
    tokenReply = [this](const Parameters& authorize) {
        return nlohmann::json{{"access_token", "access-2"}, {"refresh_token", "refresh-2"}, {"id_token", idToken(authorize.at("nonce"))},
                              {"scope", planScope}};
    };
    EXPECT_TRUE(signIn().connected());
    // Consent is asked because the saved scopes lack the plan scope.
    EXPECT_EQ(authorize(1).at("prompt"), "consent");
    EXPECT_EQ(authorize(1).at("client_id"), "client-1");
}

TEST_F(ChatGPTSignInTest, AHostIdentifierOfAnotherFormOpensNothing) {
    // A bare UUID, a prefix with nothing after it, a prefix in capitals and empty text are each
    // refused.
    for (const std::string& host : {std::string("0d9c1e2a-0000-4000-8000-000000000001"), std::string("urn:uuid"), std::string("URN:UUID:x"), std::string()}) {
        SCOPED_TRACE(host);
        EXPECT_EQ(failure(host), "Kestrune couldn't open the ChatGPT sign-in.");
    }
    EXPECT_TRUE(opened_.empty());
    // The identifier is checked before the store is read, so a bad one costs no keychain access.
    EXPECT_EQ(loads_, 0);
    // Other URN kinds and a DID are accepted too. The second pass finds the first one's record,
    // and its redirect names the same client, so it goes through.
    for (const std::string& host : {std::string("urn:ietf:params:oauth:jwk-thumbprint:sha-256:abc"), std::string("did:key:z6Mk")}) {
        SCOPED_TRACE(host);
        // The session carries the identifier given now, not the one stored by the pass before.
        EXPECT_EQ(signIn(host).hostID, host);
    }
}

}  // namespace
}  // namespace kestrune
