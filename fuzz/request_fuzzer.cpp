// Feeds arbitrary bytes to the service as the bytes of one connection: the framing that decides
// when a request is whole, the parsers of its parts, and the route table over real stores in a
// scratch data folder. The model APIs point at a loopback port that is bound but never listens,
// so a task round fails at connect and nothing leaves the machine.
//
// The input "@token@" stands for the token of a live session of the local account, and the
// administrator's key is "fuzz-admin-key", so that the fuzzer can reach the routes behind them.

#include "fuzz_check.h"
#include "fuzz_service.h"

#include "platform/json_text.h"
#include "platform/text.h"
#include "service/cloud_server.h"
#include "service/request_reader.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace kestrune;
using FuzzCheck::fail;
using FuzzCheck::require;

namespace {

// How the event loop frames the bytes when they arrive `piece` bytes at a time: it searches only
// the bytes that may complete a blank line, and once the header is known it only counts bytes.
RequestReader::Frame framedInPieces(std::string_view bytes, std::size_t piece) {
    std::string received;
    RequestReader::Frame frame;
    for (std::size_t at = 0; at < bytes.size() && frame.state == RequestReader::Frame::State::partial; at += piece) {
        const auto before = received.size();
        received.append(bytes.substr(at, piece));
        if (frame.headerKnown) {
            if (received.size() >= frame.total()) frame.state = RequestReader::Frame::State::whole;
        } else {
            frame = RequestReader::frame(received, before >= 3 ? before - 3 : 0);
        }
    }
    return frame;
}

bool sameFrame(const RequestReader::Frame& one, const RequestReader::Frame& other) {
    return one.state == other.state && one.headerKnown == other.headerKnown && one.headerLength == other.headerLength &&
           one.bodyLength == other.bodyLength;
}

// A reply as a client reads it: a status line, headers ending in a blank line, and exactly
// Content-Length body bytes (none for HEAD), the body of a JSON reply being JSON. A 500 is the
// answer to a failure nobody foresaw, so fuzzed input must never cause one; only a task round,
// whose model API cannot be reached here, ends in one by design.
void checkReply(CloudServer::Reply& reply, const std::string& method, const std::string& path) {
    const auto& bytes = reply.bytes;
    require(bytes.starts_with("HTTP/1.1 ") && bytes.size() > 12, "A reply lacks its status line.", bytes);
    const bool taskRound = method == "POST" && (path == "/v1/tasks" || (path.starts_with("/v1/tasks/") && !path.ends_with("/finish")));
    require(bytes.substr(9, 3) != "500" || taskRound, "A request caused an unforeseen failure.", bytes);
    const auto end = bytes.find("\r\n\r\n");
    require(end != std::string::npos, "A reply's header has no end.", bytes);
    const std::string_view head(bytes.data(), end + 2);
    constexpr std::string_view lengthName = "\r\nContent-Length: ";
    const auto lengthAt = head.find(lengthName);
    require(lengthAt != std::string_view::npos, "A reply has no Content-Length.", bytes);
    const auto lengthText = head.substr(lengthAt + lengthName.size());
    const auto length = std::strtoull(std::string(lengthText.substr(0, lengthText.find("\r\n"))).c_str(), nullptr, 10);

    std::string body = bytes.substr(end + 4);
    if (reply.stream) {
        require(body.empty() && method != "HEAD", "A streamed reply carries bytes of its own.", bytes);
        for (auto piece = reply.stream->next(); !piece.empty(); piece = reply.stream->next()) body += piece;
    }
    if (method == "HEAD") {
        require(body.empty(), "A reply to HEAD has a body.", bytes);
        return;
    }
    require(body.size() == length, "A reply's body is not its Content-Length.", bytes);
    require(body.find(FuzzService::secretText) == std::string::npos, "A reply carries a file from outside the site.", bytes);
    if (head.find("\r\nContent-Type: application/json\r\n") != std::string_view::npos)
        require(JsonText::parse(body).has_value(), "A JSON reply's body is not JSON.", bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& live = FuzzService::get();
    const auto bytes = Text::replaceAll(std::string_view(reinterpret_cast<const char*>(data), size), "@token@", live.token);

    const auto frame = RequestReader::frame(bytes);
    // The event loop reads whatever the socket gives; any split must frame the bytes the same way.
    const std::size_t piece = 1 + (size ? data[size - 1] % 61 : 0);
    require(sameFrame(framedInPieces(bytes, piece), frame), "Framing depends on how the bytes arrive.", bytes);
    if (frame.state != RequestReader::Frame::State::whole) return 0;
    require(frame.total() <= bytes.size() && frame.total() <= RequestReader::maxBytes, "A whole request lies beyond the bytes.", bytes);

    const std::string_view received(bytes);
    const auto request = RequestReader::parse(received.substr(0, frame.headerLength),
                                              received.substr(frame.headerLength + 4, frame.bodyLength), FuzzService::adminKey);
    for (const auto& [key, value] : request.query) require(!key.empty(), "A query item has an empty key.", bytes);
    require(RequestReader::bodyObject(request.body).is_object(), "A request body reads as something other than an object.", bytes);

    auto reply = live.server.handle(request.method, request.path, request.query, request.token, request.admin, request.body);
    checkReply(reply, request.method, request.path);
    return 0;
}
