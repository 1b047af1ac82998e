#include "service/cloud_server.h"

#include "fakes/raw_http.h"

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
    return server.handle(method, path, {}, std::nullopt, false, nlohmann::json::object());
}

}  // namespace

TEST(RouteTableTest, AnswersOptionsOnEveryPath) {
    const CloudServer server(0);
    const auto preflight = "HTTP/1.1 204 No Content\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n" + corsAndClose + "\r\n";
    for (const auto* path : {"/", "/v1/tasks", "/api/admin/update", "/no/such/thing", ""}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(handle(server, "OPTIONS", path), preflight);
    }
}

TEST(RouteTableTest, AnswersUnknownRequestsNotFound) {
    const CloudServer server(0);
    const std::pair<std::string, std::string> requests[] = {
        {"GET", "/nothing"}, {"POST", "/nothing"}, {"post", "/v1/join"}, {"options", "/"}, {"DELETE", "/"}, {"GET", "/"}, {"", ""},
    };
    for (const auto& [method, path] : requests) {
        SCOPED_TRACE(method + " " + path);
        EXPECT_EQ(handle(server, method, path), notFound);
    }
}

TEST(RouteTableTest, AnswersHeadWithTheHeadersOfGet) {
    const CloudServer server(0);
    const auto get = handle(server, "GET", "/missing.html");
    EXPECT_EQ(handle(server, "HEAD", "/missing.html"), get.substr(0, get.find("\r\n\r\n") + 4));
    EXPECT_EQ(handle(server, "HEAD", "/"), notFound.substr(0, notFound.find("\r\n\r\n") + 4));
}
