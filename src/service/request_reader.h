#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// Reading one HTTP/1.1 request: when the bytes received so far are whole, and the small parser of
// the request line, the target and the headers. The header text is what precedes the first
// CR LF CR LF; it is split into lines at CR LF only, and header names and the bearer scheme are
// matched without regard to ASCII letter case.
namespace kestrune::RequestReader {

inline constexpr std::size_t readSize = 16384;      // bytes asked of the socket per read
inline constexpr std::size_t maxBytes = 8'000'000;  // the most one connection may send for one request

struct Frame {
    enum class State { partial, whole, refused };
    State state = State::partial;
    bool headerKnown = false;      // the blank line has been seen; the two lengths below hold
    std::size_t headerLength = 0;  // bytes before the CR LF CR LF
    std::size_t bodyLength = 0;    // the Content-Length
    std::size_t total() const { return headerLength + 4 + bodyLength; }
};

// Where the bytes received so far stand: partial while more are needed; whole once the header,
// its blank line and Content-Length body bytes are there (bytes after them are ignored); refused
// when the length is negative, the header and body would pass maxBytes, or maxBytes have arrived
// without a blank line. `searchFrom` skips bytes already known to hold no CR LF CR LF. Never throws.
Frame frame(std::string_view received, std::size_t searchFrom = 0);

// The header text of the bytes before the blank line: the empty text when they are not UTF-8.
std::string_view headerText(std::string_view headerBytes);

struct RequestLine {
    std::string method = "GET";
    std::string target = "/";
};
// The first non-empty line split at runs of spaces: method and target; "GET" and "/" where missing.
RequestLine requestLine(std::string_view header);
// The target up to its first "?" (empty pieces skipped); the whole target when nothing remains.
std::string pathOnly(std::string_view target);
// The percent-decoded items of the target's query; a part that does not decode is empty; items
// with an empty key are dropped and a later key replaces an earlier one.
std::map<std::string, std::string> queryItems(std::string_view target);
// The token of the first Authorization line whose value uses the Bearer scheme; none without one.
std::optional<std::string> bearer(std::string_view header);
// Whether X-Admin carries the administrator's key (the service's setting); never when the key is empty.
bool allowsAdmin(std::string_view header, std::string_view adminKey);
inline constexpr int maxNesting = 64;  // arrays and objects inside one another, the body's own included

// The body when it is one JSON object; the empty object for anything else: the empty body, and a
// body nesting arrays and objects deeper than maxNesting, which is refused before it is parsed
// (deep nesting costs the parser many times the body's size in memory).
nlohmann::json bodyObject(std::string_view body);

// The values the route table takes, in its order.
struct Parsed {
    std::string method;
    std::string path;
    std::map<std::string, std::string> query;
    std::optional<std::string> token;
    bool admin = false;
    std::string_view body;  // the body bytes given to parse(), unread
};
// Parses a whole request given its header bytes (before the blank line) and its body bytes; the
// body is left as it came, for the route that reads one. `admin` holds when X-Admin carries `adminKey`.
Parsed parse(std::string_view headerBytes, std::string_view body, std::string_view adminKey);

}  // namespace kestrune::RequestReader
