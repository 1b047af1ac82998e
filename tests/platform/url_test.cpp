/*
 * Runs tables of inputs through Url's functions and compares each result with the exact text
 * expected, or with no value where the input must be refused. The tests share no state, but they
 * do lean on each other's functions. The loopback test takes its hosts from parse, and the
 * encoding test sends encoded text back through resolve to show that both agree on what needs
 * escaping. A trace names the row at fault in the larger tables.
 */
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
        // A mismatch here ends the whole test, so the lines below read the parts only when a parse
        // was expected and succeeded.
        ASSERT_EQ(parts.has_value(), c.parses);
        if (!parts) continue;
        EXPECT_EQ(parts->scheme, c.scheme);
        EXPECT_EQ(parts->host, c.host);
    }
}

TEST(UrlTest, TellsLoopbackHostsFromEveryOtherName) {
    struct Case { std::string_view address; bool loopback; };
    const Case cases[] = {
        {"http://127.0.0.1:47640", true},
        {"http://127.8.9.10/", true},
        {"http://127.1/", true},                  // the parser writes every IPv4 form in dotted decimal
        {"http://2130706433/", true},
        {"http://LocalHost:4/", true},
        {"http://[::1]:47640/", true},
        {"http://[0:0:0:0:0:0:0:1]/", true},
        {"http://128.0.0.1/", false},
        {"http://126.255.255.255/", false},
        {"http://0.0.0.0/", false},               // reaches this computer, but is no loopback name
        {"http://10.0.0.1/", false},
        {"http://[::2]/", false},
        {"http://[::ffff:127.0.0.1]/", false},
        {"http://127.0.0.1./", false},
        {"http://127.0.0.1.example.com/", false},
        {"http://localhost.example.com/", false},
        {"http://localhost./", false},
        {"http://kestrune.example.com/", false},
        {"file:///tmp/k", false},                 // no host at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.address));
        const auto parts = Url::parse(c.address);
        ASSERT_TRUE(parts);
        EXPECT_EQ(Url::isLoopbackHost(parts->host), c.loopback);
    }
    // These hosts skip the parser, so nothing has put them in order. The check itself must insist
    // on four decimal parts of at most 255: too few or too many parts, an empty part, 256, an
    // overlong run of zeros and a trailing space all fail.
    for (const std::string_view host : {"127.0.0", "127.0.0.1.1", "127.0.0.256", "127.00000.0.1", "127..0.1", ".127.0.0.1", "127.0.0.1 "})
        EXPECT_FALSE(Url::isLoopbackHost(host)) << host;
}

TEST(UrlTest, ResolvesReferencesAgainstABase) {
    // An empty resolved means that the pair must give no URL at all.
    struct Case { std::string_view base, reference; std::optional<std::string_view> resolved; };
    // Dot segments are worked off from left to right: in "/v1/tasks/x/../../session/end" the first
    // ".." removes x and the second removes tasks, leaving "/v1/session/end". An escaped slash
    // separates nothing, so "x%2F..%2Fy" is one segment and stays untouched. The zero-byte row
    // gives its length, 4, or the literal would shrink to the valid "/x".
    const Case cases[] = {
        {"http://127.0.0.1:47640", "/v1/open", "http://127.0.0.1:47640/v1/open"},
        // An absolute path replaces the base's path, query and fragment; its own query stays.
        {"http://h:9/base/path/?x=1#f", "/v1/update?version=1.2%20b&build=42", "http://h:9/v1/update?version=1.2%20b&build=42"},
        {"http://h/a/b", "c/d", "http://h/a/c/d"},
        {"http://h/a/b", "g;x?y#s", "http://h/a/g;x?y#s"},
        {"http://h/a/b", "?q=1", "http://h/a/b?q=1"},
        {"http://h/a/b?q#f", "", "http://h/a/b?q"},
        {"http://h/a/b?q#f", "#g", "http://h/a/b?q#g"},
        // Dot segments go, so a path can climb out of where it began, but never above the root.
        {"http://h/a/b", "/v1/tasks/x/../../session/end", "http://h/v1/session/end"},
        {"http://h/a/b", "../../../x", "http://h/x"},
        {"http://h/a/b", "/v1/x%2F..%2Fy", "http://h/v1/x%2F..%2Fy"},
        {"http://h/a/b", "//other.example/x", "http://other.example/x"},
        {"http://h/a/b", "https://other.example/x", "https://other.example/x"},
        {"http://[::1]:9/", "/x", "http://[::1]:9/x"},
        // Text that is not a URI reference forms no URL rather than being escaped into another.
        {"http://h/a/b", "/v1/update?version=1.2 b", std::nullopt},
        {"http://h/a/b", "/v1/\xc3\xa9", std::nullopt},
        {"http://h/a/b", "/x%2", std::nullopt},
        {"http://h/a/b", "/x%zz", std::nullopt},
        {"http://h/a/b", "/x\r\nHost: evil", std::nullopt},
        {"http://h/a/b", std::string_view("/x\0y", 4), std::nullopt},
        {"example.com", "/x", std::nullopt},
        {"", "/x", std::nullopt},
        {"http://exa mple.com", "/x", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + std::string(c.reference));
        const auto resolved = Url::resolve(c.base, c.reference);
        // Presence is compared before the text, since reading an empty optional is undefined; the
        // message shows the URL that came out when none was expected.
        ASSERT_EQ(resolved.has_value(), c.resolved.has_value()) << resolved.value_or("(none)");
        if (resolved) {
            EXPECT_EQ(*resolved, *c.resolved);
        }
    }
}

// The two encoders differ only over ":", "@", "/" and "?", which a query may hold as they are but
// a path segment escapes. A percent sign is always escaped, so "%20" becomes "%2520" and decoding
// once returns the original text. Bytes beyond ASCII are escaped one at a time.
TEST(UrlTest, EncodesQueryComponentsAndPathSegments) {
    struct Case { std::string_view text, query, segment; };
    const Case cases[] = {
        {"", "", ""},
        {"AZaz09-._~", "AZaz09-._~", "AZaz09-._~"},
        {"a:b@c/d?e", "a:b@c/d?e", "a%3Ab%40c%2Fd%3Fe"},
        {"1.2 b", "1.2%20b", "1.2%20b"},
        {"a+b&c=d#e", "a%2Bb%26c%3Dd%23e", "a%2Bb%26c%3Dd%23e"},
        {"%20", "%2520", "%2520"},
        {"../x", "../x", "..%2Fx"},
        {"!$'()*,;[]", "%21%24%27%28%29%2A%2C%3B%5B%5D", "%21%24%27%28%29%2A%2C%3B%5B%5D"},
        {"\"<>\\^`{|}", "%22%3C%3E%5C%5E%60%7B%7C%7D", "%22%3C%3E%5C%5E%60%7B%7C%7D"},
        {"caf\xc3\xa9", "caf%C3%A9", "caf%C3%A9"},
        {std::string_view("\r\n\0\x7f", 4), "%0D%0A%00%7F", "%0D%0A%00%7F"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(Url::queryComponent(c.text), c.query);
        EXPECT_EQ(Url::pathSegment(c.text), c.segment);
        // Whatever the text, the encoded forms resolve as they stand: nothing in them is rewritten.
        EXPECT_EQ(Url::resolve("http://h", "/q?v=" + Url::queryComponent(c.text)), "http://h/q?v=" + std::string(c.query));
        // The base ends in a slash, so the segment is added after "/a/". Escaping matters here: a
        // bare "a:b" would be read as a URL with scheme "a", and the slash in "../x" would make a
        // dot segment that climbs out of "/a/".
        EXPECT_EQ(Url::resolve("http://h/a/", Url::pathSegment(c.text)), "http://h/a/" + std::string(c.segment));
    }
}

// Stricter than queryComponent with ASCII, as "/" and ":" are escaped too, yet looser beyond it.
// In ill-formed text each byte stands alone: "\xc3" lacks its second byte, so it becomes "%C3" and
// the zero byte after it a separate "%00".
TEST(UrlTest, EncodesFormComponentsKeepingUnicodeLettersMarksAndNumbers) {
    struct Case { std::string_view text, form; };
    const Case cases[] = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},                       // a letter beyond ASCII stays
        {"e\xcc\x81", "e\xcc\x81"},                           // so does a combining mark
        {"\xd9\xa3\xe2\x85\xa7", "\xd9\xa3\xe2\x85\xa7"},     // Arabic-Indic three, Roman numeral eight
        {"a b+c&d=e/f:g", "a%20b%2Bc%26d%3De%2Ff%3Ag"},
        {"\xc2\xa0\xe2\x80\x94\xf0\x9f\x98\x80", "%C2%A0%E2%80%94%F0%9F%98%80"},  // space, dash, emoji
        {std::string_view("\xff\xc3\0", 3), "%FF%C3%00"},        // ill-formed bytes, one by one
    };
    for (const auto& c : cases) EXPECT_EQ(Url::formComponent(c.text), c.form) << c.form;
}

// A plus sign stays a plus, not a space. One bad escape refuses the whole text, and so does "%FF",
// a complete escape whose byte can't occur in UTF-8.
TEST(UrlTest, PercentDecodesOnlyWholeEscapesIntoUtf8) {
    EXPECT_EQ(Url::percentDecoded("a%20b+c%2b%C3%A9"), "a b+c+\xc3\xa9");
    EXPECT_EQ(Url::percentDecoded(""), "");
    for (const std::string_view bad : {"%", "%2", "%zz", "a%2g", "%FF"}) EXPECT_FALSE(Url::percentDecoded(bad)) << bad;
}

// Items are split at "&" and then at the first "=", so "k==v" gives the value "=v". Empty pieces
// and repeated names are kept in order, and a "#" ends the query. Malformed text such as "%zz"
// refuses the entire query, which differs from an empty list, whereas a well-formed escape that
// isn't UTF-8 only empties its own value.
TEST(UrlTest, SplitsQueriesIntoDecodedItems) {
    using Items = std::vector<std::pair<std::string, std::string>>;
    struct Case { std::string_view query; std::optional<Items> items; };
    const Case cases[] = {
        {"", Items{}},
        {"code=a%2Fb&state=x", Items{{"code", "a/b"}, {"state", "x"}}},
        {"flag&=v&k==v", Items{{"flag", ""}, {"", "v"}, {"k", "=v"}}},
        {"a=1&&a=2", Items{{"a", "1"}, {"", ""}, {"a", "2"}}},
        {"a=%FF&b=1", Items{{"a", ""}, {"b", "1"}}},           // a value that is not UTF-8 is empty
        {"a=1#b=2", Items{{"a", "1"}}},
        {"#b=2", Items{}},
        {"a=1 2", std::nullopt},
        {"a=%zz", std::nullopt},
        {"a=\xc3\xa9", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.query));
        EXPECT_EQ(Url::queryItems(c.query), c.items);
    }
}

}  // namespace
}  // namespace kestrune
