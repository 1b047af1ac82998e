#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A client that speaks raw bytes to a server on 127.0.0.1, so tests control every byte of a
// request and see every byte of the reply.
class RawConnection {
public:
    // Connects at once; throws std::runtime_error when the connection fails.
    explicit RawConnection(std::uint16_t port);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // Sends all the bytes; false when the peer closed or failed first.
    bool send(std::string_view bytes);
    // Sends one byte per write with Nagle's delay off, so the bytes travel apart.
    bool sendByteByByte(std::string_view bytes);
    // Ends the sending side: the server reads the end of the stream.
    void finishSending();
    struct Received {
        std::string bytes;
        bool closed = false;  // the peer ended the connection (a close or a reset) within the limit
    };
    // Reads until the peer ends the connection or `limit` passes.
    Received receiveAll(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Reads until at least `count` bytes have come, the peer ends the connection or `limit` passes;
    // the rest stays unread, so the peer's sending can be held up on purpose.
    Received receiveAtLeast(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10));

private:
    int fd_ = -1;
};

// Sends `request` on a new connection and answers everything the server sent before it closed.
std::string rawExchange(std::uint16_t port, std::string_view request);

// Which of the connections the server closed, once at least `count` of them are closed or `limit`
// has passed. A test that goes on to finish the others waits for this first, so that the server
// has taken everything already sent before any request ends and gives back what it held.
std::vector<bool> waitForClosed(std::vector<std::unique_ptr<RawConnection>>& connections, std::size_t count,
                                std::chrono::milliseconds limit = std::chrono::seconds(20));

// A reply split into its parts.
struct RawReply {
    int status = 0;
    std::string head;  // the status line and headers, without the blank line
    std::string body;
    // The value of the first header named `name` (exact letter case), or none.
    std::optional<std::string> header(std::string_view name) const;
};
// Splits reply bytes; a reply without a blank line is all head.
RawReply parseReply(std::string_view bytes);

// A port that was free on every interface a moment ago.
std::uint16_t freePort();
