/*
 * Calls the cloud server's route table directly, without a socket or a started server, and checks
 * the bytes, status, body and stream it answers with. Two fixtures set the scene: one has no site
 * folder and refuses local opening, the other has a signed-in account, a site page and a disk
 * image. Both build the API and the launch store over one temporary folder and hand them to the
 * server, so a test can prepare state through those objects and then see it in a reply. The lane
 * for a request comes from a separate static call that takes the method and path.
 */
#include "service/cloud_server.h"

#include "service/kestrune_api.h"
#include "service/launch_store.h"
#include "fakes/fake_clock.h"
#include "fakes/raw_http.h"
#include "fakes/scoped_variable.h"
#include "fakes/scripted_mind.h"
#include "fakes/temp_data_home.h"
#include "service/launch_board_page.h"
#include "service/request_reader.h"
#include "platform/files.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

using namespace kestrune;

namespace {

// These header lines close the header block of the expected replies. The blank line is left out,
// so whoever appends this text must add "\r\n" before the body. Replies are compared byte for
// byte, so the order of the lines counts too.
const std::string corsAndClose =
    "Access-Control-Allow-Origin: *\r\n"
    "Access-Control-Allow-Headers: Content-Type, X-Admin\r\n"
    "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
    "Connection: close\r\n";
// The length must match the body by hand: 10 bytes for {"error":" plus 35 for the sentence plus 2
// for "} make 47. A change to the sentence needs a new number here. This string is built from
// corsAndClose at start-up, which works because variables in one source file are initialized in
// the order they are defined.
const std::string notFound = "HTTP/1.1 404 Not Found\r\nContent-Type: application/json\r\nContent-Length: 47\r\n" + corsAndClose +
                             "\r\n{\"error\":\"Kestrune doesn't know that request.\"}";

// Sends a bare request: no query items, no token, not an administrator, an empty body. It returns
// the reply bytes and drops any stream, so it suits routes that answer in full.
std::string handle(const CloudServer& server, const std::string& method, const std::string& path) {
    return server.handle(method, path, {}, std::nullopt, false, "").bytes;
}

// A server that is never started, over services in a temporary data folder; the route table is
// called directly.
class RouteTableTest : public testing::Test {
protected:
    // Members are built from top to bottom and destroyed in reverse. The folder comes first
    // because the API and the launch store take paths inside it, and the server comes last because
    // it is given the API, the clock and the address of the launch store.
    TempDataHome home;
    FakeClock clock;
    ScriptedMind mind;
    KestruneAPI api{home.root() / "KestruneCloud", mind, "Gemini 3.5 Flash", clock, KestruneAPI::LocalOpen::refused};
    LaunchStore launch{home.root() / "KestruneCloud"};
    // No site folder is passed here, which is why a plain GET of "/" counts as an unknown request
    // in this fixture.
    const CloudServer server{api, clock, {}, &launch};
};

}  // namespace

// The answer does not depend on the path: an existing route, an unknown path and an empty one get
// the same bytes.
TEST_F(RouteTableTest, AnswersOptionsOnEveryPath) {
    const auto preflight = "HTTP/1.1 204 No Content\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n" + corsAndClose + "\r\n";
    for (const auto* path : {"/", "/v1/tasks", "/api/admin/update", "/no/such/thing", ""}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(handle(server, "OPTIONS", path), preflight);
    }
}

// Method names are matched with their case, so "post /v1/join" finds no route and "options /" gets
// the not-found reply instead of the 204.
TEST_F(RouteTableTest, AnswersUnknownRequestsNotFound) {
    const std::pair<std::string, std::string> requests[] = {
        {"GET", "/nothing"}, {"POST", "/nothing"}, {"post", "/v1/join"}, {"options", "/"}, {"DELETE", "/"}, {"GET", "/"}, {"", ""},
    };
    for (const auto& [method, path] : requests) {
        SCOPED_TRACE(method + " " + path);
        EXPECT_EQ(handle(server, method, path), notFound);
    }
}

TEST_F(RouteTableTest, AnswersHeadWithTheHeadersOfGet) {
    // A HEAD reply is the GET reply cut just after its blank line; the 4 keeps "\r\n\r\n" itself.
    // Content-Length therefore still gives the size of the body left out, 47 for the not-found
    // reply.
    const auto get = handle(server, "GET", "/missing.html");
    EXPECT_EQ(handle(server, "HEAD", "/missing.html"), get.substr(0, get.find("\r\n\r\n") + 4));
    EXPECT_EQ(handle(server, "HEAD", "/"), notFound.substr(0, notFound.find("\r\n\r\n") + 4));
}

// A route that needs a session answers 401 when the token is absent, just as a route of its own,
// not as not found.
TEST_F(RouteTableTest, AnswersAnAbsentTokenAsNoSession) {
    const auto reply = parseReply(handle(server, "GET", "/v1/account"));
    EXPECT_EQ(reply.status, 401);
    EXPECT_EQ(reply.body, R"({"error":"Sign in to Kestrune."})");
    // Signing out without a token is no error.
    EXPECT_EQ(parseReply(handle(server, "POST", "/v1/session/end")).body, R"({"ok":true})");
}

// A server over a signed-in local account, a site folder with its index page, and a disk image
// in the working folder, so that every route can answer its own success or failure.
class RouteDispatchTest : public testing::Test {
protected:
    // The body runs after the members below are built, the server among them. The page and the
    // image thus appear when the server already exists, and the rows for "/" and "/api/download"
    // depend on the files being looked up when a request comes.
    RouteDispatchTest() {
        Files::ensureFolder(home.root() / "site");
        Files::ensureFolder(home.root() / "working" / "dist");
        Files::writeAtomically(home.root() / "site" / "index.html", "<p>home</p>");
        Files::writeAtomically(home.root() / "working" / "dist" / "Kestrune-darwin-arm64.dmg", "image");
    }

    TempDataHome home;
    FakeClock clock;
    ScriptedMind mind;
    KestruneAPI api{home.root() / "KestruneCloud", mind, "Gemini 3.5 Flash", clock, KestruneAPI::LocalOpen::allowed};
    LaunchStore launch{home.root() / "KestruneCloud"};
    const CloudServer server{api, clock, {}, &launch, home.root() / "site", SiteFiles::Places{home.root() / "working", home.root() / "working"}};
    // Declared last because it signs in through the API above. Local opening must be allowed for
    // this, and the row for "/v1/open" needs it as well.
    const std::string token = api.open().token;
};

TEST_F(RouteDispatchTest, AnswersEachRequestFromTheFirstRowThatTakesIt) {
    using Lane = CloudServer::Lane;
    const auto error = [](std::string_view sentence) { return nlohmann::json{{"error", sentence}}.dump(); };
    // Taken once before the rows run, so a row that changed the account would break the later rows
    // that compare with this text. The row for "/v1/open" cuts off the final brace, because that
    // reply continues with a token whose value is not known beforehand.
    const auto account = R"({"account":)" + nlohmann::json(api.account(token)).dump() + "}";
    const std::string html(LaunchBoardPage::html());
    // Published before the two notices below are computed, since both are to reflect this policy,
    // and the board row expects the same policy under "update".
    const auto policy =
        launch.publish(UpdatePolicy::make("1.3", 13, "beta", "https://example.com/k.dmg", "Faster.", false, 0, "2026-12-01T00:00:00Z"));
    // These arguments are what the route must fall back on when the query is empty: no version,
    // build 0 and the channel "internal".
    const auto unasked = nlohmann::json(launch.notice("", 0, "internal")).dump();
    const auto asked = nlohmann::json(launch.notice("1.3", 13, "beta")).dump();
    ASSERT_NE(asked, unasked);  // so the update rows show that the query reaches the route
    // The admin flag goes straight to the route table, so no key is involved here. It is
    // independent of signedIn: the board refuses a signed-in user who is not the administrator
    // with 401.
    struct Case {
        std::string_view method, target, body;
        bool signedIn, admin;
        Lane lane;
        int status;
        std::string reply;  // the whole body, or how it begins when `prefix`
        bool prefix = false;
        bool streams = false;
    };
    // The rows share one server and run in order. The waitlist row must come before the board row,
    // which expects at least one entry after "waitlist":[, and opening the account again must
    // leave the fixture's token valid for the rows after it.
    const Case cases[] = {
        {"OPTIONS", "/v1/join/", "", false, false, Lane::quick, 204, ""},
        {"POST", "/api/waitlist", R"({"email":"ada@example.com","source":""})", false, false, Lane::stores, 200,
         R"({"already":false,"email":"ada@example.com"})"},
        {"GET", "/v1/update", "", false, false, Lane::quick, 200, unasked},
        {"GET", "/v1/update?version=1.3&build=13&channel=beta", "", false, false, Lane::quick, 200,
asked},
        {"POST", "/api/install", "{}", false, false, Lane::stores, 400, error("That check-in isn't signed.")},
        {"GET", "/admin", "", false, false, Lane::quick, 200, html},
        {"GET", "/admin/", "", false, false, Lane::quick, 200, html},
        {"GET", "/admin?x=1", "", false, false, Lane::quick, 200, html},  // the query is not part of the path
        {"GET", "/api/admin/board", "", false, true, Lane::stores, 200,
         R"({"installs":[],"update":)" + nlohmann::json(policy).dump() + R"(,"waitlist":[{)", true},
        {"GET", "/api/admin/board", "", true, false, Lane::stores, 401, error("Sign in to the launch board.")},
        {"POST", "/api/admin/update", "{}", false, true, Lane::stores, 400, error("Enter a version.")},
        {"POST", "/api/admin/update", "{}", false, false, Lane::stores, 401, error("Sign in to the launch board.")},
        {"POST", "/v1/join", "{}", false, false, Lane::keys, 400, error("Enter the email for your Kestrune account.")},
        {"POST", "/v1/open", "", false, false, Lane::stores, 200, account.substr(0, account.size() - 1) + R"(,"token":")", true},
        {"POST", "/v1/session", R"({"email":"cy@example.com","password":"correct horse"})", false, false, Lane::keys, 401,
         error("That email or password doesn't match.")},
        {"POST", "/v1/session/end", "", false, false, Lane::stores, 200, R"({"ok":true})"},
        {"GET", "/v1/account", "", true, false, Lane::stores, 200, account},
        {"GET", "/v1/account", "", false, false, Lane::stores, 401, error("Sign in to Kestrune.")},
        {"GET", "/api/download", "", false, false, Lane::quick, 200, "", false, true},
        {"GET", "/api/downloads/mac", "", false, false, Lane::quick, 200, "", false, true},
        {"POST", "/v1/tasks", "{}", true, false, Lane::model, 400, error("Type what you want changed.")},
        {"POST", "/v1/tasks/abc/finish", "", true, false, Lane::stores, 200, account},
        {"POST", "/v1/tasks/abc/finish?x=/y", "", true, false, Lane::stores, 200, account},
        {"POST", "/v1/tasks/finish", "", true, false, Lane::stores, 200, account},  // the two tests overlap
        {"POST", "/v1/tasks/abc", "{}", true, false, Lane::model, 404, error("That request ended. Ask again.")},
        {"POST", "/v1/tasks/abc/finish/x", "{}", true, false, Lane::model, 404, error("That request ended. Ask again.")},
        {"POST", "/v1/tasks/", "{}", true, false, Lane::model, 404, error("That request ended. Ask again.")},
        {"GET", "/", "", false, false, Lane::quick, 200, "<p>home</p>"},
        {"HEAD", "/", "", false, false, Lane::quick, 200, ""},
        // Odd requests: nothing is normalized, and only the site and not-found rows take HEAD.
        {"HEAD", "/api/download", "", false, false, Lane::quick, 404, ""},
        {"GET", "/admin/x", "", false, false, Lane::quick, 404, error("Kestrune doesn't know that request.")},
        {"GET", "/ADMIN", "", false, false, Lane::quick, 404, error("Kestrune doesn't know that request.")},
        {"GET", "/v1/tasks", "", true, false, Lane::quick, 404, error("Kestrune doesn't know that request.")},
        {"POST", "/v1/join/", "{}", false, false, Lane::quick, 404, error("Kestrune doesn't know that request.")},
        {"POST", "/v1/update", "", false, false, Lane::quick, 404, error("Kestrune doesn't know that request.")},
        {"Post", "/v1/session/end", "", true, false, Lane::quick, 404, error("Kestrune doesn't know that request.")},
        {"DELETE", "/v1/tasks/abc", "", true, false, Lane::quick, 404, error("Kestrune doesn't know that request.")},
        {"PUT", "/api/waitlist", "{}", false, false, Lane::quick, 404, error("Kestrune doesn't know that request.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.method << " " << c.target << (c.signedIn ? " signed in" : "") << (c.admin ? " admin" : ""));
        // The transport's reading of the target: the routes see the path and the query apart.
        const auto path = RequestReader::pathOnly(c.target);
        // The lane is chosen from the path without its query. For "/v1/tasks/abc/finish?x=/y" the
        // path still ends in "/finish", which gives the stores lane; judged by the whole target,
        // it would end in "/y" and look like a model round.
        EXPECT_EQ(CloudServer::lane(c.method, path), c.lane);
        const auto answer = server.handle(std::string(c.method), path, RequestReader::queryItems(c.target),
                                          c.signedIn ? std::optional(token) : std::nullopt, c.admin, c.body);
        const auto reply = parseReply(answer.bytes);
        EXPECT_EQ(reply.status, c.status);
        // A prefix row has a reply whose tail varies, such as a fresh token or the details of a
        // waitlist entry. The other rows must match to the last byte, which for HEAD means an
        // empty body even with a 404.
        if (c.prefix)
            EXPECT_TRUE(reply.body.starts_with(c.reply)) << reply.body;
        else
            EXPECT_EQ(reply.body, c.reply);
        // A download puts just its headers in the bytes and the image in the stream, so those rows
        // expect an empty body together with a stream.
        EXPECT_EQ(answer.stream.has_value(), c.streams);
    }
    // Neither the sign-out without a token nor the one in mixed case ended the signed-in session.
    EXPECT_NO_THROW(api.account(token));
}

// The lane needs no server, session or body, so a request is placed before anyone knows whether it
// will be accepted. Longer paths must not be caught by shorter ones: "/v1/session/end" goes to
// stores while "/v1/session" goes to keys.
TEST(RouteTableLaneTest, RunsModelRoundsKeysAndStoreWritesApartFromCheapRequests) {
    using Lane = CloudServer::Lane;
    struct Case { std::string_view method, path; Lane lane; };
    const Case cases[] = {
        {"POST", "/v1/tasks", Lane::model},
        {"POST", "/v1/tasks/abc", Lane::model},
        {"POST", "/v1/tasks/abc/finish", Lane::stores},  // finishing runs no round
        {"POST", "/v1/join", Lane::keys},
        {"POST", "/v1/session", Lane::keys},
        {"POST", "/v1/session/end", Lane::stores},
        {"POST", "/v1/open", Lane::stores},
        {"POST", "/api/waitlist", Lane::stores},
        {"POST", "/api/install", Lane::stores},
        {"POST", "/api/admin/update", Lane::stores},
        {"GET", "/api/admin/board", Lane::stores},
        {"GET", "/v1/account", Lane::stores},
        {"GET", "/v1/update", Lane::quick},
        {"GET", "/api/download", Lane::quick},  // the loop sends the image
        {"GET", "/v1/tasks", Lane::quick},      // no such route: not found
        {"OPTIONS", "/v1/tasks", Lane::quick},
        {"HEAD", "/index.html", Lane::quick},
        {"POST", "/elsewhere", Lane::quick},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.method << " " << c.path);
        EXPECT_EQ(CloudServer::lane(c.method, c.path), c.lane);
    }
}

TEST(RouteTableOwnLaunchTest, MakesItsOwnLaunchStoreInTheTemporaryFolder) {
    TempDataHome home;
    // Must be set before the servers are built, because a server given no launch store makes its
    // folder under the temporary directory at that point.
    const ScopedVariable temporary("TMPDIR", home.root().string());
    FakeClock clock;
    ScriptedMind mind;
    KestruneAPI api(home.root() / "KestruneCloud", mind, "Gemini 3.5 Flash", clock, KestruneAPI::LocalOpen::refused);
    const CloudServer first(api, clock, {}), second(api, clock, {});
    // Each server has a store of its own, in a folder of its own.
    first.launch().join("ada@example.com", "", clock.now());
    EXPECT_EQ(first.launch().waitlist().size(), 1u);
    EXPECT_TRUE(second.launch().waitlist().empty());
    std::vector<std::string> folders;
    for (const auto& entry : std::filesystem::directory_iterator(home.root())) folders.push_back(entry.path().filename().string());
    // The listing covers everything in the temporary home. Two entries therefore also mean that
    // building the API has not yet made its "KestruneCloud" folder, which would be a third.
    ASSERT_EQ(folders.size(), 2u);
    for (const auto& name : folders) {
        SCOPED_TRACE(name);
        // The prefix has 16 characters and a UUID in text form 36: 32 hexadecimal digits and 4
        // hyphens. Stopping here on a wrong size also keeps substr(16) from throwing on a shorter
        // name.
        ASSERT_EQ(name.size(), 16u + 36u);
        EXPECT_EQ(name.substr(0, 16), "kestrune-launch-");
        // The search starts after the prefix, which itself contains lower-case letters from a to
        // f.
        EXPECT_EQ(name.substr(16).find_first_of("abcdef"), std::string::npos);  // the UUID in upper case
    }
}
