#include "service/request_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using namespace kestrune;
using State = RequestReader::Frame::State;

TEST(RequestReaderTest, FramesWholePartialAndRefusedRequests) {
    struct Case {
        std::string received;
        State state;
        std::size_t headerLength, bodyLength;
    };
    const std::string header = "POST /v1/join HTTP/1.1\r\nContent-Length: 4";
    const Case cases[] = {
        {"GET / HTTP/1.1\r\nHost: x", State::partial, 0, 0},
        {"GET / HTTP/1.1\r\n\r\n", State::whole, 14, 0},
        {"GET / HTTP/1.1\r\n\r\nextra bytes", State::whole, 14, 0},  // no length: whole at the blank line
        {header + "\r\n\r\nabc", State::partial, header.size(), 4},
        {header + "\r\n\r\nabcd", State::whole, header.size(), 4},
        {header + "\r\n\r\nabcdEXTRA", State::whole, header.size(), 4},  // bytes after the body are ignored
        {"GET / HTTP/1.1\n\n", State::partial, 0, 0},                    // bare line feeds never end a header
        {"GET / HTTP/1.1\r\n\n\r\n", State::partial, 0, 0},
        {"\r\n\r\n", State::whole, 0, 0},  // a blank line alone is a whole request
        {"POST / HTTP/1.1\r\ncontent-LENGTH:   2 \r\n\r\nab", State::whole, 37, 2},
        {"POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 9\r\n\r\nx", State::whole, 53, 1},  // the first line counts
        {"POST / HTTP/1.1\r\nContent-Length: abc\r\n\r\n", State::whole, 36, 0},  // not a number: 0
        {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", State::refused, 0, 0},
        {"POST / HTTP/1.1\r\nContent-Length: 8000000\r\n\r\n", State::refused, 0, 0},
        {"POST / HTTP/1.1\r\nContent-Length: 9223372036854775807\r\n\r\n", State::refused, 0, 0},
        {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", State::refused, 0, 0},
        {"POST / HTTP/1.1\r\nContent-Length: -99999999999999999999999\r\n\r\n", State::refused, 0, 0},
        {"POST / HTTP/1.1\r\nContent-Length: 18446744073709551615\r\n\r\n", State::refused, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.received);
        const auto frame = RequestReader::frame(c.received);
        EXPECT_EQ(frame.state, c.state);
        if (c.state == State::refused || !frame.headerKnown) continue;
        EXPECT_EQ(frame.headerLength, c.headerLength);
        EXPECT_EQ(frame.bodyLength, c.bodyLength);
    }
}

TEST(RequestReaderTest, HoldsRequestsToEightMillionBytes) {
    const std::string header = "POST /x HTTP/1.1\r\nContent-Length: ";
    // The largest request: header, blank line and body make exactly the limit.
    const auto lengthFor = [&](std::size_t total, std::size_t digits) { return total - header.size() - digits - 4; };
    const auto atLimit = std::to_string(lengthFor(RequestReader::maxBytes, 7));
    std::string request = header + atLimit + "\r\n\r\n";
    EXPECT_EQ(RequestReader::frame(request).state, State::partial);
    request.resize(RequestReader::maxBytes, 'x');
    EXPECT_EQ(RequestReader::frame(request).state, State::whole);

    const auto overLimit = std::to_string(lengthFor(RequestReader::maxBytes + 1, 7));
    EXPECT_EQ(RequestReader::frame(header + overLimit + "\r\n\r\n").state, State::refused);

    // Without a blank line, the limit ends the wait; one byte short of it, the wait goes on.
    EXPECT_EQ(RequestReader::frame(std::string(RequestReader::maxBytes - 1, 'a')).state, State::partial);
    EXPECT_EQ(RequestReader::frame(std::string(RequestReader::maxBytes, 'a')).state, State::refused);
    // A header that alone passes the limit is refused even when its blank line arrived.
    EXPECT_EQ(RequestReader::frame("GET / HTTP/1.1\r\nX: " + std::string(RequestReader::maxBytes, 'a') + "\r\n\r\n").state, State::refused);
}

TEST(RequestReaderTest, SearchesOnlyWhereABlankLineCanStart) {
    const std::string request = "GET / HTTP/1.1\r\n\r\n";
    // The blank line starts at 14: a search from there or before finds it.
    EXPECT_EQ(RequestReader::frame(request, 14).state, State::whole);
    EXPECT_EQ(RequestReader::frame(request, 15).state, State::partial);
    EXPECT_EQ(RequestReader::frame(request, 1000).state, State::partial);
}

TEST(RequestReaderTest, ReadsHeaderBytesThatAreNotUtf8AsEmpty) {
    const std::string header = "POST /v1/join HTTP/1.1\r\nContent-Length: 3\r\nX-Name: \xff\xfe";
    EXPECT_EQ(RequestReader::headerText(header), "");
    // An empty header text has no length, so the request is whole at its blank line.
    EXPECT_EQ(RequestReader::frame(header + "\r\n\r\n").state, State::whole);
    const auto parsed = RequestReader::parse(header, "{\"a\":1}", "");
    EXPECT_EQ(parsed.method, "GET");
    EXPECT_EQ(parsed.path, "/");
    EXPECT_TRUE(parsed.query.empty());
    EXPECT_FALSE(parsed.token);
    EXPECT_FALSE(parsed.admin);
}

TEST(RequestReaderTest, ReadsTheRequestLine) {
    struct Case {
        std::string header, method, target;
    };
    const Case cases[] = {
        {"POST /v1/join HTTP/1.1\r\nHost: x", "POST", "/v1/join"},
        {"GET", "GET", "/"},
        {"", "GET", "/"},
        {"DELETE", "DELETE", "/"},
        {"post /a", "post", "/a"},  // the case is kept, not checked
        {"  GET    /a   HTTP/1.1  extra", "GET", "/a"},  // runs of spaces count as one
        {"\r\n\r\nPUT /b HTTP/1.1", "PUT", "/b"},         // the first non-empty line
        {"GET\t/x HTTP/1.1", "GET\t/x", "HTTP/1.1"},      // only spaces separate words
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        const auto line = RequestReader::requestLine(c.header);
        EXPECT_EQ(line.method, c.method);
        EXPECT_EQ(line.target, c.target);
    }
}

TEST(RequestReaderTest, SplitsPathAndQuery) {
    using Items = std::map<std::string, std::string>;
    struct Case {
        std::string target, path;
        Items query;
    };
    const Case cases[] = {
        {"/v1/update?version=1.2&build=7&channel=beta", "/v1/update", {{"version", "1.2"}, {"build", "7"}, {"channel", "beta"}}},
        {"/x?a=1&a=2", "/x", {{"a", "2"}}},
        {"/x?=v&k", "/x", {{"v", ""}, {"k", ""}}},
        {"/x?a==b", "/x", {{"a", "=b"}}},
        {"/x?==a=b", "/x", {{"a", "b"}}},
        {"/x?a=%41", "/x", {{"a", "A"}}},
        {"/x?a=1+2", "/x", {{"a", "1+2"}}},          // "+" stays "+"
        {"/x?a=%4", "/x", {{"a", ""}}},              // a broken escape: empty
        {"/x?a=%ff", "/x", {{"a", ""}}},             // decodes to bytes that are not UTF-8: empty
        {"/x?%zz=1&b=2", "/x", {{"b", "2"}}},        // a key that does not decode is dropped
        {"/x?%C3%A9t%C3%A9=%E2%80%A6", "/x", {{"\xC3\xA9t\xC3\xA9", "\xE2\x80\xA6"}}},
        {"/x?&&a=1&&", "/x", {{"a", "1"}}},
        {"/x?a=1?b=2", "/x", {{"a", "1"}}},          // a third piece is ignored
        {"/x??a=1", "/x", {{"a", "1"}}},             // empty pieces are dropped
        {"?a=1", "a=1", {}},                         // a leading "?" leaves the rest as the path
        {"???", "???", {}},
        {"/a%20b", "/a%20b", {}},                    // the path is not decoded
        {"/admin?x=1", "/admin", {{"x", "1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(RequestReader::pathOnly(c.target), c.path);
        EXPECT_EQ(RequestReader::queryItems(c.target), c.query);
    }
}

TEST(RequestReaderTest, LooksUpBearerTokens) {
    struct Case {
        std::string header;
        std::optional<std::string> token;
    };
    const Case cases[] = {
        {"GET / HTTP/1.1\r\nX-Admin: key\r\nAuthorization: Bearer abc", "abc"},
        {"GET / HTTP/1.1\r\nx-admin:key  \t\r\nauthorization: bearer abc", "abc"},
        {"GET / HTTP/1.1\r\nX-ADMIN: a:b\r\nAUTHORIZATION: BEARER abc def", "abc def"},
        {"GET / HTTP/1.1\r\nAuthorization: Basic dTpw", std::nullopt},
        {"GET / HTTP/1.1\r\nAuthorization: Basic dTpw\r\nAuthorization: Bearer second", "second"},
        {"GET / HTTP/1.1\r\nAuthorization: Bearer ", std::nullopt},  // trimmed to "Bearer": no scheme
        {"GET / HTTP/1.1\r\nAuthorization: Bearer  ", std::nullopt},
        {"GET / HTTP/1.1\r\nAuthorization: Bearer\tabc", std::nullopt},  // the scheme ends with one space
        {"GET / HTTP/1.1\r\nAuthorization: Bearer  abc", " abc"},
        {"GET / HTTP/1.1\r\nX-Admin-Key: k\r\nX-Admin: first\r\nX-Admin: second", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(RequestReader::bearer(c.header), c.token);
    }
}

TEST(RequestReaderTest, AdmitsTheAdministratorOnlyWithTheConfiguredKey) {
    struct Case {
        std::string key;
        std::string header;
        bool admin;
    };
    const Case cases[] = {
        {"", "GET / HTTP/1.1\r\nX-Admin: ", false},
        {"", "GET / HTTP/1.1\r\nX-Admin: anything", false},
        {"s3cret", "GET / HTTP/1.1\r\nX-Admin: s3cret", true},
        {"s3cret", "GET / HTTP/1.1\r\nx-admin: s3cret   ", true},
        {"s3cret", "GET / HTTP/1.1\r\nX-Admin: S3CRET", false},
        {"s3cret", "GET / HTTP/1.1\r\nX-Admin: s3cre", false},
        {"s3cret", "GET / HTTP/1.1", false},
        {" s3cret", "GET / HTTP/1.1\r\nX-Admin:  s3cret", false},  // the header's value is trimmed, the key is not
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(RequestReader::allowsAdmin(c.header, c.key), c.admin);
    }
}

TEST(RequestReaderTest, ReadsOnlyAnObjectBody) {
    EXPECT_EQ(RequestReader::bodyObject(R"({"email":"a@b.c","n":2})"), (nlohmann::json{{"email", "a@b.c"}, {"n", 2}}));
    // A number too large for a double makes the whole body unreadable, not a failure.
    for (const std::string body : {"", "[1,2]", "42", "\"text\"", "null", "{\"a\":", "{} {}", "\xff", "{\"k\": 1e400}"}) {
        SCOPED_TRACE(body);
        const auto json = RequestReader::bodyObject(body);
        EXPECT_TRUE(json.is_object());
        EXPECT_TRUE(json.empty());
    }
}

TEST(RequestReaderTest, RefusesBodiesNestedBeyondSixtyFourLevels) {
    // The body's own object is the first level; brackets inside strings do not count.
    const auto nested = [](int levels, std::string_view inside = "1") {
        return "{\"a\":" + std::string(levels - 1, '[') + std::string(inside) + std::string(levels - 1, ']') + "}";
    };
    struct Case {
        std::string body;
        bool read;
    };
    const Case cases[] = {
        {nested(RequestReader::maxNesting), true},
        {nested(RequestReader::maxNesting + 1), false},
        {nested(RequestReader::maxNesting, R"("[[[[{{{{\"]]")"), true},
        {"{\"a\":" + std::string(100'000, '[') + "}", false},  // never closed: refused, not parsed
        {"{\"a\":[" + std::string(200, ']') + "}", false},     // unbalanced the other way: malformed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 80));
        const auto json = RequestReader::bodyObject(c.body);
        EXPECT_EQ(json.contains("a"), c.read);
    }
}

TEST(RequestReaderTest, ParsesAWholeRequest) {
    const auto parsed = RequestReader::parse("POST /v1/tasks/abc?x=%41 HTTP/1.1\r\nAuthorization: Bearer tok\r\nX-Admin: k\r\nContent-Length: 9",
                                           R"({"a":[1]})", "k");
    EXPECT_EQ(parsed.method, "POST");
    EXPECT_EQ(parsed.path, "/v1/tasks/abc");
    EXPECT_EQ(parsed.query, (std::map<std::string, std::string>{{"x", "A"}}));
    EXPECT_EQ(parsed.token, "tok");
    EXPECT_TRUE(parsed.admin);
    EXPECT_EQ(parsed.body, R"({"a":[1]})");
}
