// Feeds arbitrary bytes to the browser bridge as the bytes of one connection, through the code its
// worker runs on what a socket gives: the framing that decides when a request is whole or too
// large, the check of its origin and host, its routing, and the reading of a result body with its
// screenshot. Beyond not crashing:
// - framing never depends on how the bytes arrive, and a whole request lies within them;
// - a request is served only with the extension's exact origin and this address as every host;
// - a result's screenshot, when it decodes, is the bytes its Base64 text spells.

#include "fuzz_check.h"

#include "core/access/bridge_request.h"
#include "platform/base64.h"
#include "platform/http_head.h"
#include "platform/text.h"

#include "core/access/bridge_frames.h"

#include <cstdint>
#include <string>

using namespace kestrune;
using FuzzCheck::require;

namespace {

// The origin the seeds carry; the port is the one the extension is built to poll.
constexpr std::string_view origin = "chrome-extension://kestrunetestextension";

using Frame = BridgeRequest::Frame;

bool sameFrame(const Frame& one, const Frame& other) {
    return one.state == other.state && one.headEnd == other.headEnd && (!one.headEnd || one.total == other.total);
}

// Whether every Host line of the head names this loopback address and port, in any letter case.
bool hostsAreLoopback(std::string_view head, std::uint16_t port) {
    bool loopback = true;
    HttpHead::forEachLine(head, [&](std::string_view line) {
        if (!HttpHead::names(line, "Host")) return false;
        auto host = HttpHead::value(line);
        for (auto& each : host)
            if (each >= 'A' && each <= 'Z') each = static_cast<char>(each - 'A' + 'a');
        const auto suffix = ":" + std::to_string(port);
        loopback = loopback && (host == "127.0.0.1" + suffix || host == "localhost" + suffix);
        return false;
    });
    return loopback;
}

void checkResult(std::string_view body, const std::string& bytes) {
    const auto read = BridgeRequest::result(body);
    if (!read || !read->screenshot || !*read->screenshot) return;
    const auto& image = **read->screenshot;
    require(Base64::decode(Base64::encode(image)) == image, "A screenshot's bytes do not survive Base64.", bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto frame = framedInPieces(bytes, bytes.size() + 1);
    const std::size_t piece = 1 + (size ? data[size - 1] % 61 : 0);
    require(sameFrame(framedInPieces(bytes, piece), frame), "Framing depends on how the bytes arrive.", bytes);
    if (frame.state != Frame::State::whole) return 0;
    require(frame.headEnd && frame.total <= bytes.size() && frame.total <= BridgeRequest::mostBytes,
            "A whole request lies beyond the bytes.", bytes);

    const auto head = BridgeRequest::head(bytes, frame);
    const auto body = BridgeRequest::body(bytes, frame);
    require(Text::isUtf8(head), "A request's head is not UTF-8 once repaired.", bytes);
    require(body.size() == frame.total - *frame.headEnd - 4, "A request's body is not its announced length.", bytes);

    const auto route = BridgeRequest::route(head, origin, BrowserBridge::port);
    require(BridgeRequest::route(head, "", BrowserBridge::port) == BridgeRequest::Route::refused, "An empty origin served a request.", bytes);
    if (route != BridgeRequest::Route::refused) {
        require(HttpHead::field(head, "Origin") == origin, "A request from another origin was served.", bytes);
        require(hostsAreLoopback(head, BrowserBridge::port), "A request naming another host was served.", bytes);
    }
    // A result body is read only once routed, but the reader is cheap and the body is the
    // extension's text either way.
    checkResult(body, bytes);
    return 0;
}
