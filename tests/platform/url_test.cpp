#include "platform/url.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(UrlTest, ReadsSchemeAndHostOfAbsoluteUrls) {
    struct Case { std::string_view text; bool parses; std::string_view scheme, host; };
    const Case cases[] = {
        {"https://example.com/a?b=c", true, "https", "example.com"},
        {"HTTPS://Example.com", true, "https", "Example.com"},
        {"http://127.0.0.1:8080/x", true, "http", "127.0.0.1"},
        {"ftp://files.example.com/k.dmg", true, "ftp", "files.example.com"},
        {"file:///tmp/k.dmg", true, "file", ""},
        {"https:///k", true, "https", ""},                     // no authority: "k" is the path, not a host
        {"HTTPS:///k", true, "https", ""},
        {"http:///localhost/x", true, "http", ""},
        {"https:/k", true, "https", ""},
        {"https://k", true, "https", "k"},
        {"https://u@k:8443/x", true, "https", "k"},
        {"example.com/k.dmg", false, "", ""},
        {"", false, "", ""},
        {"https://", false, "", ""},
        {"https://exa mple.com", false, "", ""},
        {std::string_view("https://a.com\0.evil", 19), false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        const auto parts = Url::parse(c.text);
        ASSERT_EQ(parts.has_value(), c.parses);
        if (!parts) continue;
        EXPECT_EQ(parts->scheme, c.scheme);
        EXPECT_EQ(parts->host, c.host);
    }
}

}  // namespace
}  // namespace kestrune
