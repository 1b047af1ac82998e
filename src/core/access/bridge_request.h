#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/access/browser_bridge.h"

// How the browser bridge reads what reaches its port: when the bytes of a connection make a whole
// request, whom it serves and where a request goes, and what a result body says. The bridge's
// worker calls these on the bytes as they arrive; they keep no state and never throw.
namespace kestrune::BridgeRequest {

// A screenshot of a large screen fits; anything longer is no request of the extension's, and
// holding it would let any local process fill the memory.
inline constexpr std::size_t mostBytes = 16 * 1024 * 1024;

// What the bytes of one connection amount to so far.
struct Frame {
    std::optional<std::size_t> headEnd;  // where the blank line begins, once seen
    std::size_t total = 0;               // head, blank line and body, once the head is known
    enum class State { partial, whole, tooLarge };
    State state = State::partial;
};

// The frame once `added` more bytes came, `received` holding every byte so far and `frame` what
// the earlier ones made. The blank line may straddle two reads, so its search starts a little
// before the new bytes; a Content-Length that is not a usable number counts as no body, and one
// past the cap (or as many bytes as the cap without a head) makes the request too large.
Frame advance(Frame frame, std::string_view received, std::size_t added);

// The head of a whole request, its bytes repaired to UTF-8, as the router reads it.
std::string head(std::string_view received, const Frame& frame);
// The body of a whole request: exactly the bytes its Content-Length announced.
std::string_view body(std::string_view received, const Frame& frame);

enum class Route { refused, preflight, poll, result, unknown };
// Where a request with this head goes: refused (404) unless its Origin is exactly `origin` (an
// empty origin serves nobody) and every Host it names is this loopback address and `port`; then by
// its first line: OPTIONS, a "/poll", a "/result", or nothing the bridge knows.
Route route(std::string_view head, std::string_view origin, std::uint16_t port);

// What a result body says: the id of the command it answers, the extension's reply read by type,
// and, when it carries a "screenshot" text, that screenshot's bytes (none inside when it is no
// Base64, bare or after "base64," in a data address). None when the body is no JSON object.
struct Result {
    std::optional<std::string> id;
    BrowserReply reply;
    std::optional<std::optional<std::string>> screenshot;
};
std::optional<Result> result(std::string_view body);

}  // namespace kestrune::BridgeRequest
