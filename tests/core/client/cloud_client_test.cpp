#include "core/client/cloud_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "fakes/failure_sentence.h"
#include "fakes/fake_model_api.h"
#include "fakes/fake_user_defaults.h"
#include "platform/loopback_listener.h"

namespace kestrune {
namespace {

using nlohmann::json;

// The two accounts differ in both fields. Tests answer with one while the client holds the other,
// so a standing that was wrongly kept or wrongly replaced shows up.
const json ada = {{"email", "ada@example.com"}, {"engine", "Gemini 3.5 Flash"}};
const json grace = {{"email", "grace@example.com"}, {"engine", "Claude Sonnet 5"}};
const std::string taskId = "5F0C2A4E-8A1B-4C53-9D0E-2B7A3C1D9E6F";
// Which sentence appears tells where a call ended: this one when no usable exchange took place,
// including refused addresses, malformed task ids and timeouts; the next when there is no usable
// token; the last when a reply came but could not be used.
const std::string unreachable = "Kestrune can't reach your account.";
const std::string signedOut = "Sign in to Kestrune.";
const std::string unfinished = "Kestrune couldn't finish that.";

// Open, join and sign-in share this reply shape; both members are needed for the client to store
// anything.
FakeModelApi::Reply authReply(const std::string& token, const json& account) {
    return FakeModelApi::Reply::json(200, {{"token", token}, {"account", account}});
}
// Carries neither a text nor a failure, so start and resume have to accept a round without them.
FakeModelApi::Reply roundReply(const json& calls, const json& account) {
    return FakeModelApi::Reply::json(200, {{"id", taskId}, {"calls", calls}, {"account", account}});
}
AccountStanding standingOf(const json& account) {
    return account.get<AccountStanding>();
}

// A client of a loopback stand-in for the service, which records what the client sends.
class CloudClientTest : public testing::Test {
protected:
    // Signs the client in through the stand-in, as a service would answer a sign-in.
    void signInAs(const std::string& token, const json& account) {
        // Uses up one reply and leaves one request in the record. Tests that call this therefore
        // find the sign-in at index 0 and count from 1.
        api_.reply(authReply(token, account));
        client_.signIn("someone@example.com", "pw");
    }
    FakeModelApi::Request lastRequest() const {
        const auto requests = api_.requests();
        // With nothing recorded this gives a blank request, so a comparison fails plainly instead
        // of reading past an empty list.
        return requests.empty() ? FakeModelApi::Request{} : requests.back();
    }

    // client_ is initialised from the three members above it, so it has to stay last: members are
    // built in the order they are declared.
    FakeModelApi api_;
    CurlHttpClient http_;
    FakeUserDefaults defaults_;
    CloudClient client_{http_, defaults_, api_.baseUrl(), ""};
};

TEST_F(CloudClientTest, ChoosesTheFirstUsableServiceAddress) {
    struct Case { const char* label; std::optional<std::string> argument; std::optional<json> stored; std::string bundled, chosen; };
    const Case cases[] = {
        {"nothing", std::nullopt, std::nullopt, "", "http://127.0.0.1:47640"},
        {"argument first", "https://arg:1", json("https://default:2"), "https://bundle:3", "https://arg:1"},
        {"user default next", std::nullopt, json("https://default:2/base"), "https://bundle:3", "https://default:2/base"},
        {"build setting next", std::nullopt, std::nullopt, "https://bundle.example", "https://bundle.example"},
        {"empty texts fall through", "", json(""), "", "http://127.0.0.1:47640"},
        {"non-URLs fall through", "service", json("127.0.0.1:47640"), "http://", "http://127.0.0.1:47640"},
        {"a bad argument falls through", "not a url", json("https://default:2"), "", "https://default:2"},
        {"a user default of another type", std::nullopt, json({{"url", "https://default:2"}}), "https://bundle:3", "https://bundle:3"},
        {"a number", std::nullopt, json(47640), "", "http://127.0.0.1:47640"},
        // The token would cross the network in the clear: plain http is for this computer only.
        {"plain http to another host", "http://kestrune.example.com", json("http://10.0.0.5:47640"), "HTTP://bundle.example",
         "http://127.0.0.1:47640"},
        {"plain http to an address that is no loopback one", "http://0.0.0.0:47640", std::nullopt, "https://bundle.example",
         "https://bundle.example"},
        {"plain http on this computer", std::nullopt, json("http://LocalHost:9000/api"), "https://bundle.example",
         "http://LocalHost:9000/api"},
        {"another loopback address", "http://127.8.9.10:47640", std::nullopt, "", "http://127.8.9.10:47640"},
        {"the IPv6 loopback address", std::nullopt, std::nullopt, "http://[::1]:47640", "http://[::1]:47640"},
        {"neither http nor https", "ftp://127.0.0.1", json("file:///tmp/kestrune"), "", "http://127.0.0.1:47640"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // New defaults for each row, so a stored address can't carry over into a row that expects
        // none.
        FakeUserDefaults defaults;
        if (c.stored) defaults.values["serviceURL"] = *c.stored;
        EXPECT_EQ(CloudClient(http_, defaults, c.argument, c.bundled).baseURL(), c.chosen);
    }
}

TEST_F(CloudClientTest, ABaseWithAPathStillReachesTheServicePaths) {
    // Only scheme, host and port of the base survive: "/kestrune/api/?x=1" is dropped and the
    // request goes to "/v1/open", not to "/kestrune/api/v1/open".
    CloudClient client(http_, defaults_, api_.baseUrl() + "/kestrune/api/?x=1", "");
    api_.reply(authReply("t1", ada));
    client.open();
    EXPECT_EQ(lastRequest().path, "/v1/open");

    // Replacing the address keeps the token; the next request goes to the new one.
    FakeModelApi other;
    client.setBaseURL(other.baseUrl() + "/elsewhere");
    other.reply(FakeModelApi::Reply::json(200, {{"account", ada}}));
    client.refresh();
    ASSERT_EQ(other.requestCount(), 1u);
    EXPECT_EQ(other.requests()[0].path, "/v1/account");
    EXPECT_EQ(other.requests()[0].header("authorization"), "Bearer t1");
}

TEST_F(CloudClientTest, SendsTheAccountCallsAndKeepsWhatTheyAnswer) {
    EXPECT_FALSE(client_.token());
    EXPECT_FALSE(client_.standing());

    api_.reply(authReply("local-token", ada));
    EXPECT_EQ(client_.open(), standingOf(ada));
    EXPECT_EQ(client_.token(), "local-token");
    EXPECT_EQ(client_.standing(), standingOf(ada));

    // Join and sign-in send the texts exactly as given, and never the token they replace.
    api_.reply(authReply("joined-token", grace));
    EXPECT_EQ(client_.join(" Grace@Example.COM ", "pass word\t"), standingOf(grace));
    api_.reply(authReply("signed-in-token", ada));
    EXPECT_EQ(client_.signIn("ada@example.com", "é \"quoted\""), standingOf(ada));
    EXPECT_EQ(client_.token(), "signed-in-token");

    // An account reply carries no token, so only the standing may change; the token from the
    // sign-in must still be there for the sign-out that follows.
    api_.reply(FakeModelApi::Reply::json(200, {{"account", grace}}));
    EXPECT_EQ(client_.refresh(), standingOf(grace));
    EXPECT_EQ(client_.standing(), standingOf(grace));
    EXPECT_EQ(client_.token(), "signed-in-token");

    // Sign-out needs no account in its reply. Token and standing are dropped once the service has
    // answered.
    api_.reply(FakeModelApi::Reply::json(200, {{"ok", true}}));
    client_.signOut();
    EXPECT_FALSE(client_.token());
    EXPECT_FALSE(client_.standing());

    const auto sent = api_.requests();
    ASSERT_EQ(sent.size(), 5u);
    struct Expected { const char* method; const char* path; json body; std::optional<std::string> bearer; };
    // One row for each call above, in the same order. The first three carry no bearer although the
    // client already held a token when it joined and signed in; a null body marks the request that
    // has none.
    const Expected expected[] = {
        {"POST", "/v1/open", json::object(), std::nullopt},
        {"POST", "/v1/join", {{"email", " Grace@Example.COM "}, {"password", "pass word\t"}}, std::nullopt},
        {"POST", "/v1/session", {{"email", "ada@example.com"}, {"password", "é \"quoted\""}}, std::nullopt},
        {"GET", "/v1/account", nullptr, "Bearer signed-in-token"},
        {"POST", "/v1/session/end", json::object(), "Bearer signed-in-token"},
    };
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(sent[i].path);
        EXPECT_EQ(sent[i].method, expected[i].method);
        EXPECT_EQ(sent[i].path, expected[i].path);
        EXPECT_EQ(sent[i].json, expected[i].body);
        // A body consisting of the text "null" would parse to the same value as no body, so the
        // raw bytes are compared as well.
        if (expected[i].body.is_null()) {
            EXPECT_EQ(sent[i].body, "");
        }
        // Both sides are optional, so nullopt here demands that the header is absent, not merely
        // empty.
        EXPECT_EQ(sent[i].header("authorization"), expected[i].bearer);
        // The service's type on every request, a GET without a body included.
        EXPECT_EQ(sent[i].header("content-type"), "application/json");
    }
}

TEST_F(CloudClientTest, RefusedAndUnreadableRepliesBecomeOneSentenceAndChangeNothing) {
    // The target of both redirects. It gets no reply queued, as its only use is to show that no
    // request arrives.
    FakeModelApi elsewhere;
    // By the HTTP standard a 307 or 308 is repeated with the same method and body, so following
    // one would hand the password or the token to another address.
    FakeModelApi::Reply redirect = FakeModelApi::Reply::json(307, {{"note", "moved"}});
    redirect.headers = {{"Location", elsewhere.baseUrl() + "/v1/session"}};
    FakeModelApi::Reply permanent = FakeModelApi::Reply::json(308, {{"error", "Moved for good."}});
    permanent.headers = {{"Location", elsewhere.baseUrl() + "/v1/account"}};
    // Labelled as JSON, so what fails is the missing body and not the content type.
    FakeModelApi::Reply empty = FakeModelApi::Reply::text(204, "");
    empty.contentType = "application/json";

    enum class Call { signIn, refresh };
    struct Case { const char* label; Call call; FakeModelApi::Reply reply; std::string sentence; };
    // Outside success, a text under "error" is passed on as it stands, even when empty. A missing
    // or non-text "error", or a body that is no object, gives the general sentence. This holds for
    // redirects too: the 307 has only "note" and ends in the general sentence, while the 308 shows
    // its own. A success status doesn't help a reply whose expected members are missing or of the
    // wrong type.
    const Case cases[] = {
        {"401 with a text", Call::signIn, FakeModelApi::Reply::json(401, {{"error", "Wrong email or password."}}), "Wrong email or password."},
        {"401 with an empty text", Call::refresh, FakeModelApi::Reply::json(401, {{"error", ""}}), ""},
        {"500 HTML page", Call::refresh, FakeModelApi::Reply::text(500, "<html><body>Bad gateway</body></html>"), unfinished},
        {"400 error not a text", Call::signIn, FakeModelApi::Reply::json(400, {{"error", 5}}), unfinished},
        {"400 without an error", Call::signIn, FakeModelApi::Reply::json(400, {{"message", "no"}}), unfinished},
        {"400 array", Call::signIn, FakeModelApi::Reply::json(400, json::array({"error"})), unfinished},
        {"200 sign-in without a token", Call::signIn, FakeModelApi::Reply::json(200, {{"account", grace}}), unfinished},
        {"200 account of another type", Call::refresh, FakeModelApi::Reply::json(200, {{"account", "grace"}}), unfinished},
        {"200 not JSON", Call::refresh, FakeModelApi::Reply::text(200, "ok"), unfinished},
        {"204 empty", Call::refresh, empty, unfinished},
        {"307 elsewhere", Call::signIn, redirect, unfinished},
        {"308 elsewhere", Call::refresh, permanent, "Moved for good."},
    };
    // Gives the client something to lose, so that each row can prove both values stayed.
    signInAs("kept-token", ada);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        api_.reply(c.reply);
        EXPECT_EQ(failureOf([&] {
                      if (c.call == Call::signIn) client_.signIn("grace@example.com", "secret");
                      else client_.refresh();
                  }),
                  c.sentence);
        // The row with an account but no token matters most here: storing the account before
        // looking for the token would leave Grace's standing beside Ada's session.
        EXPECT_EQ(client_.token(), "kept-token");
        EXPECT_EQ(client_.standing(), standingOf(ada));
    }
    // A redirect is a reply like any other: neither the password nor the token went on.
    EXPECT_EQ(elsewhere.requestCount(), 0u);
}

TEST_F(CloudClientTest, CallsThatNeedATokenSendNothingWithoutAUsableOne) {
    const auto context = HostContext::make("com.apple.TextEdit", "TextEdit");
    // Runs the four calls in turn and collects their sentences, so one comparison covers them all
    // each time the token changes.
    const auto needsToken = [&] {
        return std::vector<std::string>{
            failureOf([&] { client_.refresh(); }),
            failureOf([&] { client_.start("p", context, "n", "", "", "", false, false, ""); }),
            failureOf([&] { client_.resume(taskId, {}, std::nullopt); }),
            failureOf([&] { client_.finish(taskId); }),
        };
    };
    const std::vector<std::string> refusals(4, signedOut);
    EXPECT_EQ(needsToken(), refusals);
    // Signing out without a token is only forgetting.
    client_.signOut();
    EXPECT_FALSE(client_.token());

    // Tokens that could add a header line count as none; an empty one too, also for signing out.
    for (const std::string& token : {std::string(""), std::string("abc\r\nX-Evil: 1"), std::string("abc\n"), std::string("a\0b", 3)}) {
        client_.setToken(token);
        EXPECT_EQ(needsToken(), refusals);
        // Unlike signing out with no token at all, which succeeds quietly, this is refused, and
        // the unusable token stays in place.
        EXPECT_EQ(failureOf([&] { client_.signOut(); }), signedOut);
        EXPECT_EQ(client_.token(), token);
    }
    // No reply was ever queued, and none was needed: the refusals happen before a connection is
    // made.
    EXPECT_EQ(api_.requestCount(), 0u);
}

TEST_F(CloudClientTest, StartSendsTheOptionalKeysOnlyWhenFilled) {
    signInAs("t", ada);
    auto context = HostContext::make("com.apple.TextEdit", "TextEdit");
    context.windowTitle = "Letter";
    api_.reply(roundReply(json::array({{{"name", "inspect_app"}, {"arguments", json::object()}}}), grace));
    // The empty model, vendor and ChatGPT token must leave no keys behind in the body; the next
    // call fills model and vendor to show the opposite.
    const auto reply = client_.start(" Make it bold\n", context, "Learned: bold", "PAGE\nTitle", "", "", true, false, "");
    EXPECT_EQ(reply.id, taskId);
    ASSERT_EQ(reply.calls.size(), 1u);
    EXPECT_EQ(reply.calls[0].name, "inspect_app");
    EXPECT_EQ(client_.standing(), standingOf(grace));  // each round replaces the account

    api_.reply(roundReply(json::array(), ada));
    client_.start("p", context, "", "", "gemini-3.5-flash", "Gemini", false, true, "");
    EXPECT_EQ(client_.standing(), standingOf(ada));

    const auto sent = api_.requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].method, "POST");
    EXPECT_EQ(sent[1].path, "/v1/tasks");
    EXPECT_EQ(sent[1].header("authorization"), "Bearer t");
    // The whole object is compared, so an extra key fails as surely as a missing one. The spaces
    // and line break around the prompt have to arrive unchanged.
    EXPECT_EQ(sent[1].json, json({{"prompt", " Make it bold\n"},
                                  {"note", "Learned: bold"},
                                  {"page", "PAGE\nTitle"},
                                  {"context", context.contextObject()},
                                  {"strong", true},
                                  {"localOnly", false}}));
    // An empty note and page are still sent as empty texts, unlike an empty model or vendor, whose
    // key is left out.
    EXPECT_EQ(sent[2].json, json({{"prompt", "p"},
                                  {"note", ""},
                                  {"page", ""},
                                  {"context", context.contextObject()},
                                  {"strong", false},
                                  {"localOnly", true},
                                  {"model", "gemini-3.5-flash"},
                                  {"vendor", "Gemini"}}));
}

TEST_F(CloudClientTest, AChatGPTTokenTravelsOnlyToAServiceOnThisMac) {
    const auto context = HostContext::make("com.apple.finder", "Finder");
    const std::string port = std::to_string(api_.port());
    // The host name is compared without regard to case, so the upper-case spelling counts as this
    // computer too.
    for (const std::string& base : {"http://127.0.0.1:" + port, "http://LOCALHOST:" + port}) {
        SCOPED_TRACE(base);
        CloudClient client(http_, defaults_, base, "");
        client.setToken("t");
        api_.reply(roundReply(json::array(), ada));
        client.start("p", context, "", "", "", "chatgpt", false, false, "chatgpt-access");
        EXPECT_EQ(lastRequest().json["chatgptToken"], "chatgpt-access");
    }

    // The IPv6 loopback passes the check too; the stand-in listens on IPv4 only, so the call then
    // fails to connect rather than being refused.
    CloudClient sixClient(http_, defaults_, "http://[::1]:" + port, "");
    sixClient.setToken("t");
    EXPECT_EQ(failureOf([&] { sixClient.start("p", context, "", "", "", "", false, false, "chatgpt-access"); }), unreachable);

    // Taken here because the two accepted calls above are already in the record; the refused ones
    // must not add to it.
    const std::size_t before = api_.requestCount();
    for (const std::string& base : {"http://127.0.0.2:" + port, std::string("https://service.example"), std::string("file:///tmp/kestrune")}) {
        SCOPED_TRACE(base);
        // Set after construction, which would pass over an address without a host.
        CloudClient client(http_, defaults_, std::nullopt, "");
        client.setBaseURL(base);
        client.setToken("t");
        EXPECT_EQ(failureOf([&] { client.start("p", context, "", "", "", "", false, false, "chatgpt-access"); }),
                  "ChatGPT plan usage stays on this Mac.");
        EXPECT_FALSE(client.standing());
    }
    EXPECT_EQ(api_.requestCount(), before);

    // Without a ChatGPT token the address is not judged: a remote service is simply called.
    CloudClient remote(http_, defaults_, "http://127.0.0.2:" + port, "");
    remote.setToken("t");
    // The sentence is that of a failed connection, which shows the call got past the address rule
    // and was actually tried.
    EXPECT_EQ(failureOf([&] { remote.start("p", context, "", "", "", "", false, false, ""); }), unreachable);
}

TEST_F(CloudClientTest, ResumeSendsTheResultsInOrderAndTheContextOnlyWhenGiven) {
    signInAs("t", ada);
    HostContext context = HostContext::make("com.apple.Pages", "Pages");
    // Zero and the empty title below are values, not absences: both have to appear in the context
    // sent further down.
    context.glyphCount = 0;
    context.windowTitle = "";
    // Set only so the test can show that it stays behind; neither the expected context nor the raw
    // body contains it.
    context.documentText = "Dear Grace, the secret plan";
    context.finderPaths = {"/Users/ada/a.pages"};

    api_.reply(roundReply(json::array(), grace));
    // Even with nothing to report the body has a "results" array, and without a context it has no
    // "context" key at all.
    client_.resume(taskId, {}, std::nullopt);
    EXPECT_EQ(client_.standing(), standingOf(grace));
    api_.reply(roundReply(json::array(), ada));
    // The two results differ in their image: nullopt leaves the key out, while an empty text is
    // sent as "image": "".
    client_.resume(taskId, {{"read_file", "status: ok", std::nullopt}, {"screenshot", "status: ok\noutput: page", ""}}, context);
    EXPECT_EQ(client_.standing(), standingOf(ada));

    const auto sent = api_.requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].path, "/v1/tasks/" + taskId);
    EXPECT_EQ(sent[1].json, json({{"results", json::array()}}));
    EXPECT_EQ(sent[2].json, json({{"results",
                                   {{{"name", "read_file"}, {"result", "status: ok"}},
                                    {{"name", "screenshot"}, {"result", "status: ok\noutput: page"}, {"image", ""}}}},
                                  {"context",
                                   {{"bundleID", "com.apple.Pages"},
                                    {"appName", "Pages"},
                                    {"kind", "writing"},
                                    {"windowTitle", ""},
                                    {"finderPaths", {"/Users/ada/a.pages"}},
                                    {"selectedGlyphs", json::array()},
                                    {"glyphCount", 0},
                                    {"bridgeAvailable", false}}}}));
    EXPECT_EQ(sent[2].body.find("secret"), std::string::npos);
}

TEST_F(CloudClientTest, TaskIdsOutsideTheServiceFormNeverReachAPath) {
    signInAs("t", ada);
    // Each id would change the meaning of the address if pasted into it. With the second,
    // "/v1/tasks/x/../../session/end" resolves to "/v1/session/end", which would sign the user
    // out. The others start a query or a fragment, hide a slash behind an escape, break the
    // request line or leave the segment empty.
    for (const std::string& id : {std::string(""), std::string("x/../../session/end"), std::string(".."), std::string("a b"),
                                  std::string("a?b=1"), std::string("a#b"), std::string("a%2Fb"), std::string("caf\xc3\xa9"),
                                  std::string("a\r\nb")}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(failureOf([&] { client_.resume(id, {}, std::nullopt); }), unreachable);
        EXPECT_EQ(failureOf([&] { client_.finish(id); }), unreachable);
    }
    // The single request is the sign-in.
    EXPECT_EQ(api_.requestCount(), 1u);

    api_.reply(roundReply(json::array(), ada));
    // Letters, digits, underscore and hyphen pass, so ids need not look like the one used
    // elsewhere in these tests.
    client_.resume("task_01-b", {}, std::nullopt);
    EXPECT_EQ(lastRequest().path, "/v1/tasks/task_01-b");
}

TEST_F(CloudClientTest, FinishNeedsAnAccountInItsReplyButKeepsNone) {
    signInAs("t", ada);
    // Answers with the other account on purpose: Grace's standing is required for the reply to
    // count, yet Ada's must remain.
    api_.reply(FakeModelApi::Reply::json(200, {{"account", grace}}));
    client_.finish(taskId);
    const auto finished = lastRequest();
    EXPECT_EQ(finished.method, "POST");
    EXPECT_EQ(finished.path, "/v1/tasks/" + taskId + "/finish");
    EXPECT_EQ(finished.json, json::object());
    EXPECT_EQ(finished.header("authorization"), "Bearer t");
    EXPECT_EQ(client_.standing(), standingOf(ada));

    // Enough for a sign-out, but not here: without an account the call fails in spite of its 200
    // status.
    api_.reply(FakeModelApi::Reply::json(200, {{"ok", true}}));
    EXPECT_EQ(failureOf([&] { client_.finish(taskId); }), unfinished);
    api_.reply(FakeModelApi::Reply::json(404, {{"error", "That task is over."}}));
    EXPECT_EQ(failureOf([&] { client_.finish(taskId); }), "That task is over.");
}

TEST_F(CloudClientTest, UpdateCheckSendsTheIdentityInItsQueryAndNoToken) {
    const json notice = {{"status", "recommended"}, {"version", "1.3"}, {"buildNumber", 50}, {"notes", "New."},
                         {"url", "https://example.com/K.dmg"}, {"required", false}, {"channel", "beta"}};
    api_.reply(FakeModelApi::Reply::json(200, notice));
    // The third argument, "abc", doesn't appear in the query checked below, and the channel given
    // as "Beta" goes out in lower case.
    EXPECT_EQ(client_.updateNotice(ReleaseIdentity("1.2 b", 42, "abc", "Beta", "")), notice.get<UpdateNotice>());

    // Signed in, it still goes without the token.
    signInAs("t", ada);
    api_.reply(FakeModelApi::Reply::json(200, notice));
    // Chosen for characters that mean something in a query. Left bare, "&" would start a new
    // parameter, "#" would cut the rest off and "+" could be read as a space; they must go out as
    // %26, %23 and %2B. The negative build number keeps its sign.
    client_.updateNotice(ReleaseIdentity("1.0+rc&x=#1", -3, "", "stable", ""));

    const auto sent = api_.requests();
    // The sign-in sits between the two checks, so those are at index 0 and 2.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].method, "GET");
    EXPECT_EQ(sent[0].path, "/v1/update?version=1.2%20b&build=42&channel=beta");
    EXPECT_EQ(sent[0].body, "");
    EXPECT_EQ(sent[0].header("content-type"), "application/json");
    EXPECT_EQ(sent[2].path, "/v1/update?version=1.0%2Brc%26x%3D%231&build=-3&channel=stable");
    EXPECT_FALSE(sent[0].header("authorization"));
    EXPECT_FALSE(sent[2].header("authorization"));

    // All seven keys are required.
    json partial = notice;
    // One missing key stands for the seven. The reply is otherwise the one accepted above, so its
    // absence is the sole cause of the failure.
    partial.erase("channel");
    api_.reply(FakeModelApi::Reply::json(200, partial));
    EXPECT_EQ(failureOf([&] { client_.updateNotice(ReleaseIdentity::current()); }), unfinished);
}

TEST_F(CloudClientTest, AnUnreachableServiceLeavesTheSignInAsItWas) {
    signInAs("kept", ada);
    std::string closed;
    {
        // Takes a port and gives it up at the end of the block, which leaves a well-formed address
        // where nothing is listening.
        FakeModelApi gone;
        closed = gone.baseUrl();
    }
    client_.setBaseURL(closed);
    // Sign-out forgets the session only after the service has answered. When it can't be reached
    // the token stays, so the session isn't lost here while still open there.
    EXPECT_EQ(failureOf([&] { client_.signOut(); }), unreachable);
    EXPECT_EQ(failureOf([&] { client_.refresh(); }), unreachable);
    EXPECT_EQ(client_.token(), "kept");
    EXPECT_EQ(client_.standing(), standingOf(ada));

    // An address that forms no URL with the path fails the same way, before anything is sent.
    client_.setBaseURL("not an address");
    EXPECT_EQ(failureOf([&] { client_.refresh(); }), unreachable);
    client_.setBaseURL("ftp://127.0.0.1:" + std::to_string(api_.port()));
    EXPECT_EQ(failureOf([&] { client_.refresh(); }), unreachable);
    EXPECT_EQ(api_.requestCount(), 1u);
}

TEST_F(CloudClientTest, SendsNothingInTheClearBeyondThisComputer) {
    signInAs("secret-token", ada);
    // 0.0.0.0 reaches the stand-in on this computer, as any other host would reach its service,
    // without being a loopback name the client may trust with plain http.
    const std::string port = std::to_string(api_.port());
    client_.setBaseURL("http://0.0.0.0:" + port);
    EXPECT_EQ(failureOf([&] { client_.refresh(); }), unreachable);
    // The update check carries no token, yet it is held to the same rule about plain http.
    EXPECT_EQ(failureOf([&] { client_.updateNotice(ReleaseIdentity::current()); }), unreachable);
    EXPECT_EQ(api_.requestCount(), 1u) << "only the sign-in reached the service";
    EXPECT_EQ(client_.token(), "secret-token");

    // Chosen at construction, such an address is passed over for the next source.
    CloudClient chosen(http_, defaults_, "http://0.0.0.0:" + port, "");
    EXPECT_EQ(chosen.baseURL(), CloudClient::defaultURL);
    // Another name of the loopback network is this computer's own.
    client_.setBaseURL("http://localhost:" + port);
    api_.reply(FakeModelApi::Reply::json(200, {{"account", grace}}));
    // Same port, same token and a loopback name: the refusals above came from the host, and they
    // left the client fit for use.
    EXPECT_EQ(client_.refresh(), standingOf(grace));
}

TEST_F(CloudClientTest, CancellingStopsARequestWhileTheServiceHoldsItsReply) {
    signInAs("t", ada);
    FakeModelApi::Reply held = FakeModelApi::Reply::json(200, {{"account", grace}});
    held.hold = true;
    api_.reply(held);
    auto flag = std::make_shared<std::atomic<bool>>(false);
    std::thread canceller([&] {
        // The sign-in was the first request, so waiting for two means the refresh has arrived.
        // Setting the flag any earlier could stop the call before it was sent, which is the other
        // case tested below.
        if (api_.waitForRequests(2)) flag->store(true);
    });
    // Cancelling has its own exception type and isn't reported as one of the failure sentences.
    EXPECT_THROW(client_.refresh(flag), Cancelled);
    canceller.join();
    EXPECT_EQ(client_.standing(), standingOf(ada));
    // A flag already set sends nothing.
    EXPECT_THROW(client_.updateNotice(ReleaseIdentity::current(), flag), Cancelled);
    EXPECT_EQ(api_.requestCount(), 2u);
}

TEST_F(CloudClientTest, AStalledRoundFailsAfterTheStallLimit) {
    // Only the stall limit is named; the others keep their defaults. One second keeps the test
    // short.
    CloudClient client(http_, defaults_, api_.baseUrl(), "", {.stall = std::chrono::seconds(1)});
    client.setToken("t");
    FakeModelApi::Reply held = roundReply(json::array(), ada);
    // No byte of the reply ever comes, which is what the stall limit measures.
    held.hold = true;
    api_.reply(held);
    EXPECT_EQ(failureOf([&] { client.start("p", HostContext::make("com.apple.finder", "Finder"), "", "", "", "", false, false, ""); }),
              unreachable);
    EXPECT_FALSE(client.standing());
}

// The reply with its body cut into `pieces` parts sent a tenth of a second apart: it never stalls,
// and still takes about that many tenths.
FakeModelApi::Reply trickled(FakeModelApi::Reply reply, std::size_t pieces) {
    // Adding one rounds the step up, so there are never more than `pieces` parts. A body of 100
    // bytes in 6 parts has a step of 17 and a last part of 15. It also keeps the step above zero
    // for a body shorter than `pieces`, where the loop would otherwise never advance.
    const auto step = reply.body.size() / pieces + 1;
    for (std::size_t at = 0; at < reply.body.size(); at += step) reply.pieces.push_back(reply.body.substr(at, step));
    reply.pieceGap = std::chrono::milliseconds(100);
    return reply;
}

TEST_F(CloudClientTest, ShortCallsEndWithinTheirTimeWhileRoundsMayTrickle) {
    // Six parts with 100 ms between them take about half a second, well over the 200 ms for a
    // whole call, while no gap comes near the stall limit. So only the call limit can end the
    // short calls.
    CloudClient client(http_, defaults_, api_.baseUrl(), "", {.stall = std::chrono::seconds(100), .call = std::chrono::milliseconds(200)});
    const json notice = {{"status", "current"}, {"version", "1.3"}, {"buildNumber", 50}, {"notes", ""},
                         {"url", "https://example.com/K.dmg"}, {"required", false}, {"channel", "stable"}};
    struct Call {
        const char* name;
        FakeModelApi::Reply reply;
        std::function<void()> run;
    };
    // Each reply would be accepted if it came at once, so its slowness is the only reason to fail.
    const Call calls[] = {
        {"open", authReply("t1", ada), [&] { client.open(); }},
        {"join", authReply("t1", ada), [&] { client.join("ada@example.com", "pw"); }},
        {"sign-in", authReply("t1", ada), [&] { client.signIn("ada@example.com", "pw"); }},
        {"account", FakeModelApi::Reply::json(200, {{"account", grace}}), [&] { client.refresh(); }},
        {"update check", FakeModelApi::Reply::json(200, notice), [&] { client.updateNotice(ReleaseIdentity::current()); }},
        {"finish", FakeModelApi::Reply::json(200, {{"account", grace}}), [&] { client.finish(taskId); }},
        {"sign-out", FakeModelApi::Reply::json(200, {{"ok", true}}), [&] { client.signOut(); }},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(call.name);
        // Set again for each row: the first three replies carry "t1", so a token stored from a
        // late reply would show.
        client.setToken("t0");
        api_.reply(trickled(call.reply, 6));
        EXPECT_EQ(failureOf(call.run), unreachable);
        EXPECT_EQ(client.token(), "t0");
        EXPECT_FALSE(client.standing());
    }

    // A task round waits on a model for as long as its reply keeps coming.
    api_.reply(trickled(roundReply(json::array(), ada), 6));
    // The same slow delivery that ended the calls above succeeds here: a round is bound by the
    // stall limit and not by the call limit.
    EXPECT_EQ(client.start("p", HostContext::make("com.apple.finder", "Finder"), "", "", "", "", false, false, "").id, taskId);
    api_.reply(trickled(roundReply(json::array(), grace), 6));
    EXPECT_EQ(client.resume(taskId, {}, std::nullopt).account, standingOf(grace));
}

// A service on 127.0.0.1 that answers one request with a 200 reply whose JSON body, sent in chunks,
// holds an object of `fields` followed by a text member of `padding` bytes.
class PaddedService {
public:
    PaddedService(json fields, std::size_t padding) : listener_(0) {
        // The thread uses listener_ through `this`, so the object must stay where it was built.
        // The fields are moved into the lambda because the parameter is gone once the constructor
        // returns.
        thread_ = std::thread([this, fields = std::move(fields), padding] {
            // The wait is bounded so that the join in the destructor returns even if no client
            // ever connects.
            auto connection = listener_.accept(std::chrono::seconds(10));
            if (!connection) return;
            (void)connection->read(65536, std::chrono::seconds(10));
            auto head = fields.dump();
            // Reopens the finished object: {"a":1} loses its brace and gains ,"padding":" so that
            // the filler lands inside a text. The closing quote and brace follow as the last
            // chunk. The fields must not be empty, or the comma would come first.
            head.pop_back();
            head += ",\"padding\":\"";
            // A chunk is its length in hexadecimal, a line break, the bytes and another line
            // break. The 65536-byte filler is announced as "10000", and a chunk of length 0 ends
            // the body.
            const auto chunk = [](std::string_view bytes) {
                std::ostringstream length;
                length << std::hex << bytes.size();
                return length.str() + "\r\n" + std::string(bytes) + "\r\n";
            };
            const std::string filler(64 * 1024, 'x');
            bool open = connection->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n" +
                                              chunk(head), std::chrono::seconds(10));
            const auto piece = chunk(filler);
            // Sends whole 64 KiB pieces, so the padding is rounded up to a multiple of that: 8 MiB
            // makes 128 pieces. A failed write, as when the client hangs up early, ends the loop
            // and skips the closing chunk.
            for (std::size_t sent = 0; open && sent < padding; sent += filler.size()) open = connection->write(piece, std::chrono::seconds(10));
            if (open) (void)connection->write(chunk("\"}") + "0\r\n\r\n", std::chrono::seconds(10));
        });
    }
    // A joinable thread must be joined before it is destroyed. This also keeps listener_ alive
    // until the thread has finished with it.
    ~PaddedService() { thread_.join(); }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(listener_.port()); }

private:
    LoopbackListener listener_;
    std::thread thread_;
};

TEST_F(CloudClientTest, AReplyBeyondItsBoundFailsWithoutBeingReadToTheEnd) {
    // The bound is lowered to a megabyte for the test; the service sends eight times that, far more
    // than any of its replies holds. A call and a task round alike end once the body passes the
    // bound, with the rest unread.
    const CloudClient::Limits limits{.replyBytes = 1024 * 1024};
    constexpr std::size_t padding = 8 * 1024 * 1024;
    {
        // Each service answers one request only, so every call gets its own, and leaving the block
        // waits for its thread.
        PaddedService service({{"account", grace}}, padding);
        CloudClient client(http_, defaults_, service.baseUrl(), "", limits);
        client.setToken("t");
        // Passing the bound counts as a reply that can't be used, not as a service that can't be
        // reached.
        EXPECT_EQ(failureOf([&] { client.refresh(); }), unfinished);
        EXPECT_FALSE(client.standing());
    }
    {
        PaddedService service({{"id", taskId}, {"calls", json::array()}, {"account", grace}}, padding);
        CloudClient client(http_, defaults_, service.baseUrl(), "", limits);
        client.setToken("t");
        EXPECT_EQ(failureOf([&] { client.start("p", HostContext::make("com.apple.finder", "Finder"), "", "", "", "", false, false, ""); }),
                  unfinished);
        EXPECT_FALSE(client.standing());
    }
    // Within the bound the same reply reads.
    PaddedService small({{"account", grace}}, 512 * 1024);
    CloudClient client(http_, defaults_, small.baseUrl(), "", limits);
    client.setToken("t");
    // The additional "padding" member is ignored, so the failures above came from the size and not
    // from the shape of the reply.
    EXPECT_EQ(client.refresh(), standingOf(grace));
}

TEST_F(CloudClientTest, AReplyAfterForgettingStillStoresWhatItCarries) {
    FakeModelApi::Reply held = authReply("late-token", ada);
    held.hold = true;
    api_.reply(held);
    std::thread forgetter([&] {
        // Forgetting happens strictly between the arrival of the request and the release of its
        // reply. The release stands outside the condition so that open() isn't left waiting if the
        // request never shows up.
        if (api_.waitForRequests(1)) client_.forget();
        api_.release();
    });
    client_.open();
    forgetter.join();
    // Forgetting clears what is held at that moment and doesn't cancel a call under way. Code that
    // forgets while a sign-in runs must expect the session to come back.
    EXPECT_EQ(client_.token(), "late-token");
    EXPECT_EQ(client_.standing(), standingOf(ada));
}

TEST_F(CloudClientTest, TheAddressMayBeReplacedWhileRequestsRun) {
    // A standing reply, since the loop below makes many requests and no single one is special.
    api_.replyAlways(FakeModelApi::Reply::json(200, {{"account", ada}}));
    client_.setToken("t");
    std::atomic<bool> done{false};
    std::thread replacer([&] {
        for (int i = 0; !done.load(); ++i) client_.setBaseURL(api_.baseUrl() + (i % 2 ? "/a" : "/b/c"));
    });
    for (int i = 0; i < 20; ++i) EXPECT_EQ(client_.refresh(), standingOf(ada));
    done.store(true);
    replacer.join();
    // One request for each refresh: none was lost, sent twice or sent to a half-written address.
    EXPECT_EQ(api_.requestCount(), 20u);
}

}  // namespace
}  // namespace kestrune
