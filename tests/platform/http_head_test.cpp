/*
 * Checks the two lookups of HttpHead on raw header text: contentLength, which reads a number and
 * falls back to 0, and field, which finds a value by name. Each test runs a table of header
 * blocks, without a socket or a parsed request in between.
 */
#include "platform/http_head.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

using namespace kestrune;

TEST(HttpHeadTest, ReadsContentLength) {
    struct Case {
        std::string header;
        std::int64_t length;
    };
    // Blanks around the number are dropped and a sign is accepted, but text left after the digits
    // voids the value: "1 2", "12:13" and "1e3" give 0, not 1 or 12. A number out of range is
    // clamped to the nearest end of int64. A negative length is returned as it stands, so callers
    // have to check for it.
    const Case cases[] = {
        {"POST / HTTP/1.1", 0},
        {"POST / HTTP/1.1\r\nContent-Length: 12", 12},
        {"POST / HTTP/1.1\r\nCONTENT-LENGTH:\t 12 \t", 12},
        {"POST / HTTP/1.1\r\nContent-Length: +12", 12},
        {"POST / HTTP/1.1\r\nContent-Length: -3", -3},
        {"POST / HTTP/1.1\r\nContent-Length: 1 2", 0},
        {"POST / HTTP/1.1\r\nContent-Length: 12:13", 0},  // the text after the first colon
        {"POST / HTTP/1.1\r\nContent-Length: ", 0},
        {"POST / HTTP/1.1\r\nX-Content-Length: 5", 0},
        {"POST / HTTP/1.1\r\nContent-Length : 5", 0},  // the name must end at the colon
        {"POST / HTTP/1.1\r\n\r\nContent-Length: 7", 7},  // empty lines are skipped
        {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999", INT64_MAX},
        {"POST / HTTP/1.1\r\nContent-Length: -99999999999999999999", INT64_MIN},
        {"POST / HTTP/1.1\r\nContent-Length: 1e3", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(HttpHead::contentLength(c.header), c.length);
    }
}

TEST(HttpHeadTest, LooksUpTheFirstFieldOfAName) {
    struct Case {
        std::string header;
        std::optional<std::string> admin;
    };
    // An absent field gives nullopt while a present but empty one gives "". A longer name such as
    // X-Admin-Key does not match, and the value runs past further colons, as in "a:b".
    const Case cases[] = {
        {"GET / HTTP/1.1\r\nX-Admin: key\r\nAuthorization: Bearer abc", "key"},
        {"GET / HTTP/1.1\r\nx-admin:key  \t\r\nauthorization: bearer abc", "key"},
        {"GET / HTTP/1.1\r\nX-ADMIN: a:b\r\nAUTHORIZATION: BEARER abc def", "a:b"},
        {"GET / HTTP/1.1\r\nAuthorization: Basic dTpw", std::nullopt},
        {"GET / HTTP/1.1\r\nX-Admin-Key: k\r\nX-Admin: first\r\nX-Admin: second", "first"},
        {"GET / HTTP/1.1\r\nX-Admin:", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(HttpHead::field(c.header, "X-Admin"), c.admin);
    }
}
