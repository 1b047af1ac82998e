/*
 * Pins down the exact text of the HTTP replies the service sends, comparing whole strings so that
 * a changed header, order or line end shows. Replies are built from a status and either ready
 * bytes or a JSON value; a caught exception becomes a reply through the failure mapping, and a
 * HEAD answer is cut from a finished reply. The tests share no state and need no server: each
 * builds a reply and splits it at the first line end or at the blank line.
 */
#include "service/http_reply.h"

#include "service/service_error.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace kestrune;

namespace {

// Ends after one header's line break, so an expected reply adds one more "\r\n" to close the head.
const std::string corsAndClose =
    "Access-Control-Allow-Origin: *\r\n"
    "Access-Control-Allow-Headers: Content-Type, X-Admin\r\n"
    "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
    "Connection: close\r\n";

// A record that encodes as whatever JSON it holds, so a test can offer an object, an array or a
// bare string. The JSON library finds to_json by argument-dependent lookup, which is why it sits
// in the same namespace.
struct Encodes {
    nlohmann::json as;
};
void to_json(nlohmann::json& out, const Encodes& value) {
    out = value.as;
}

struct Fails {};
void to_json(nlohmann::json&, const Fails&) {
    throw std::runtime_error("cannot encode");
}

}  // namespace

TEST(HttpReplyTest, WritesTheExactBytes) {
    // The length counts bytes, not characters: 3 for the opening tag, 2 for "é" in UTF-8 and 4 for
    // the closing tag make 9.
    EXPECT_EQ(HttpReply::httpBytes(200, "text/html; charset=utf-8", "<p>é</p>"),
              "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 9\r\n" + corsAndClose + "\r\n<p>é</p>");
    EXPECT_EQ(HttpReply::httpBytes(204, "text/plain", ""),
              "HTTP/1.1 204 No Content\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n" + corsAndClose + "\r\n");
    EXPECT_EQ(HttpReply::http(404, {{"error", "Kestrune doesn't know that request."}}),
              "HTTP/1.1 404 Not Found\r\nContent-Type: application/json\r\nContent-Length: 47\r\n" + corsAndClose +
                  "\r\n{\"error\":\"Kestrune doesn't know that request.\"}");
}

TEST(HttpReplyTest, NamesEveryOtherStatusError) {
    const std::pair<int, std::string_view> cases[] = {{200, "OK"},      {204, "No Content"}, {401, "Unauthorized"}, {404, "Not Found"},
                                                      {400, "Error"},   {409, "Error"},      {500, "Error"},        {201, "Error"},
                                                      {302, "Error"},   {403, "Error"},      {0, "Error"},          {-1, "Error"}};
    for (const auto& [status, reason] : cases) {
        SCOPED_TRACE(status);
        EXPECT_EQ(HttpReply::reason(status), reason);
        const auto reply = HttpReply::httpBytes(status, "text/plain", "");
        EXPECT_EQ(reply.substr(0, reply.find("\r\n")), "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason));
    }
}

TEST(HttpReplyTest, SerializesCompactJsonAndReplacesBrokenText) {
    // Keys come out sorted, so "a" precedes "b" despite the order given. The byte 0xFF is never
    // valid UTF-8, and the library's default dump would throw on it; here it becomes U+FFFD, the
    // bytes EF BF BD.
    const auto reply = HttpReply::http(200, {{"b", 1}, {"a", {true, nullptr}}, {"t", "x\xffy"}});
    EXPECT_EQ(reply.substr(reply.find("\r\n\r\n") + 4), "{\"a\":[true,null],\"b\":1,\"t\":\"x\xEF\xBF\xBDy\"}");
}

TEST(HttpReplyTest, MapsFailuresToTheirReplies) {
    const auto bodyOf = [](const std::string& reply) { return reply.substr(reply.find("\r\n\r\n") + 4); };
    const auto statusLine = [](const std::string& reply) { return reply.substr(0, reply.find("\r\n")); };

    const auto conflict = HttpReply::failure(std::make_exception_ptr(ServiceError("That account already exists. Sign in.", 409)));
    EXPECT_EQ(statusLine(conflict), "HTTP/1.1 409 Error");
    EXPECT_EQ(bodyOf(conflict), R"({"error":"That account already exists. Sign in."})");

    const auto unauthorized = HttpReply::failure(std::make_exception_ptr(ServiceError("Sign in to Kestrune.", 401)));
    EXPECT_EQ(statusLine(unauthorized), "HTTP/1.1 401 Unauthorized");
    EXPECT_EQ(bodyOf(unauthorized), R"({"error":"Sign in to Kestrune."})");

    // Any other failure hides its own text behind the general sentence.
    for (const auto& error : {std::make_exception_ptr(std::runtime_error("socket 7: EPIPE")), std::make_exception_ptr(42), std::exception_ptr()}) {
        // The int is no std::exception, and the null pointer holds nothing that may be rethrown,
        // yet both must give this same reply.
        const auto reply = HttpReply::failure(error);
        EXPECT_EQ(statusLine(reply), "HTTP/1.1 500 Error");
        EXPECT_EQ(bodyOf(reply), R"({"error":"Kestrune couldn't finish that."})");
    }
}

TEST(HttpReplyTest, KeepsOnlyTheHeadForHead) {
    const auto reply = HttpReply::http(404, {{"error", "x"}});
    const auto head = HttpReply::headersOnly(reply);
    EXPECT_EQ(head, reply.substr(0, reply.size() - std::string(R"({"error":"x"})").size()));
    // The length still tells the size of the body cut off, 13 bytes for {"error":"x"}.
    EXPECT_NE(head.find("Content-Length: 13\r\n"), std::string::npos);
    EXPECT_EQ(head.substr(head.size() - 4), "\r\n\r\n");
}

// A record that cannot be answered as an object fails the route (a 500 reply), never a 200 reply
// that carries an error or an empty object in its place.
TEST(HttpReplyTest, AnswersARecordThatCannotBeEncodedAsAFailure) {
    // Encoding happens inside the try, so a throw from it reaches the failure mapping before any
    // 200 head exists.
    const auto routed = [](const auto& record) {
        try {
            return HttpReply::http(200, HttpReply::object(record));
        } catch (...) {
            return HttpReply::failure(std::current_exception());
        }
    };
    const auto statusLine = [](const std::string& reply) { return reply.substr(0, reply.find("\r\n")); };
    const auto bodyOf = [](const std::string& reply) { return reply.substr(reply.find("\r\n\r\n") + 4); };
    // The innermost braces make a key and value pair; with one level fewer the library would read
    // an array of "ok" and true.
    EXPECT_EQ(bodyOf(routed(Encodes{{{"ok", true}}})), R"({"ok":true})");
    for (const auto& reply : {routed(Encodes{{1, 2}}), routed(Encodes{"text"}), routed(Fails{})}) {
        EXPECT_EQ(statusLine(reply), "HTTP/1.1 500 Error");
        EXPECT_EQ(bodyOf(reply), R"({"error":"Kestrune couldn't finish that."})");
    }
}
