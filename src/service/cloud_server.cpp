#include "service/cloud_server.h"

#include "service/handler_pool.h"
#include "service/request_reader.h"
#include "service/launch_store.h"
#include "service/listen_settings.h"
#include "platform/environment.h"
#include "platform/http_head.h"
#include "platform/kestrune_error.h"
#include "platform/text.h"
#include "platform/uuid.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <list>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>
#include <vector>

namespace kestrune {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int listenBacklog = 128;
constexpr auto acceptPause = std::chrono::milliseconds(20);  // after an accept failure such as running out of descriptors
constexpr auto poolRetry = std::chrono::milliseconds(20);    // while requests wait for a handler thread
constexpr int acceptBatch = 64;                              // accepts per wake-up, so reading keeps its turn
constexpr int drainReads = 4;                                // reads of late bytes before a connection is closed
constexpr std::size_t streamPiece = 64 * 1024;               // bytes of a streamed file read and sent at a time
constexpr std::size_t sendTurn = 16 * streamPiece;           // bytes sent on one connection per wake-up, so others keep their turn

// Each connection holds a descriptor, so the cap on connections needs the hard limit of open files.
void raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    // Refused (a hard limit above the system's ceiling): the old soft limit stays, and accepts
    // beyond it pause instead of failing.
    (void)::setrlimit(RLIMIT_NOFILE, &limit);
}

// Connections may hold at most three quarters of the descriptors the process may open. The rest
// stay for what handlers open (the stores' files, the site's files, sockets to the model APIs):
// silent clients that used them all up would make every save fail while its request is still
// answered as done. The limit is read at each use, as an operator may lower it while the service runs.
std::size_t connectionCap(std::size_t configured) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return configured;
    return std::min<std::size_t>(configured, limit.rlim_cur - limit.rlim_cur / 4);
}

int millisecondsUntil(SteadyClock::time_point deadline, SteadyClock::time_point now) {
    if (deadline <= now) return 0;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    return static_cast<int>(std::min<long long>(left, 60'000));
}

}  // namespace

// The event loop: accepts connections, reads them without blocking until a request is whole,
// hands whole requests to the pool of their lane, sends the replies the pools hand back as fast as
// each socket takes them, and closes connections that are refused, end early or stay silent.
// Everything but stop() and the pools' serve() and deliver() runs on its own thread.
class CloudServer::Loop {
public:
    Loop(const CloudServer& server, int listener) : server_(server), listener_(listener) {
        epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (epoll_ < 0 || wake_ < 0 || !watch(listener_) || !watch(wake_)) {
            closeOwn();
            throw KestruneError("Kestrune Cloud couldn't start its event loop.");
        }
    }
    ~Loop() {
        stop();
        closeOwn();
    }
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    // Throws std::system_error when the thread cannot be started.
    void begin() { thread_ = std::thread([this] { run(); }); }

    // After the loop has stopped, replies still handed back close their connections unanswered.
    void stop() {
        if (!thread_.joinable()) return;
        stopping_ = true;
        wakeUp();
        thread_.join();
        while (!connections_.empty()) drop(connections_.begin()->first);
        std::vector<std::pair<int, std::optional<Reply>>> left;
        {
            std::lock_guard guard(doneLock_);
            closed_ = true;
            left.swap(done_);
        }
        for (const auto& reply : left) server_.finish(reply.first);
        while (!outgoing_.empty()) sent(outgoing_.begin()->first);
    }

    // Runs on a pool thread: parses the whole request, runs its handler and hands the reply back.
    void serve(int fd, const std::string& received, std::size_t headerLength, std::size_t bodyLength) {
        std::optional<Reply> reply;
        try {
            const std::string_view bytes(received);
            const auto request = RequestReader::parse(bytes.substr(0, headerLength), bytes.substr(headerLength + 4, bodyLength));
            reply = server_.handle(request.method, request.path, request.query, request.token, request.admin, request.body);
        } catch (...) {
            // Only memory can fail here (the route table answers every error); the connection is
            // closed without a reply.
        }
        deliver(fd, std::move(reply));
    }

    // From a pool thread: the loop sends the reply, or closes the connection without one (none).
    void deliver(int fd, std::optional<Reply> reply) {
        try {
            std::lock_guard guard(doneLock_);
            if (!closed_) {
                done_.emplace_back(fd, std::move(reply));
                wakeUp();
                return;
            }
        } catch (const std::bad_alloc&) {
            // No room to queue it: the connection is closed without a reply, as below.
        }
        server_.finish(fd);
    }

private:
    struct Connection {
        std::string received;
        RequestReader::Frame frame;
        SteadyClock::time_point arrived;
        SteadyClock::time_point lastByte;
        std::list<int>::iterator place;    // in byActivity_
        std::list<int>::iterator arrival;  // in byArrival_
        std::optional<std::list<int>::iterator> headless;  // in awaitingHead_ until the header is whole
        std::size_t counted = 0;           // the memory of `received` counted in buffered_
        bool watched = false;              // registered with epoll
    };
    // A reply being sent: at most one piece of a streamed file is in memory at a time.
    struct Outgoing {
        std::string pending;  // the head and whole bodies, then each piece of the stream
        std::size_t sent = 0;  // of pending
        std::optional<FileChunks> stream;  // the rest of the body, read as the socket takes it
        SteadyClock::time_point lastTaken;
        std::list<int>::iterator place;  // in bySending_
        bool watched = false;            // registered with epoll for writing
    };
    enum class Outcome { waiting, gone };

    bool watch(int fd, std::uint32_t events = EPOLLIN) const {
        epoll_event event{};
        event.events = events;
        event.data.fd = fd;
        return ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) == 0;
    }

    void wakeUp() const {
        const std::uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
    }

    void closeOwn() {
        if (epoll_ >= 0) ::close(epoll_);
        if (wake_ >= 0) ::close(wake_);
        epoll_ = wake_ = -1;
    }

    void run() {
        std::array<epoll_event, 256> events;
        while (!stopping_) {
            const int count = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), timeout(SteadyClock::now()));
            try {
                for (int at = 0; at < count; ++at) {
                    const int fd = events[at].data.fd;
                    if (fd == listener_) {
                        acceptConnections();
                    } else if (fd == wake_) {
                        std::uint64_t count = 0;
                        (void)!::read(wake_, &count, sizeof count);
                    } else if (const auto found = connections_.find(fd); found != connections_.end()) {
                        receive(fd, found->second);
                    } else if (const auto going = outgoing_.find(fd); going != outgoing_.end()) {
                        send(fd, going->second);
                    }
                }
                handToPools();
                takeReplies();
                const auto now = SteadyClock::now();
                closeIdle(now);
                closeLate(now);
                if (acceptResumes_ && *acceptResumes_ <= now) resumeAccepting();
                // A pool grows by how long jobs have waited, so a look every poolRetry is enough.
                if (starvedAny() && now >= nextGrow_) {
                    for (std::size_t lane = 0; lane < starved_.size(); ++lane)
                        if (starved_[lane]) starved_[lane] = server_.pools_[lane]->grow();
                    nextGrow_ = now + poolRetry;
                }
            } catch (...) {
                // The top of the loop thread: a failure here (memory, at worst) must not end the
                // service; the next wake-up carries on with the connections as they are.
            }
        }
        handToPools();
    }

    // The whole requests of one wake-up go to each pool together: one lock for many requests
    // keeps the loop from queueing behind the handler threads.
    void handToPools() {
        for (std::size_t lane = 0; lane < ready_.size(); ++lane)
            if (!ready_[lane].empty()) starved_[lane] = server_.pools_[lane]->submitAll(ready_[lane]) || starved_[lane];
    }

    bool starvedAny() const { return std::find(starved_.begin(), starved_.end(), true) != starved_.end(); }

    void takeReplies() {
        std::vector<std::pair<int, std::optional<Reply>>> replies;
        {
            std::lock_guard guard(doneLock_);
            replies.swap(done_);
        }
        for (auto& [fd, reply] : replies) {
            if (reply) startSending(fd, std::move(*reply));
            else server_.finish(fd);
        }
    }

    void startSending(int fd, Reply reply) {
        Outgoing* out = nullptr;
        try {
            out = &outgoing_[fd];
            out->place = bySending_.end();
            out->place = bySending_.insert(bySending_.end(), fd);
        } catch (const std::bad_alloc&) {
            // No memory to track it: the connection is closed without a reply.
            if (out) {
                if (out->place != bySending_.end()) bySending_.erase(out->place);
                outgoing_.erase(fd);
            }
            server_.finish(fd);
            return;
        }
        out->pending = std::move(reply.bytes);
        out->stream = std::move(reply.stream);
        out->lastTaken = SteadyClock::now();
        send(fd, *out);
    }

    // Sends what the socket takes now, at most one turn's worth, and waits for it to take more.
    void send(int fd, Outgoing& out) {
        for (std::size_t turn = 0; turn < sendTurn;) {
            if (out.sent == out.pending.size()) {
                // A file that ends early (it shrank since its length was announced) ends the reply
                // here: the connection is closed with the body short, which every client reads as
                // a failed download rather than a finished one.
                if (out.stream) {
                    out.pending = out.stream->next(streamPiece);
                    out.sent = 0;
                }
                if (out.pending.empty()) return sent(fd);
            }
            const ssize_t count = ::send(fd, out.pending.data() + out.sent, out.pending.size() - out.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (count > 0) {
                out.sent += static_cast<std::size_t>(count);
                turn += static_cast<std::size_t>(count);
                out.lastTaken = SteadyClock::now();
                bySending_.splice(bySending_.end(), bySending_, out.place);
                continue;
            }
            if (count < 0 && errno == EINTR) continue;
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            return sent(fd);  // a closed or failed peer: the rest of the reply is dropped
        }
        // Level-triggered: a socket that still has room after a full turn is reported again at
        // the next wait, after the other connections have had theirs.
        if (out.watched) return;
        if (!watch(fd, EPOLLOUT)) return sent(fd);
        out.watched = true;
    }

    // The reply is sent, or given up on: the connection is closed.
    void sent(int fd) {
        const auto found = outgoing_.find(fd);
        bySending_.erase(found->second.place);
        outgoing_.erase(found);
        server_.finish(fd);
    }

    int timeout(SteadyClock::time_point now) const {
        std::optional<SteadyClock::time_point> deadline;
        const auto earliest = [&](SteadyClock::time_point at) { deadline = deadline ? std::min(*deadline, at) : at; };
        if (!byActivity_.empty()) earliest(connections_.at(byActivity_.front()).lastByte + server_.limits_.idle);
        if (!awaitingHead_.empty()) earliest(connections_.at(awaitingHead_.front()).arrived + server_.limits_.head);
        if (!byArrival_.empty()) earliest(connections_.at(byArrival_.front()).arrived + server_.limits_.request);
        if (!bySending_.empty()) earliest(outgoing_.at(bySending_.front()).lastTaken + server_.limits_.idle);
        if (acceptResumes_) earliest(*acceptResumes_);
        if (starvedAny()) earliest(nextGrow_);
        return deadline ? millisecondsUntil(*deadline, now) : -1;
    }

    void acceptConnections() {
        const auto cap = connectionCap(server_.limits_.connections);
        for (int accepted = 0; accepted < acceptBatch; ++accepted) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK) return;
                // A peer that gave up while queued, or a signal: the next one may be fine.
                if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
                pauseAccepting();
                return;
            }
            if (server_.open_.load() >= cap) {
                // Slow clients must not lock everyone out by filling the cap: the one that has
                // waited longest without sending a whole request makes room. Connections whose
                // requests are being answered are not the loop's to close.
                if (byArrival_.empty()) {
                    ::close(fd);
                    continue;
                }
                drop(byArrival_.front());
            }
            ++server_.open_;
            admit(fd);
        }
    }

    // Out of descriptors or memory: a level-triggered listener would wake the loop at once again,
    // so it is left out of the wait for a moment.
    void pauseAccepting() {
        epoll_event event{};
        event.data.fd = listener_;
        ::epoll_ctl(epoll_, EPOLL_CTL_MOD, listener_, &event);
        acceptResumes_ = SteadyClock::now() + acceptPause;
    }

    void resumeAccepting() {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = listener_;
        ::epoll_ctl(epoll_, EPOLL_CTL_MOD, listener_, &event);
        acceptResumes_.reset();
    }

    void admit(int fd) {
        Connection* connection = nullptr;
        try {
            connection = &connections_[fd];
            connection->place = byActivity_.end();
            connection->arrival = byArrival_.end();
            connection->place = byActivity_.insert(byActivity_.end(), fd);
            connection->arrival = byArrival_.insert(byArrival_.end(), fd);
            connection->headless = awaitingHead_.insert(awaitingHead_.end(), fd);
        } catch (const std::bad_alloc&) {
            // No memory to track it: the connection is refused like one beyond the cap.
            if (connection) forget(fd, *connection);
            ::close(fd);
            --server_.open_;
            return;
        }
        connection->arrived = connection->lastByte = SteadyClock::now();
        // Most clients send the request with the connection, so it is often whole already and
        // never needs to be watched.
        if (receive(fd, *connection) == Outcome::gone) return;
        if (!watch(fd)) {
            drop(fd);
            return;
        }
        connection->watched = true;
    }

    Outcome receive(int fd, Connection& connection) {
        const ssize_t count = ::recv(fd, scratch_.data(), scratch_.size(), 0);
        if (count < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return Outcome::waiting;
            drop(fd);
            return Outcome::gone;
        }
        if (count == 0) {
            drop(fd);
            return Outcome::gone;
        }
        const auto before = connection.received.size();
        try {
            connection.received.append(scratch_.data(), static_cast<std::size_t>(count));
        } catch (const std::bad_alloc&) {
            drop(fd);
            return Outcome::gone;
        }
        // What the buffer holds in memory, not only its bytes, counts against the budget; its first
        // read's worth does not, so that clients filling the budget with large unfinished
        // requests cannot turn away every ordinary request too.
        const auto holds = connection.received.capacity() - std::min(connection.received.capacity(), RequestReader::readSize);
        buffered_ += holds - connection.counted;
        connection.counted = holds;
        if (buffered_ > server_.limits_.buffered) {
            drop(fd);
            return Outcome::gone;
        }
        connection.lastByte = SteadyClock::now();
        byActivity_.splice(byActivity_.end(), byActivity_, connection.place);

        auto& frame = connection.frame;
        if (frame.headerKnown) {
            if (connection.received.size() >= frame.total()) frame.state = RequestReader::Frame::State::whole;
        } else {
            // A blank line may straddle the previous read; nothing earlier needs another look.
            frame = RequestReader::frame(connection.received, before >= 3 ? before - 3 : 0);
            if (frame.headerKnown) headerArrived(fd, connection);
        }
        switch (frame.state) {
        case RequestReader::Frame::State::partial: return Outcome::waiting;
        case RequestReader::Frame::State::refused: drop(fd); return Outcome::gone;
        case RequestReader::Frame::State::whole: handOver(fd, connection); return Outcome::gone;
        }
        return Outcome::waiting;
    }

    void handOver(int fd, Connection& connection) {
        if (connection.watched) ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
        auto received = std::move(connection.received);
        const auto headerLength = connection.frame.headerLength;
        const auto bodyLength = connection.frame.bodyLength;
        forget(fd, connection);
        try {
            const auto line = RequestReader::requestLine(RequestReader::headerText(std::string_view(received).substr(0, headerLength)));
            const auto lane = static_cast<std::size_t>(CloudServer::lane(line.method, RequestReader::pathOnly(line.target)));
            ready_.at(lane).push_back([this, fd, received = std::move(received), headerLength, bodyLength] {
                serve(fd, received, headerLength, bodyLength);
            });
        } catch (const std::bad_alloc&) {
            // The job could not even be queued: the connection is closed without a reply.
            server_.finish(fd);
        }
    }

    void headerArrived(int fd, Connection& connection) {
        awaitingHead_.erase(*connection.headless);
        connection.headless.reset();
        if (connection.frame.state != RequestReader::Frame::State::partial) return;
        // A client that asks before sending its body (curl does above 1 MB) would otherwise wait
        // a second or more for an answer that never comes before it sends the body anyway.
        const auto header = RequestReader::headerText(std::string_view(connection.received).substr(0, connection.frame.headerLength));
        const auto expect = HttpHead::field(header, "Expect");
        if (expect && Text::lower(*expect) == "100-continue") {
            constexpr std::string_view goOn = "HTTP/1.1 100 Continue\r\n\r\n";
            // The socket has sent nothing yet, so its buffer takes these few bytes whole.
            (void)!::send(fd, goOn.data(), goOn.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
    }

    // Requests that have not arrived whole within their time from acceptance.
    void closeLate(SteadyClock::time_point now) {
        while (!awaitingHead_.empty() && connections_.at(awaitingHead_.front()).arrived + server_.limits_.head <= now)
            drop(awaitingHead_.front());
        while (!byArrival_.empty() && connections_.at(byArrival_.front()).arrived + server_.limits_.request <= now)
            drop(byArrival_.front());
    }

    // Connections that sent nothing, or took nothing of their reply, for the idle limit: a slow
    // reader is given up on like a silent client.
    void closeIdle(SteadyClock::time_point now) {
        while (!byActivity_.empty() && connections_.at(byActivity_.front()).lastByte + server_.limits_.idle <= now)
            drop(byActivity_.front());
        while (!bySending_.empty() && outgoing_.at(bySending_.front()).lastTaken + server_.limits_.idle <= now)
            sent(bySending_.front());
    }

    // Closes a connection without a reply. Closing the descriptor also takes it out of epoll.
    void drop(int fd) {
        forget(fd, connections_.at(fd));
        ::close(fd);
        --server_.open_;
    }

    void forget(int fd, Connection& connection) {
        if (connection.place != byActivity_.end()) byActivity_.erase(connection.place);
        if (connection.arrival != byArrival_.end()) byArrival_.erase(connection.arrival);
        if (connection.headless) awaitingHead_.erase(*connection.headless);
        buffered_ -= connection.counted;
        connections_.erase(fd);
    }

    const CloudServer& server_;
    const int listener_;
    int epoll_ = -1;
    int wake_ = -1;  // written by stop() to end the wait
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    // The fields below belong to the loop thread.
    std::array<char, RequestReader::readSize> scratch_;
    std::unordered_map<int, Connection> connections_;
    std::list<int> byActivity_;    // least recently active first, so the idle check looks only at the front
    std::list<int> byArrival_;     // longest waiting first: the deadline of the whole request, and the cap
    std::list<int> awaitingHead_;  // those without a whole header, longest waiting first
    std::size_t buffered_ = 0;     // the memory that the buffers of all connections hold beyond their first read
    std::optional<SteadyClock::time_point> acceptResumes_;
    std::unordered_map<int, Outgoing> outgoing_;  // replies being sent
    std::list<int> bySending_;                    // least recently taken first, for the idle check
    std::array<std::vector<std::function<void()>>, 4> ready_;  // by lane: whole requests not yet handed to the pools
    std::array<bool, 4> starved_{};       // by lane: jobs wait that a new thread could take
    SteadyClock::time_point nextGrow_{};  // the pools' next look at them
    std::mutex doneLock_;                 // guards the two below, which the pools' threads share with the loop
    std::vector<std::pair<int, std::optional<Reply>>> done_;  // replies handed back, not yet taken by the loop
    bool closed_ = false;                 // the loop has stopped: replies close their connections unanswered
};

CloudServer::CloudServer(KestruneAPI& api, std::uint16_t port, LaunchStore* launch, std::optional<std::filesystem::path> siteRoot,
                         SiteFiles::Places places)
    : CloudServer(api, port, launch, std::move(siteRoot), std::move(places), Limits{}) {}

CloudServer::CloudServer(KestruneAPI& api, std::uint16_t port, LaunchStore* launch, std::optional<std::filesystem::path> siteRoot,
                         Limits limits)
    : CloudServer(api, port, launch, std::move(siteRoot), SiteFiles::Places::current(std::nullopt), limits) {}

CloudServer::CloudServer(KestruneAPI& api, std::uint16_t port, LaunchStore* launch, std::optional<std::filesystem::path> siteRoot,
                         SiteFiles::Places places, Limits limits)
    : api_(api),
      ownLaunch_(launch ? nullptr
                        : std::make_unique<LaunchStore>(std::filesystem::temp_directory_path() / ("kestrune-launch-" + Uuid::make()))),
      launch_(launch ? *launch : *ownLaunch_),
      siteOverride_(std::move(siteRoot)),
      places_(std::move(places)),
      limits_(limits),
      port_(port) {}

CloudServer::~CloudServer() {
    if (loop_) loop_->stop();
    // Queued handlers run and running ones finish; the stopped loop closes their connections.
    for (auto& pool : pools_) pool.reset();
    loop_.reset();
    if (listenerFD_ >= 0) ::close(listenerFD_);
}

bool CloudServer::start() {
    std::lock_guard guard(lock_);
    if (listenerFD_ >= 0) return true;
    raiseDescriptorLimit();
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener < 0) return false;
    const int one = 1;
    (void)::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(bindAddress() == "0.0.0.0" ? INADDR_ANY : INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, listenBacklog) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener);
        return false;
    }
    try {
        const std::array<std::size_t, 4> sizes{limits_.quickThreads, limits_.threads, limits_.keyThreads, limits_.modelThreads};
        for (std::size_t lane = 0; lane < pools_.size(); ++lane) pools_[lane] = std::make_unique<HandlerPool>(sizes[lane]);
        loop_ = std::make_unique<Loop>(*this, listener);
        loop_->begin();
    } catch (...) {
        // No loop thread, no service: reported like a socket that cannot listen.
        loop_.reset();
        for (auto& pool : pools_) pool.reset();
        ::close(listener);
        return false;
    }
    port_ = ntohs(address.sin_port);
    listenerFD_ = listener;
    return true;
}

std::uint16_t CloudServer::port() const {
    std::lock_guard guard(lock_);
    return port_;
}

std::string CloudServer::bindAddress() {
    return ListenSettings::address(Environment::snapshot());
}

void CloudServer::finish(int connection) const {
    // Bytes the peer sent beyond the request would make the close a reset, which can destroy the
    // reply before the peer reads it; taking what has already arrived lets the close end normally.
    std::array<char, RequestReader::readSize> ignored;
    for (int read = 0; read < drainReads; ++read)
        if (::recv(connection, ignored.data(), ignored.size(), MSG_DONTWAIT) <= 0) break;
    ::close(connection);
    --open_;
}

}  // namespace kestrune
