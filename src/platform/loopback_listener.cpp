#include "platform/loopback_listener.h"

#include "platform/kestrune_error.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace kestrune {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Milliseconds left for poll(2): 0 once the deadline has passed.
int millisecondsUntil(SteadyClock::time_point deadline) {
    // Rounded up, so that 0.4 ms left polls for 1 ms rather than spinning on zero timeouts until
    // the deadline. The cap keeps the count within int: with 90 s left the answer is 60000, and
    // callers must poll again for the rest.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

// Waits for `events` on one descriptor until the deadline; false when time ran out.
bool awaitDescriptor(int fd, short events, SteadyClock::time_point deadline, int alsoWake = -1) {
    // True means only that something happened: readiness, an error or hang-up on `fd`, or a signal
    // on `alsoWake`. The caller has to repeat its own call to learn which. A poll that ends at the
    // 60 s cap before the deadline goes round again.
    while (true) {
        std::array<pollfd, 2> watched{pollfd{fd, events, 0}, pollfd{alsoWake, POLLIN, 0}};
        const int polled = ::poll(watched.data(), alsoWake >= 0 ? 2 : 1, millisecondsUntil(deadline));
        if (polled < 0 && errno == EINTR) continue;
        if (polled > 0) return true;
        if (polled < 0 || SteadyClock::now() >= deadline) return false;
    }
}

// One read sets the eventfd's counter back to zero, however many signals had added up; on a
// counter already at zero it fails at once instead of blocking.
void drainWake(int fd) {
    std::uint64_t count = 0;
    (void)!::read(fd, &count, sizeof count);
}

// Adds one to the counter, which keeps the descriptor readable until it is drained, so a signal
// sent before the other thread polls is not lost.
void signalWake(int fd) {
    const std::uint64_t one = 1;
    (void)!::write(fd, &one, sizeof one);
}

}  // namespace

// The source is left with -1, so its destructor does not close the descriptor now owned here.
LoopbackConnection::LoopbackConnection(LoopbackConnection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

LoopbackConnection& LoopbackConnection::operator=(LoopbackConnection&& other) noexcept {
    // Moving onto itself must not close the socket it is about to keep.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

LoopbackConnection::~LoopbackConnection() {
    if (fd_ >= 0) ::close(fd_);
}

LoopbackConnection::Received LoopbackConnection::read(std::size_t most, std::chrono::milliseconds wait) {
    Received received;
    // At least one byte of room, because recv into an empty buffer returns 0, which readInto would
    // take for the peer's end.
    std::string buffer(std::max<std::size_t>(most, 1), '\0');
    const auto got = readInto(buffer, wait);
    received.status = got.status;
    if (got.status == Status::received) {
        buffer.resize(got.count);
        received.bytes = std::move(buffer);
    }
    return received;
}

LoopbackConnection::ReadInto LoopbackConnection::readInto(std::span<char> buffer, std::chrono::milliseconds wait) {
    ReadInto outcome;
    const auto deadline = SteadyClock::now() + wait;
    while (true) {
        // Reading comes before waiting, so a zero wait still collects bytes that have already
        // arrived.
        const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), 0);
        if (got > 0) {
            outcome.status = Status::received;
            outcome.count = static_cast<std::size_t>(got);
            return outcome;
        }
        if (got == 0) {
            outcome.status = Status::ended;
            return outcome;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            outcome.status = Status::failed;
            return outcome;
        }
        // The outcome still holds its default `waiting` here, which also covers a poll that
        // failed.
        if (SteadyClock::now() >= deadline || !awaitDescriptor(fd_, POLLIN, deadline)) return outcome;
    }
}

bool LoopbackConnection::write(std::string_view bytes, std::chrono::milliseconds wait) {
    // One deadline covers the whole text, not each send: if 6 of 10 bytes go out first, the other
    // 4 have only the time that remains.
    const auto deadline = SteadyClock::now() + wait;
    while (!bytes.empty()) {
        // Without MSG_NOSIGNAL, sending to a peer that has gone would raise SIGPIPE, which by
        // default ends the process.
        const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
        if (SteadyClock::now() >= deadline || !awaitDescriptor(fd_, POLLOUT, deadline)) return false;
    }
    return true;
}

bool LoopbackConnection::peerClosed() {
    std::array<char, 4096> dropped;
    while (true) {
        const ssize_t got = ::recv(fd_, dropped.data(), dropped.size(), 0);
        if (got > 0) continue;
        if (got == 0) return true;
        if (errno == EINTR) continue;
        // Having nothing to read just now means the connection is still open; other errors count
        // as closed.
        return errno != EAGAIN && errno != EWOULDBLOCK;
    }
}

LoopbackListener::LoopbackListener(std::uint16_t port) : port_(port) {
    // The destructor does not run when a constructor throws, so the descriptors opened so far are
    // closed here. The error is passed by value because close may change errno before the sentence
    // is built.
    const auto fail = [&](int error) {
        if (fd_ >= 0) ::close(fd_);
        if (wake_ >= 0) ::close(wake_);
        throw KestruneError("Kestrune couldn't listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(error) + ".");
    };
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) fail(errno);
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_ < 0) fail(errno);
    // A fixed port must be taken again at once after a restart, while the last run's closed
    // connections linger; it never lets two listeners share the port.
    const int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) fail(errno);
    if (::listen(fd_, SOMAXCONN) != 0) fail(errno);
    socklen_t length = sizeof address;
    // Port 0 becomes a real number only at bind, so the bound address is read back for port().
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) fail(errno);
    port_ = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener() {
    ::close(fd_);
    ::close(wake_);
}

std::optional<LoopbackConnection> LoopbackListener::accept(std::chrono::milliseconds wait) {
    const auto deadline = SteadyClock::now() + wait;
    exhausted_ = false;
    // Checked again after each wake-up, since close() makes the wait succeed without a connection.
    // The wake descriptor is never drained here, which is harmless as a closed listener stays
    // closed.
    while (!closed_.load()) {
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) return LoopbackConnection(fd);
        // A peer that gave up while queued, or a signal: the next one may be fine.
        if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            exhausted_ = errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM;
            return std::nullopt;
        }
        if (SteadyClock::now() >= deadline || !awaitDescriptor(fd_, POLLIN, deadline, wake_)) return std::nullopt;
    }
    return std::nullopt;
}

void LoopbackListener::close() {
    // The flag is set before the signal, so an accept that wakes finds it set; later calls do
    // nothing.
    if (closed_.exchange(true)) return;
    // The descriptor stays open until the destructor, so a thread polling it never meets a reused
    // number; shutting it down turns away new connections at once.
    ::shutdown(fd_, SHUT_RDWR);
    signalWake(wake_);
}

SocketEvents::SocketEvents() {
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_ < 0) throw KestruneError(std::string("Kestrune couldn't prepare a network wait: ") + std::strerror(errno) + ".");
}

SocketEvents::~SocketEvents() {
    ::close(wake_);
}

void SocketEvents::wake() {
    signalWake(wake_);
}

SocketEvents::Ready SocketEvents::wait(const LoopbackListener* listener, std::span<const LoopbackConnection* const> connections,
                                       std::optional<std::chrono::milliseconds> most) {
    std::vector<pollfd> watched;
    watched.reserve(connections.size() + 2);
    watched.push_back({wake_, POLLIN, 0});
    const bool listening = listener && !listener->closed_.load();
    if (listening) watched.push_back({listener->fd_, POLLIN, 0});
    // Slot 0 is the wake-up and slot 1 the listener if it is watched, so connections start at 2 or
    // 1. With a listener, slot 4 is position 2 in `connections`.
    const std::size_t first = watched.size();
    for (const auto* connection : connections) watched.push_back({connection->fd_, POLLIN, 0});

    const bool bounded = most.has_value();
    const auto deadline = bounded ? SteadyClock::now() + *most : SteadyClock::time_point::max();
    Ready ready;
    while (true) {
        const int polled = ::poll(watched.data(), watched.size(), bounded ? millisecondsUntil(deadline) : -1);
        if (polled < 0 && errno == EINTR) continue;
        if (polled == 0 && bounded && SteadyClock::now() < deadline) continue;  // a wait beyond poll's own cap
        // A timeout and a failed poll both answer with nothing ready.
        if (polled <= 0) return ready;
        break;
    }
    // Drained here, or the next wait would return at once for a wake-up already answered.
    if (watched[0].revents) drainWake(wake_);
    // `listening` is tested first because without a listener slot 1 is a connection or does not
    // exist.
    ready.incoming = listening && watched[1].revents != 0;
    for (std::size_t at = first; at < watched.size(); ++at)
        if (watched[at].revents) ready.readable.push_back(at - first);
    return ready;
}

}  // namespace kestrune
