/*
 * Plays the client side of HTTP over a blocking loopback TCP socket, with nothing between the test
 * and the bytes. A connection owns one descriptor from construction to destruction, and its sends
 * and receives share that stream, so bytes taken by one receive are gone for the next. Receiving
 * runs through one loop bounded by a byte count and a deadline. The free functions build on this:
 * a one-shot exchange, a splitter for the reply text, a port picker and a poll over many
 * connections.
 */
#include "fakes/raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <stdexcept>

RawConnection::RawConnection(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The destructor doesn't run when a constructor throws, so the descriptor has to be closed
    // here.
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        throw std::runtime_error("connect failed");
    }
}

RawConnection::~RawConnection() {
    ::close(fd_);
}

bool RawConnection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE
        // could end the whole test process.
        const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        // The kernel may take only part of the bytes, so the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

bool RawConnection::sendByteByByte(std::string_view bytes) {
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    for (std::size_t at = 0; at < bytes.size(); ++at)
        if (!send(bytes.substr(at, 1))) return false;
    return true;
}

void RawConnection::finishSending() {
    ::shutdown(fd_, SHUT_WR);
}

RawConnection::Received RawConnection::receiveAll(std::chrono::milliseconds limit) {
    return receiveAtLeast(std::numeric_limits<std::size_t>::max(), limit);
}

RawConnection::Received RawConnection::receiveAtLeast(std::size_t count, std::chrono::milliseconds limit) {
    Received received;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::array<char, 65536> buffer;
    while (received.bytes.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        // The time left is worked out anew each round, so interrupted polls and trickling bytes
        // can't stretch the limit. Less than a whole millisecond counts as expired.
        if (left <= 0) return received;
        pollfd ready{fd_, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return received;
        // Never asks for more than is still missing: with a count of 70000, after a full 65536
        // bytes the next read takes at most 4464.
        const auto wanted = std::min(buffer.size(), count - received.bytes.size());
        const ssize_t got = ::recv(fd_, buffer.data(), wanted, 0);
        if (got < 0 && errno == EINTR) continue;
        // Zero is an orderly end and a negative result a failure such as a reset; both count as
        // closed, and bytes already received are kept.
        if (got <= 0) {
            received.closed = true;
            return received;
        }
        received.bytes.append(buffer.data(), static_cast<std::size_t>(got));
    }
    return received;
}

std::string rawExchange(std::uint16_t port, std::string_view request) {
    RawConnection connection(port);
    connection.send(request);
    return connection.receiveAll().bytes;
}

std::optional<std::string> RawReply::header(std::string_view name) const {
    const std::string prefix = "\r\n" + std::string(name) + ": ";
    const auto at = head.find(prefix);
    if (at == std::string::npos) return std::nullopt;
    const auto start = at + prefix.size();
    // The last header has no line end after it in `head`, so the search gives npos and substr
    // clamps the huge length to the end of the text.
    return head.substr(start, head.find("\r\n", start) - start);
}

RawReply parseReply(std::string_view bytes) {
    RawReply reply;
    const auto end = bytes.find("\r\n\r\n");
    reply.head = std::string(bytes.substr(0, end));
    if (end != std::string_view::npos) reply.body = std::string(bytes.substr(end + 4));
    // In "HTTP/1.1 404 Not Found" the code fills positions 9 to 11, hence the minimum of 12; any
    // other start leaves the status 0.
    if (reply.head.rfind("HTTP/1.1 ", 0) == 0 && reply.head.size() >= 12) reply.status = std::stoi(reply.head.substr(9, 3));
    return reply;
}

std::uint16_t freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof address;
    // The port is still zero here, so bind lets the system choose one and getsockname reads it
    // back.
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("no free port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

// Each pass gives every open connection up to 10 ms and discards what it reads, so replies can't
// be read afterwards. The deadline is checked only between passes: 100 open connections can
// overrun it by about a second.
std::vector<bool> waitForClosed(std::vector<std::unique_ptr<RawConnection>>& connections, std::size_t count,
                                std::chrono::milliseconds limit) {
    std::vector<bool> closed(connections.size(), false);
    std::size_t seen = 0;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (seen < count && std::chrono::steady_clock::now() < deadline)
        for (std::size_t n = 0; n < connections.size(); ++n)
            if (!closed[n] && connections[n]->receiveAll(std::chrono::milliseconds(10)).closed) {
                closed[n] = true;
                ++seen;
            }
    return closed;
}
