#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// One TCP connection accepted on the loopback address. Its socket never blocks, so every wait is
// one the caller bounds. The socket is closed when the object goes.
class LoopbackConnection {
public:
    LoopbackConnection(LoopbackConnection&& other) noexcept;
    LoopbackConnection& operator=(LoopbackConnection&& other) noexcept;
    ~LoopbackConnection();

    enum class Status { received, waiting, ended, failed };
    struct Received {
        Status status = Status::waiting;
        std::string bytes;  // only with `received`
    };
    // At most `most` bytes (1 when 0 is asked), waiting at most `wait` for the first of them:
    // `waiting` when nothing came in time, `ended` once the peer has finished sending, `failed` on
    // a reset or any other error.
    Received read(std::size_t most, std::chrono::milliseconds wait = {});
    struct ReadInto {
        Status status = Status::waiting;
        std::size_t count = 0;  // bytes now at the start of the buffer, only with `received`
    };
    // The same into the caller's buffer (at most its size, which must not be 0), for a caller that
    // reads many connections through one buffer instead of taking a new one for every read.
    ReadInto readInto(std::span<char> buffer, std::chrono::milliseconds wait = {});
    // Sends all the bytes within `wait`; false when the peer is gone, the send fails or the time
    // runs out (a part may have been sent).
    [[nodiscard]] bool write(std::string_view bytes, std::chrono::milliseconds wait);
    // Whether the peer has closed or reset the connection, or finished sending. Bytes it sent
    // that were not read yet are read and dropped to find out.
    bool peerClosed();

private:
    friend class LoopbackListener;
    friend class SocketEvents;
    explicit LoopbackConnection(int descriptor) : fd_(descriptor) {}
    int fd_ = -1;
};

// A TCP listener on 127.0.0.1 only, so that nothing beyond this computer can connect.
class LoopbackListener {
public:
    // Listens on `port`, or on a free port the system picks for 0. Throws KestruneError
    // "Kestrune couldn't listen on 127.0.0.1:<port>: <reason>." when the port is taken or the
    // socket cannot be made.
    explicit LoopbackListener(std::uint16_t port);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    // The port bound (the system's choice when 0 was asked).
    std::uint16_t port() const { return port_; }
    // A connection that came in, waiting at most `wait` for one; none when none came in time, the
    // listener is closed, or there was no descriptor or memory for it (see exhausted()).
    std::optional<LoopbackConnection> accept(std::chrono::milliseconds wait = {});
    // Whether the last accept() came back empty because the process or the system had no
    // descriptor (or memory) left for the connection. It stays queued and the listener stays
    // ready, so a caller that waits on readiness must pause before it tries again.
    bool exhausted() const { return exhausted_; }
    // From any thread: stops taking connections, and an accept waiting now returns none at once.
    // Connections already accepted stay open.
    void close();

private:
    friend class SocketEvents;
    int fd_ = -1;
    int wake_ = -1;  // written by close(), so that a waiting accept returns
    std::uint16_t port_ = 0;
    std::atomic<bool> closed_{false};
    bool exhausted_ = false;  // of the thread that accepts
};

// Waits on a listener and many connections at once, so that one thread can serve them all;
// another thread can cut a wait short.
class SocketEvents {
public:
    // Throws KestruneError when the system refuses the wake-up descriptor.
    SocketEvents();
    ~SocketEvents();
    SocketEvents(const SocketEvents&) = delete;
    SocketEvents& operator=(const SocketEvents&) = delete;

    // From any thread: the wait now running, or the next one, returns at once.
    void wake();

    struct Ready {
        bool incoming = false;               // the listener has a connection to accept
        std::vector<std::size_t> readable;   // positions in `connections` with bytes, an end or an error to read
    };
    // Waits until the listener (when given and open) has a connection, a connection has something
    // to read, wake() is called, or `most` passes (none: no limit). Never throws.
    Ready wait(const LoopbackListener* listener, std::span<const LoopbackConnection* const> connections,
               std::optional<std::chrono::milliseconds> most);

private:
    int wake_ = -1;
};

}  // namespace kestrune
