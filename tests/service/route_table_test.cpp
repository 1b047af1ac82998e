#include "service/cloud_server.h"

#include "service/kestrune_api.h"
#include "service/launch_store.h"
#include "fakes/fake_clock.h"
#include "fakes/raw_http.h"
#include "fakes/scoped_variable.h"
#include "fakes/scripted_mind.h"
#include "fakes/temp_data_home.h"

#include <gtest/gtest.h>

using namespace kestrune;

namespace {

const std::string corsAndClose =
    "Access-Control-Allow-Origin: *\r\n"
    "Access-Control-Allow-Headers: Content-Type, X-Admin\r\n"
    "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
    "Connection: close\r\n";
const std::string notFound = "HTTP/1.1 404 Not Found\r\nContent-Type: application/json\r\nContent-Length: 47\r\n" + corsAndClose +
                             "\r\n{\"error\":\"Kestrune doesn't know that request.\"}";

std::string handle(const CloudServer& server, const std::string& method, const std::string& path) {
    return server.handle(method, path, {}, std::nullopt, false, "").bytes;
}

// A server that is never started, over services in a temporary data folder; the route table is
// called directly.
class RouteTableTest : public testing::Test {
protected:
    TempDataHome home;
    FakeClock clock;
    ScriptedMind mind;
    KestruneAPI api{home.root() / "KestruneCloud", mind, "Gemini 3.5 Flash", clock};
    LaunchStore launch{home.root() / "KestruneCloud"};
    const CloudServer server{api, 0, &launch};
};

}  // namespace

TEST_F(RouteTableTest, AnswersOptionsOnEveryPath) {
    const auto preflight = "HTTP/1.1 204 No Content\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n" + corsAndClose + "\r\n";
    for (const auto* path : {"/", "/v1/tasks", "/api/admin/update", "/no/such/thing", ""}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(handle(server, "OPTIONS", path), preflight);
    }
}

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
    const auto get = handle(server, "GET", "/missing.html");
    EXPECT_EQ(handle(server, "HEAD", "/missing.html"), get.substr(0, get.find("\r\n\r\n") + 4));
    EXPECT_EQ(handle(server, "HEAD", "/"), notFound.substr(0, notFound.find("\r\n\r\n") + 4));
}

TEST_F(RouteTableTest, AnswersAnAbsentTokenAsNoSession) {
    const auto reply = parseReply(handle(server, "GET", "/v1/account"));
    EXPECT_EQ(reply.status, 401);
    EXPECT_EQ(reply.body, R"({"error":"Sign in to Kestrune."})");
    // Signing out without a token is no error.
    EXPECT_EQ(parseReply(handle(server, "POST", "/v1/session/end")).body, R"({"ok":true})");
}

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
    const ScopedVariable temporary("TMPDIR", home.root().string());
    FakeClock clock;
    ScriptedMind mind;
    KestruneAPI api(home.root() / "KestruneCloud", mind, "Gemini 3.5 Flash", clock);
    const CloudServer first(api, 0), second(api, 0);
    // Each server has a store of its own, in a folder of its own.
    first.launch().join("ada@example.com", "", clock.now());
    EXPECT_EQ(first.launch().waitlist().size(), 1u);
    EXPECT_TRUE(second.launch().waitlist().empty());
    std::vector<std::string> folders;
    for (const auto& entry : std::filesystem::directory_iterator(home.root())) folders.push_back(entry.path().filename().string());
    ASSERT_EQ(folders.size(), 2u);
    for (const auto& name : folders) {
        SCOPED_TRACE(name);
        ASSERT_EQ(name.size(), 16u + 36u);
        EXPECT_EQ(name.substr(0, 16), "kestrune-launch-");
        EXPECT_EQ(name.substr(16).find_first_of("abcdef"), std::string::npos);  // the UUID in upper case
    }
}
