#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/access/bridge_request.h"

namespace kestrune {

// The frame the bridge's worker makes of the bytes when they arrive `piece` bytes at a time: it
// stops reading once they are whole or too large.
inline BridgeRequest::Frame framedInPieces(std::string_view bytes, std::size_t piece) {
    std::string received;
    BridgeRequest::Frame frame;
    for (std::size_t at = 0; at < bytes.size() && frame.state == BridgeRequest::Frame::State::partial; at += piece) {
        const auto added = bytes.substr(at, piece);
        received.append(added);
        frame = BridgeRequest::advance(frame, received, added.size());
    }
    return frame;
}

}  // namespace kestrune
