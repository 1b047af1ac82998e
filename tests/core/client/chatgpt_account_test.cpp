/*
 * Runs the account calls against a fake HTTP peer on loopback: reading the model list, posting a
 * sign-in form, and handing out an access token that is renewed when close to its expiry. Tests
 * queue replies on the peer before calling, because replies are served in the order queued, and
 * afterwards read back the requests it recorded. The fixtures build on one another: the first
 * holds the peer, client and transport, and the later ones add a fixed form post or a stored
 * sign-in with a fixed clock. Failures are mostly compared by the sentence they carry, while a
 * cancellation must keep its own exception type.
 */
#include "core/client/chatgpt_account.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/client/chatgpt_oauth.h"
#include "core/client/chatgpt_session_fixture.h"
#include "fakes/failure_sentence.h"
#include "fakes/fake_keychain_items.h"
#include "fakes/fake_model_api.h"

namespace kestrune {
namespace {

using Choices = std::vector<ChatGPTModelChoice>;

class ChatGPTAccountTest : public testing::Test {
protected:
    // Declaration order matters: the transport is built from the client and the peer's address, so
    // both must be declared, and therefore constructed, before it.
    FakeModelApi api_;
    CurlHttpClient http_;
    ChatGPTTransport transport_ = ChatGPTTransport::live(http_, api_.baseUrl());  // the peer is the sign-in service too
};

TEST_F(ChatGPTAccountTest, ReadsTheModelListWithTheBearerToken) {
    // The entry marked "hide" is dropped. The last one has only an "id", which then serves as both
    // slug and shown name, and its lack of a visibility does not hide it.
    api_.reply(FakeModelApi::Reply::json(200, nlohmann::json::parse(R"({"models": [
        {"slug": "gpt-6.1-sol", "display_name": "GPT-6.1 Sol", "visibility": "list"},
        {"slug": "hidden", "visibility": "hide"}, {"id": "o9"}]})")));
    // The base address ends in a slash here, yet the path seen below is "/v1/models", so joining
    // the two must not double the slash.
    EXPECT_EQ(ChatGPTAccount::models(" tok en ", transport_, api_.baseUrl() + "/"),
              (Choices{{"gpt-6.1-sol", "GPT-6.1 Sol"}, {"o9", "o9"}}));

    const auto seen = api_.requests().at(0);
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.path, "/v1/models");
    EXPECT_EQ(seen.header("authorization"), "Bearer  tok en");  // the token as given; the fake trims the value's end
    EXPECT_TRUE(seen.body.empty());
}

TEST_F(ChatGPTAccountTest, AReplyWithoutAModelListHasNoChoicesWhateverItsStatus) {
    api_.reply(FakeModelApi::Reply::json(401, {{"error", {{"code", "token_expired"}}}}));
    api_.reply(FakeModelApi::Reply::text(200, "<html>busy</html>"));
    // A list at the top level does not count; the models have to sit under a key of an object,
    // such as "models" or "data".
    api_.reply(FakeModelApi::Reply::json(200, nlohmann::json::array({{{"slug", "a"}}})));
    // A refused call that still lists models is read like any other.
    api_.reply(FakeModelApi::Reply::json(403, {{"data", {{{"id", "d"}}}}}));
    // The first three replies are used up in queue order, so the printed index names the one that
    // failed. The call after the loop then meets the 403.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ChatGPTAccount::models("tok", transport_, api_.baseUrl()), Choices{}) << i;
    EXPECT_EQ(ChatGPTAccount::models("tok", transport_, api_.baseUrl()), (Choices{{"d", "d"}}));
}

TEST_F(ChatGPTAccountTest, SendsThroughTheGivenTransportWithItsOwnTimeOut) {
    std::vector<HttpRequest> sent;
    // Keeps a copy of each request instead of sending it, which lets the test check fields the
    // peer can't see, such as the time-out and the cancel flag.
    const ChatGPTTransport recording{.send = [&sent](const HttpRequest& request) {
        sent.push_back(request);
        return HttpResponse{200, {}, R"({"data": [{"id": "m"}]})"};
    }, .origin = api_.baseUrl()};
    auto flag = std::make_shared<std::atomic<bool>>(false);
    EXPECT_EQ(ChatGPTAccount::models("t", recording, "https://chat.example/api", flag), (Choices{{"m", "m"}}));
    ASSERT_EQ(sent.size(), 1u);
    // A path already in the base address is kept, and "/v1/models" is added after it.
    EXPECT_EQ(sent[0].url, "https://chat.example/api/v1/models");
    // The whole header list is compared, so an extra header would fail the test as well.
    EXPECT_EQ(sent[0].headers, (HttpHeaders{{"Authorization", "Bearer t"}}));
    EXPECT_EQ(sent[0].timeout, std::chrono::seconds(30));
    EXPECT_EQ(sent[0].cancel, flag);
}

TEST_F(ChatGPTAccountTest, ATokenThatWouldSplitTheHeaderIsNoToken) {
    // The explicit length 3 keeps the zero byte in the last token. Without it the string would end
    // at "a", which is an acceptable token.
    for (const std::string& token : {std::string("abc\r\nX-Evil: 1"), std::string("abc\n"), std::string("a\0b", 3)}) {
        try {
            (void)ChatGPTAccount::models(token, transport_, api_.baseUrl());
            ADD_FAILURE() << "the token was accepted";
        } catch (const KestruneError& error) {
            EXPECT_EQ(error.sentence(), "Connect ChatGPT in Settings.");
        }
    }
    // The token is checked before anything is sent, so the peer sees no request for any of the
    // three.
    EXPECT_EQ(api_.requestCount(), 0u);
}

// The model list call lets the transport's exception through with its type intact, even one that
// is not a KestruneError. The form post below differs: it replaces failures with the caller's
// sentence.
TEST_F(ChatGPTAccountTest, TransportFailuresPassUnchanged) {
    const ChatGPTTransport failing{.send = [](const HttpRequest&) -> HttpResponse { throw Cancelled(); }, .origin = api_.baseUrl()};
    EXPECT_THROW(ChatGPTAccount::models("tok", failing, api_.baseUrl()), Cancelled);
    const ChatGPTTransport broken{.send = [](const HttpRequest&) -> HttpResponse { throw std::out_of_range("elsewhere"); }, .origin = api_.baseUrl()};
    EXPECT_THROW(ChatGPTAccount::models("tok", broken, api_.baseUrl()), std::out_of_range);
}

// The first sentence is expected when a renewal fails, the second when a renewal succeeds but its
// scopes no longer include plan usage.
constexpr std::string_view signedOut = "ChatGPT signed this Mac out. Connect again in Settings.";
constexpr std::string_view planRefused =
    "ChatGPT didn't allow plan usage. Connect again and allow Kestrune to use your ChatGPT plan.";

// A cancel flag that is set once the peer has the request in hand, so that the cancellation
// lands while the reply is held.
class CancelOnArrival {
public:
    // The thread starts inside the constructor and uses the peer by reference, so the peer must
    // outlive this object.
    explicit CancelOnArrival(FakeModelApi& api)
        : thread_([this, &api] {
              // The flag stays unset if the wait gives up, so a request that never arrives is not
              // reported as a cancellation.
              if (api.waitForRequests(1)) flag_->store(true);
          }) {}
    // Destroying a thread that was not joined ends the program. Joining here also keeps the flag
    // member alive until the thread is done with it.
    ~CancelOnArrival() { thread_.join(); }
    CancelFlag flag() const { return flag_; }

private:
    // Must stay declared before the thread, which may read it as soon as it starts.
    std::shared_ptr<std::atomic<bool>> flag_ = std::make_shared<std::atomic<bool>>(false);
    std::thread thread_;
};

class ChatGPTPostTest : public ChatGPTAccountTest {
protected:
    // The form is already percent-encoded and must arrive byte for byte. Encoding it again would
    // turn %C3 into %25C3 and fail the body check below.
    nlohmann::json post(const CancelFlag& cancel = {}) {
        return ChatGPTAccount::post(api_.baseUrl() + "/api/accounts/oauth/token", "grant_type=x&a=%C3%A9", transport_,
                                    "ChatGPT didn't finish signing in.", cancel);
    }
};

TEST_F(ChatGPTPostTest, PostsTheFormAndAnswersWhatTheCallerCanReadOn) {
    api_.reply(FakeModelApi::Reply::json(200, {{"access_token", "a"}}));
    EXPECT_EQ(post(), nlohmann::json({{"access_token", "a"}}));
    const auto seen = api_.requests().at(0);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.path, "/api/accounts/oauth/token");
    EXPECT_EQ(seen.header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(seen.body, "grant_type=x&a=%C3%A9");
    EXPECT_FALSE(seen.header("authorization"));

    // Any 2xx answers its object, an empty one when the body is not an object; a refusal answers
    // its object only when that holds "error", whatever the error's value.
    struct Case { FakeModelApi::Reply reply; nlohmann::json answer; };
    const Case cases[] = {
        {FakeModelApi::Reply::text(204, ""), nlohmann::json::object()},
        {FakeModelApi::Reply::text(201, "[1, 2]"), nlohmann::json::object()},
        {FakeModelApi::Reply::text(200, "<html>"), nlohmann::json::object()},
        {FakeModelApi::Reply::json(400, {{"error", "invalid_grant"}}), {{"error", "invalid_grant"}}},
        {FakeModelApi::Reply::json(401, {{"error", nullptr}, {"x", 1}}), {{"error", nullptr}, {"x", 1}}},
    };
    for (const auto& c : cases) {
        // Each reply is queued right before its own post, so a failure message always shows the
        // reply that caused it.
        api_.reply(c.reply);
        EXPECT_EQ(post(), c.answer) << c.reply.status << " " << c.reply.body;
    }
}

TEST_F(ChatGPTPostTest, EveryOtherOutcomeIsTheCallersSentence) {
    // "error_description" alone is not enough: without an "error" member the refusal has nothing
    // the caller can read on. The 302 below fails too, being neither a 2xx nor an object with
    // "error".
    api_.reply(FakeModelApi::Reply::json(400, {{"error_description", "bad"}}));
    api_.reply(FakeModelApi::Reply::text(500, "Internal trouble"));
    api_.reply(FakeModelApi::Reply::text(302, ""));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(failureOf([&] { post(); }), "ChatGPT didn't finish signing in.") << i;

    // A refused connection, and a transport whose own words would show what was sent.
    std::string address;
    {
        // This peer lives only for the block, which leaves an address where nothing answers any
        // more.
        FakeModelApi gone;
        address = gone.baseUrl() + "/api/accounts/oauth/token";
    }
    EXPECT_EQ(failureOf([&] { ChatGPTAccount::post(address, "a=b", transport_, "Sentence.", {}); }), "Sentence.");
    // The exception's text is the request body itself. If the post passed it on, the refresh token
    // would appear in the sentence shown to the user.
    const ChatGPTTransport quoting{.send = [](const HttpRequest& request) -> HttpResponse { throw KestruneError(request.body); }, .origin = api_.baseUrl()};
    EXPECT_EQ(failureOf([&] { ChatGPTAccount::post(address, "refresh_token=secret", quoting, "Sentence.", {}); }), "Sentence.");
}

TEST_F(ChatGPTPostTest, ACancellationStaysACancellation) {
    FakeModelApi::Reply held = FakeModelApi::Reply::json(200, {{"access_token", "a"}});
    // The held reply keeps the post waiting, so the flag is set while the call is still in
    // progress.
    held.hold = true;
    api_.reply(held);
    CancelOnArrival cancel(api_);
    // The caller's sentence covers other failures, but a cancellation must not be turned into it.
    EXPECT_THROW(post(cancel.flag()), Cancelled);
}

// A service on this Mac and a sign-in service at the loopback peer, with a connected sign-in
// whose access token has an hour left.
class ReadyTokenTest : public ChatGPTAccountTest {
protected:
    ReadyTokenTest() { keychain_.save(stored()); }

    static ChatGPTSession stored() { return connectedSession(seconds(now_) + 3600); }
    static double seconds(std::chrono::system_clock::time_point at) {
        return std::chrono::duration<double>(at.time_since_epoch()).count();
    }
    // Stores the sign-in with its access token running out `left` seconds after now.
    void expiringIn(double left) {
        // A zero or negative value gives a token that has already run out. The rest of the record
        // is reset to the stored() values, undoing any earlier renewal.
        ChatGPTSession session = stored();
        session.expiresAt = seconds(now_) + left;
        keychain_.save(session);
    }
    std::string ready(ModelVendor vendor = ModelVendor::chatGPT, std::string_view service = "http://127.0.0.1:47640",
                      const CancelFlag& cancel = {}) {
        // Passes the fixed time instead of the real clock, so the expiry limits can be tested to
        // the second.
        return ChatGPTAccount::readyToken(vendor, service, transport_, store_, now_, cancel);
    }
    std::string refusal(ModelVendor vendor = ModelVendor::chatGPT, std::string_view service = "http://127.0.0.1:47640") {
        return failureOf([&] { (void)ready(vendor, service); });
    }

    static constexpr auto now_ = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    FakeKeychainItems items_;
    ChatGPTStore keychain_ = ChatGPTStore::keychain(items_);
    int loads_ = 0;
    // Counts loads made by the code under test. The tests themselves save and load through
    // keychain_, which leaves the counter alone.
    ChatGPTStore store_{[this] { ++loads_; return keychain_.load(); }, [this](const ChatGPTSession& s) { keychain_.save(s); }};
};

TEST_F(ReadyTokenTest, OtherVendorsAndRemoteServicesNeverReachTheStore) {
    // The vendor is looked at before the address: another vendor gets an empty token even for a
    // remote service, not a refusal.
    EXPECT_EQ(ready(ModelVendor::gemini, "https://kestrune.example"), "");
    EXPECT_EQ(ready(ModelVendor::openAI), "");
    EXPECT_EQ(loads_, 0);

    for (const auto service : {"https://kestrune.example", "http://127.0.0.2:47640", "not an address", ""})
        EXPECT_EQ(refusal(ModelVendor::chatGPT, service), "ChatGPT plan usage stays on this Mac.") << service;
    EXPECT_EQ(loads_, 0);

    // The host name is matched without regard to case. The token has an hour left, so it is
    // returned without a request.
    EXPECT_EQ(ready(ModelVendor::chatGPT, "http://LOCALHOST:47640"), "access-1");
    EXPECT_EQ(api_.requestCount(), 0u);
}

TEST_F(ReadyTokenTest, WithoutAConnectedSignInWithAClientNothingIsSent) {
    // Each of the three sessions lacks exactly one thing, so each requirement is tested alone.
    ChatGPTSession noClient = stored();
    noClient.clientID.clear();
    ChatGPTSession noScope = stored();
    noScope.scopes = {"openid"};
    ChatGPTSession noRefresh = stored();
    noRefresh.refreshToken.clear();
    for (const auto& session : {noClient, noScope, noRefresh}) {
        keychain_.save(session);
        EXPECT_EQ(refusal(), "Connect ChatGPT in Settings.") << testing::PrintToString(session);
    }
    // No record at all, and then a record that can't be parsed, both read as not connected instead
    // of raising an error of their own.
    items_.items.clear();
    EXPECT_EQ(refusal(), "Connect ChatGPT in Settings.");
    items_.items[{"app.kestrune.mac", "chatgpt.plan"}] = "{not json";
    EXPECT_EQ(refusal(), "Connect ChatGPT in Settings.");
    EXPECT_EQ(api_.requestCount(), 0u);
}

TEST_F(ReadyTokenTest, RefreshesOnlyWithinTwoMinutesOfTheExpiry) {
    // The limit is inclusive: with 121 seconds left the stored token is returned, with 120 it is
    // renewed first.
    expiringIn(121);
    EXPECT_EQ(ready(), "access-1");
    EXPECT_EQ(api_.requestCount(), 0u);

    expiringIn(120);
    api_.reply(FakeModelApi::Reply::json(200, {{"access_token", "access-new"}, {"refresh_token", "refresh-new"},
                                               {"id_token", "new.id.token"}, {"expires_in", 600},
                                               {"scope", "openid chatgpt.tokens.use.direct offline_access"}}));
    EXPECT_EQ(ready(), "access-new");
    const auto seen = api_.requests().at(0);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.path, "/api/accounts/oauth/token");
    EXPECT_EQ(seen.header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(seen.body, "grant_type=refresh_token&client_id=client-1&refresh_token=refresh-1&resource=" +
                             ChatGPTOAuth::encode(ChatGPTOAuth::resource()));

    // The expected record starts from the stored one, so every field the reply doesn't touch, such
    // as the client ID, must survive the renewal. The new expiry is now plus "expires_in", here
    // 600 seconds.
    ChatGPTSession renewed = stored();
    renewed.accessToken = "access-new";
    renewed.refreshToken = "refresh-new";
    renewed.idToken = "new.id.token";
    renewed.expiresAt = seconds(now_) + 600;
    renewed.scopes = {"openid", "chatgpt.tokens.use.direct", "offline_access"};
    EXPECT_EQ(keychain_.load(), renewed);

    // The renewed token is good for ten minutes: the next call sends nothing.
    EXPECT_EQ(ready(), "access-new");
    // The count is still one because 600 seconds left is well above the limit of 120.
    EXPECT_EQ(api_.requestCount(), 1u);
}

TEST_F(ReadyTokenTest, APartialReplyKeepsWhatItLeavesOut) {
    // A token that ran out 50 seconds ago is still renewed; only the refresh token is needed for
    // that.
    expiringIn(-50);
    api_.reply(FakeModelApi::Reply::json(200, {{"access_token", "access-new"}, {"expires_in", 900}}));
    EXPECT_EQ(ready(), "access-new");
    ChatGPTSession renewed = stored();
    renewed.accessToken = "access-new";
    renewed.expiresAt = seconds(now_) + 900;
    EXPECT_EQ(keychain_.load(), renewed);

    // Empty or mistyped members count as left out, and the lifetime defaults to an hour.
    expiringIn(0);
    // "900" is text and not a number, so it is ignored and the expiry becomes now plus 3600. The
    // empty refresh token and the numeric ID token leave the stored ones in place.
    api_.reply(FakeModelApi::Reply::json(200, {{"access_token", "access-3"}, {"refresh_token", ""}, {"id_token", 5},
                                               {"scope", ""}, {"expires_in", "900"}}));
    EXPECT_EQ(ready(), "access-3");
    renewed.accessToken = "access-3";
    renewed.expiresAt = seconds(now_) + 3600;
    EXPECT_EQ(keychain_.load(), renewed);
}

TEST_F(ReadyTokenTest, AFailedOrRefusedRefreshLeavesTheRecordAsItWas) {
    expiringIn(60);
    // Compares the raw stored text, so a rewrite that differs in any byte would be noticed.
    const std::string before = items_.items.at({"app.kestrune.mac", "chatgpt.plan"});
    // The first reply shows that "error" wins over a usable token, even with status 200. The last
    // four are successes without a non-empty text "access_token", which count as failures as well.
    const FakeModelApi::Reply replies[] = {
        FakeModelApi::Reply::json(200, {{"error", "invalid_grant"}, {"access_token", "access-new"}}),
        FakeModelApi::Reply::json(400, {{"error", {{"code", "refresh_token_reused"}}}}),
        FakeModelApi::Reply::json(401, {{"message", "expired"}}),
        FakeModelApi::Reply::text(500, "down"),
        FakeModelApi::Reply::json(200, {{"expires_in", 600}}),
        FakeModelApi::Reply::json(200, {{"access_token", ""}}),
        FakeModelApi::Reply::json(200, {{"access_token", 42}}),
        FakeModelApi::Reply::text(200, "access-new"),
    };
    for (const auto& reply : replies) {
        api_.reply(reply);
        EXPECT_EQ(refusal(), signedOut) << reply.status << " " << reply.body;
        EXPECT_EQ(items_.items.at({"app.kestrune.mac", "chatgpt.plan"}), before);
    }
    // One request per reply: a failed renewal is not tried again within the same call, and the
    // untouched record makes the next call try afresh.
    EXPECT_EQ(api_.requestCount(), std::size(replies));

    std::string closed;
    {
        FakeModelApi gone;
        closed = gone.baseUrl();
    }
    // The renewal goes to the transport's origin, so changing that alone makes the connection fail
    // while the service address stays valid.
    transport_.origin = closed;
    EXPECT_EQ(refusal(), signedOut);
    EXPECT_EQ(items_.items.at({"app.kestrune.mac", "chatgpt.plan"}), before);
}

TEST_F(ReadyTokenTest, ARenewalWithoutThePlanScopeIsSavedThenRefused) {
    expiringIn(10);
    api_.reply(FakeModelApi::Reply::json(200, {{"access_token", "access-new"}, {"scope", "openid email"}}));
    EXPECT_EQ(refusal(), planRefused);
    const auto saved = keychain_.load();
    // Stops the test here if nothing was saved, since the next lines dereference the result.
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->accessToken, "access-new");
    EXPECT_EQ(saved->scopes, (std::vector<std::string>{"openid", "email"}));

    // Not connected any more: the next call asks for a new connection and sends nothing.
    EXPECT_EQ(refusal(), "Connect ChatGPT in Settings.");
    // The second refusal comes from the saved scopes alone, before any renewal is attempted, so
    // the count stays at one.
    EXPECT_EQ(api_.requestCount(), 1u);
}

TEST_F(ReadyTokenTest, ARefusedSaveOrACancellationKeepsTheOldSignIn) {
    expiringIn(10);
    const std::string before = items_.items.at({"app.kestrune.mac", "chatgpt.plan"});
    // Set only after expiringIn, whose own save would otherwise be refused. The number comes back
    // in the sentence.
    items_.refusal = 28;
    api_.reply(FakeModelApi::Reply::json(200, {{"access_token", "access-new"}}));
    EXPECT_EQ(refusal(), "Couldn't save the sign-in (28).");
    EXPECT_EQ(items_.items.at({"app.kestrune.mac", "chatgpt.plan"}), before);

    // Saving works again from here, so an unchanged record below is due to the cancellation and
    // not to a refused save.
    items_.refusal = 0;
    FakeModelApi::Reply held = FakeModelApi::Reply::json(200, {{"access_token", "access-new"}});
    held.hold = true;
    api_.reply(held);
    {
        // The inner block joins the helper's thread before the record is compared.
        CancelOnArrival cancel(api_);
        EXPECT_THROW((void)ready(ModelVendor::chatGPT, "http://127.0.0.1:47640", cancel.flag()), Cancelled);
    }
    EXPECT_EQ(items_.items.at({"app.kestrune.mac", "chatgpt.plan"}), before);
}

}  // namespace
}  // namespace kestrune
