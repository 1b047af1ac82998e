#include "service/cloud_server.h"

#include "service/handler_pool.h"
#include "service/request_reader.h"
#include "service/launch_store.h"
#include "platform/http_head.h"
#include "platform/kestrune_error.h"
#include "platform/text.h"
#include "platform/uuid.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <limits>
#include <list>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>
#include <vector>

namespace kestrune {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Connections that have completed their handshake and wait to be accepted. Every loop takes from
// the one queue, so they are accepted in the order they were made; a burst of clients connecting
// at once (a few hundred) must not find it full, or their connections wait a second for the
// system to try again.
constexpr int listenBacklog = 511;
constexpr auto acceptPause = std::chrono::milliseconds(20);  // after an accept failure such as running out of descriptors
constexpr auto poolRetry = std::chrono::milliseconds(20);    // while requests wait for a handler thread
constexpr int drainReads = 4;                                // reads of late bytes before a connection is closed
constexpr std::size_t sendTurn = 1024 * 1024;                // bytes sent on one connection per wake-up, so others keep their turn
constexpr std::size_t filePiece = 128 * 1024;                // a file's bytes read at once on their way to a socket
constexpr std::int64_t noneWaiting = std::numeric_limits<std::int64_t>::max();

// Each connection holds a descriptor, so the cap on connections needs the hard limit of open files.
void raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    // Refused (a hard limit above the system's ceiling): the old soft limit stays, and accepts
    // beyond it pause instead of failing.
    (void)::setrlimit(RLIMIT_NOFILE, &limit);
}

// Each loop's thread allocates from a memory arena of its own, and the allocator by default keeps
// large blocks freed in an arena for that arena's later use. Request buffers up to megabytes come
// and go on every loop, so the memory kept would be the sum of each arena's own peak, several
// times the budget for unfinished requests. With a fixed threshold every block of 128 KiB or more
// is mapped on its own and given back to the system when freed.
void returnLargeBlocksWhenFreed() {
    (void)::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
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

// The listening socket, bound and listening; -1 when it cannot be opened, bound or listened on.
int openListener(std::uint16_t port, std::string_view bindAddress) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener < 0) return -1;
    const int one = 1;
    (void)::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(bindAddress == "0.0.0.0" ? INADDR_ANY : INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, listenBacklog) != 0) {
        ::close(listener);
        return -1;
    }
    return listener;
}

// Sends what the socket takes now of a reply held in memory, held back (MSG_MORE) to leave with
// the close; none when the peer is gone or the socket failed.
std::optional<std::size_t> sendNow(int fd, std::string_view bytes) {
    ssize_t count;
    do {
        count = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT | MSG_MORE);
    } while (count < 0 && errno == EINTR);
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return std::nullopt;
}

// The reply to one whole request, from its bytes; none only when memory runs out (the route table
// answers every error).
std::optional<CloudServer::Reply> replyTo(const CloudServer& server, std::string_view received, const RequestReader::Frame& frame,
                                          std::string_view adminKey) {
    try {
        const auto request = RequestReader::parse(received.substr(0, frame.headerLength),
                                                  received.substr(frame.headerLength + 4, frame.bodyLength), adminKey);
        return server.handle(request.method, request.path, request.query, request.token, request.admin, request.body);
    } catch (...) {
        // Only memory can fail here: the connection is closed without a reply.
        return std::nullopt;
    }
}

}  // namespace

// Event loops, one for every two cores, all taking connections from the one listening socket: each
// accepts connections, reads them without blocking until a request is whole, answers at once the
// requests whose handlers never block (quick lane), hands the others to the pool of their lane,
// sends the replies (of a pool's handler, what the socket did not take at once) as fast as each
// socket takes them, and closes connections that are refused, end early or stay silent. A
// connection belongs to the loop that accepted it until it is closed, but for the pool's send of
// its reply while the loop holds nothing of it. The
// loops share the cap on connections and the budget of unfinished requests through the server's
// counters. Each loop has two threads, one of which leads it at a time (see follow()); everything
// but halt(), stop(), the handlers' serve() and deliver() and another loop's requestRoom() runs on
// the leading thread.
class CloudServer::Loop {
public:
    Loop(const CloudServer& server, int listener) : server_(server), listener_(listener) {
        epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        standby_ = ::epoll_create1(EPOLL_CLOEXEC);
        callStandby_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (epoll_ < 0 || wake_ < 0 || standby_ < 0 || callStandby_ < 0 || !watch(listener_, listenEvents) || !watch(wake_) ||
            !standbyWatch(EPOLL_CTL_ADD, EPOLLONESHOT) || !control(standby_, EPOLL_CTL_ADD, callStandby_, EPOLLIN)) {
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

    // Throws std::system_error when a thread cannot be started.
    void begin() {
        for (auto& thread : threads_) thread = std::thread([this] { follow(); });
    }

    // Tells the loop to stop: it takes no more requests, while handlers its threads run finish.
    void halt() {
        {
            std::lock_guard guard(leadLock_);
            stopping_ = true;
        }
        callStandby();
        wakeUp();
    }

    // Halts the loop and waits for its threads. After the loop has stopped, replies still handed
    // back close their connections unanswered.
    void stop() {
        if (std::none_of(threads_.begin(), threads_.end(), [](const std::thread& thread) { return thread.joinable(); })) return;
        halt();
        for (auto& thread : threads_)
            if (thread.joinable()) thread.join();
        while (!connections_.empty()) drop(connections_.begin()->first);
        std::vector<std::pair<int, Reply>> left;
        {
            std::lock_guard guard(doneLock_);
            closed_ = true;
            left.swap(done_);
        }
        for (const auto& reply : left) server_.finish(reply.first);
        while (!outgoing_.empty()) sent(outgoing_.begin()->first);
    }

    // Runs on a pool thread, or on the loop thread that kept the request: parses the whole
    // request, runs its handler and sends the reply, or hands it back to the loop when the socket
    // does not take it whole at once.
    void serve(int fd, const std::string& received, const RequestReader::Frame& frame) {
        deliver(fd, replyTo(server_, received, frame, server_.adminKey_));
    }

    // From a handler's thread: a reply in memory is sent from here as far as the socket takes it now
    // (a small one whole, and the connection closed), which spares waking the loop; the loop sends
    // the rest, or the file of a download. None, or a stopped loop, closes the connection without a
    // reply.
    void deliver(int fd, std::optional<Reply> reply) {
        bool handedBack = false;
        try {
            std::lock_guard guard(doneLock_);
            if (!closed_ && reply) {
                const auto taken = reply->stream ? std::optional<std::size_t>(0) : sendNow(fd, reply->bytes);
                if (taken && (reply->stream || *taken < reply->bytes.size())) {
                    reply->bytes.erase(0, *taken);
                    done_.emplace_back(fd, std::move(*reply));
                    wakeUp();
                    handedBack = true;
                }
            }
        } catch (const std::bad_alloc&) {
            // No room to queue it: the connection is closed without the rest of the reply.
        }
        if (!handedBack) server_.finish(fd);
    }

    // When this loop's connection that has waited longest without a whole request was accepted
    // (steady clock ticks), one being accepted included; noneWaiting without one. Read by the
    // other loops at the cap.
    std::int64_t oldestWaiting() const { return oldestWaiting_.load(); }

    // From another loop at the cap: the connection here that has waited longest without a whole
    // request is closed to make room. By the time the loop looks it may have none left: the cap
    // is then passed by one connection until the next closes.
    void requestRoom() {
        evictions_.fetch_add(1, std::memory_order_relaxed);
        wakeUp();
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
        std::size_t counted = 0;           // the share of `received` in the server's buffered_
    };
    // A reply being sent: the head and whole bodies from memory, a file through the loop's buffer.
    struct Outgoing {
        std::string pending;  // the reply's bytes, or the head of a file's
        std::size_t sent = 0;  // of pending
        std::optional<FileChunks> stream;  // the rest of the body, sent as the socket takes it
        SteadyClock::time_point lastTaken;
        std::list<int>::iterator place;  // in bySending_
        bool watched = false;            // registered with epoll for writing
    };
    enum class Outcome { waiting, gone };
    // Every loop waits on the listener, and the system wakes only one of those waiting for each
    // new connection, instead of all of them to race for it.
    static constexpr std::uint32_t listenEvents = EPOLLIN | EPOLLEXCLUSIVE;
    // A connection's request is watched for one wake-up at a time, and its watch armed again while
    // the request is unfinished. Once it is whole the connection stays registered, disarmed, until
    // it is closed (which ends the registration) or its reply waits for room (watch() changes it):
    // no call is spent taking it out.
    static constexpr std::uint32_t requestEvents = EPOLLIN | EPOLLONESHOT;

    bool control(int operation, int fd, std::uint32_t events) const { return control(epoll_, operation, fd, events); }

    static bool control(int set, int operation, int fd, std::uint32_t events) {
        epoll_event event{};
        event.events = events;
        event.data.fd = fd;
        return ::epoll_ctl(set, operation, fd, &event) == 0;
    }

    bool watch(int fd, std::uint32_t events = EPOLLIN) const {
        return control(EPOLL_CTL_ADD, fd, events) || (errno == EEXIST && control(EPOLL_CTL_MOD, fd, events));
    }

    bool rearm(int fd) const { return control(EPOLL_CTL_MOD, fd, requestEvents); }

    void wakeUp() const {
        const std::uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
    }

    void closeOwn() {
        for (const int fd : {standby_, callStandby_, epoll_, wake_})
            if (fd >= 0) ::close(fd);
        standby_ = callStandby_ = epoll_ = wake_ = -1;
    }

    // A handler that the leading thread keeps to run itself, in a place of its lane's pool.
    struct Held {
        std::size_t lane;
        std::function<void()> job;
    };

    // The body of each of the loop's two threads. One leads the loop: it waits on the sockets and
    // serves them, while the other stands by. When the leader has a request for a pool and the
    // other stands by, it runs that request's handler itself, in a place borrowed from the pool,
    // and gives up the lead: the handler starts at once on a thread that is awake, instead of
    // waiting for a sleeping pool thread to wake. The one standing by is woken only when the loop
    // needs a leader: when one of its sockets becomes ready (or it is woken) before the handler's
    // thread takes the lead back, or at once when a time limit runs meanwhile. A round that ends
    // before the next request comes thus costs no wake-up of the thread standing by.
    void follow() {
        while (takeLead()) {
            auto held = lead();
            if (!held) return;
            try {
                held->job();
            } catch (...) {
                // As on a pool's thread: a failed handler ends there (serve() answers every error).
            }
            held->job = nullptr;  // the job's captures go before its place is given back
            // Jobs still wait that a thread could take in the place given back (one could not be
            // started): the leader grows the pool for them, as when the pool says so at hand-over.
            if (server_.pools_[held->lane]->giveBack()) {
                starvedAfter_.fetch_or(1u << held->lane);
                wakeUp();
            }
        }
    }

    // Waits until this thread can take the lead; false once the loop stops.
    bool takeLead() {
        std::unique_lock lock(leadLock_);
        while (!stopping_) {
            if (!led_) {
                led_ = true;
                lock.unlock();
                // Given back, or taken after a call: the one standing by need not watch the sockets.
                (void)standbyWatch(EPOLL_CTL_MOD, EPOLLONESHOT);
                return true;
            }
            ++standing_;
            lock.unlock();
            epoll_event event{};
            (void)::epoll_wait(standby_, &event, 1, -1);
            std::uint64_t calls = 0;
            (void)!::read(callStandby_, &calls, sizeof calls);
            lock.lock();
            --standing_;
        }
        return false;
    }

    // The thread standing by watches the loop's own epoll set, ready when any of its sockets is.
    bool standbyWatch(int operation, std::uint32_t events) const { return control(standby_, operation, epoll_, events); }

    void callStandby() const {
        const std::uint64_t one = 1;
        (void)!::write(callStandby_, &one, sizeof one);
    }

    // Leads the loop until it stops (none), or until the leader keeps a handler to run, which it
    // answers after giving up the lead.
    std::optional<Held> lead() {
        std::array<epoll_event, 256> events;
        while (!stopping_) {
            const int count = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), timeout(SteadyClock::now()));
            try {
                for (int at = 0; at < count; ++at) {
                    const int fd = events[at].data.fd;
                    if (fd == listener_) {
                        acceptOne();
                    } else if (fd == wake_) {
                        std::uint64_t count = 0;
                        (void)!::read(wake_, &count, sizeof count);
                        makeRoomAsked();
                        const auto lanes = starvedAfter_.exchange(0);
                        for (std::size_t lane = 0; lane < starved_.size(); ++lane)
                            if (lanes & (1u << lane)) starved_[lane] = true;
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
            // Kept to the end of the wake-up, so that the replies and the time limits are seen to first.
            if (held_) {
                auto held = std::move(held_);
                held_.reset();
                const bool due = timeout(SteadyClock::now()) >= 0;  // read while the loop is still this thread's
                {
                    std::lock_guard guard(leadLock_);
                    led_ = false;
                }
                if (due || !standbyWatch(EPOLL_CTL_MOD, EPOLLIN | EPOLLONESHOT)) callStandby();
                return held;
            }
        }
        handToPools(false);
        return std::nullopt;
    }

    // The whole requests of one wake-up go to each pool together: one lock for many requests
    // keeps the loop from queueing behind the handler threads. The leader may `keep` one to run
    // itself, when the other thread stands by to take the lead and the pool has a place free.
    void handToPools(bool keep = true) {
        for (std::size_t lane = 0; lane < ready_.size(); ++lane) {
            auto& jobs = ready_[lane];
            if (jobs.empty()) continue;
            if (keep && !held_ && standingBy() && server_.pools_[lane]->borrow()) {
                held_ = Held{lane, std::move(jobs.front())};
                jobs.erase(jobs.begin());
                if (jobs.empty()) continue;
            }
            starved_[lane] = server_.pools_[lane]->submitAll(jobs) || starved_[lane];
        }
    }

    bool standingBy() {
        std::lock_guard guard(leadLock_);
        return standing_ > 0 && !stopping_;
    }

    bool starvedAny() const { return std::find(starved_.begin(), starved_.end(), true) != starved_.end(); }

    void takeReplies() {
        std::vector<std::pair<int, Reply>> replies;
        {
            std::lock_guard guard(doneLock_);
            replies.swap(done_);
        }
        for (auto& [fd, reply] : replies) startSending(fd, std::move(reply));
    }

    void startSending(int fd, Reply reply) {
        // A small reply usually fits the socket's buffer whole: it is sent and the connection
        // closed without the reply ever being tracked. Held back (MSG_MORE) until the close, it
        // leaves in one packet with the connection's end, which spares the client a packet and
        // an acknowledgement; the close sends whatever is held.
        std::size_t already = 0;
        if (!reply.stream) {
            const auto taken = sendNow(fd, reply.bytes);
            if (!taken || *taken == reply.bytes.size()) return server_.finish(fd);
            already = *taken;
        }
        Outgoing* out = nullptr;
        try {
            // Every file reply of this loop passes through the one buffer, taken with the first.
            if (reply.stream && fileBuffer_.empty()) fileBuffer_.resize(filePiece);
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
        out->sent = already;
        out->stream = std::move(reply.stream);
        out->lastTaken = SteadyClock::now();
        send(fd, *out);
    }

    // Sends what the socket takes now, at most one turn's worth, and waits for it to take more.
    void send(int fd, Outgoing& out) {
        for (std::size_t turn = 0; turn < sendTurn;) {
            std::size_t count = 0;
            if (out.sent < out.pending.size()) {
                const ssize_t sentNow = ::send(fd, out.pending.data() + out.sent, out.pending.size() - out.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (sentNow < 0 && errno == EINTR) continue;
                if (sentNow < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
                if (sentNow <= 0) return sent(fd);  // a closed or failed peer: the rest of the reply is dropped
                count = static_cast<std::size_t>(sentNow);
                out.sent += count;
            } else {
                // A file is read a piece at a time into the loop's buffer, however slowly the
                // client reads, and only what the socket takes counts. One that ends early (it shrank
                // since its length was announced) ends the reply here: the connection is closed
                // with the body short, which every client reads as a failed download rather than
                // a finished one.
                const auto taken = out.stream ? out.stream->sendTo(fd, sendTurn - turn, fileBuffer_) : std::nullopt;
                if (!taken) return sent(fd);
                if (*taken == 0) break;
                count = *taken;
            }
            turn += count;
            out.lastTaken = SteadyClock::now();
            bySending_.splice(bySending_.end(), bySending_, out.place);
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

    // One connection per wake-up: while more wait, the listener stays ready and the next wait
    // returns at once, after this loop's other connections have had their turn. Taking them in a
    // batch would cost a call that finds none left at the end of each.
    void acceptOne() {
        const auto cap = connectionCap(server_.limits_.connections);
        int fd = -1;
        int failure = 0;
        bool refused = false;
        SteadyClock::time_point now;
        const auto take = [&] {
            fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            failure = errno;
        };
        // Once counted and shown as waiting, the connection is found by a loop at the cap.
        const auto count = [&] {
            now = SteadyClock::now();
            ++server_.open_;
            oldestWaiting_.store(std::min(trackedOldest(), now.time_since_epoch().count()));
        };
        // Far below the cap there is nothing to decide: each loop takes and counts its
        // connections on its own, saying meanwhile that it does so. Even if every loop took
        // one at this moment, none would reach the cap.
        accepting_.store(true);
        if (server_.open_.load() + server_.loops_.size() < cap) {
            take();
            if (fd >= 0) count();
            accepting_.store(false);
        } else {
            accepting_.store(false);
            // Near the cap one loop at a time takes a connection off the queue, waits until
            // every connection taken before it is counted and shown as waiting, then decides
            // and counts it. The loops therefore see connections accepted, counted and waiting
            // in the order they were made: a loop that accepts a later one at the cap finds
            // every earlier one, with an earlier time, even while its loop is still reading
            // its first bytes.
            std::lock_guard guard(server_.acceptLock_);
            take();
            if (fd >= 0) {
                for (const auto& loop : server_.loops_)
                    while (loop->accepting_.load()) std::this_thread::yield();
                // Slow clients must not lock everyone out by filling the cap: the one that has
                // waited longest without sending a whole request, on whichever loop, makes
                // room. Connections whose requests are being answered are not the loops' to close.
                refused = server_.open_.load() >= cap && !makeRoom();
                if (!refused) count();
            }
        }
        if (fd < 0) {
            // None left, a peer that gave up while queued, or a signal: the next wait tells.
            // Anything else is a lack of descriptors or memory.
            if (failure != EAGAIN && failure != EWOULDBLOCK && failure != EINTR && failure != ECONNABORTED && failure != EPROTO)
                pauseAccepting();
            return;
        }
        if (refused) {
            ::close(fd);
            return;
        }
        admit(fd, now);
        publishOldest();
    }

    // Closes, or asks its loop to close, the connection that has waited longest without a whole
    // request; false when no loop has one.
    bool makeRoom() {
        Loop* oldest = nullptr;
        std::int64_t since = noneWaiting;
        for (const auto& loop : server_.loops_) {
            // This loop's own figure stands for the newcomer now; its tracked connections count.
            const auto at = loop.get() == this ? trackedOldest() : loop->oldestWaiting();
            if (at < since) {
                since = at;
                oldest = loop.get();
            }
        }
        if (!oldest) return false;
        if (oldest != this) oldest->requestRoom();
        else if (!byArrival_.empty()) drop(byArrival_.front());
        return true;
    }

    void makeRoomAsked() {
        for (auto asked = evictions_.exchange(0, std::memory_order_relaxed); asked > 0 && !byArrival_.empty(); --asked)
            drop(byArrival_.front());
    }

    // Out of descriptors or memory: a level-triggered listener would wake the loop at once again,
    // so it is left out of the wait for a moment.
    void pauseAccepting() {
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, listener_, nullptr);
        acceptResumes_ = SteadyClock::now() + acceptPause;
    }

    void resumeAccepting() {
        // Should it fail, the next wake-up tries again.
        if (watch(listener_, listenEvents)) acceptResumes_.reset();
    }

    void admit(int fd, SteadyClock::time_point arrived) {
        // Most clients send the request with the connection, so it is often whole at the first
        // read: it is then answered or handed over without the connection ever being tracked or
        // watched.
        ssize_t count;
        do {
            count = ::recv(fd, scratch_.data(), scratch_.size(), 0);
        } while (count < 0 && errno == EINTR);
        if (count == 0 || (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return closeUnanswered(fd);
        const std::string_view first(scratch_.data(), count > 0 ? static_cast<std::size_t>(count) : 0);
        if (!first.empty()) {
            const auto frame = RequestReader::frame(first);
            if (frame.state == RequestReader::Frame::State::refused) return closeUnanswered(fd);
            if (frame.state == RequestReader::Frame::State::whole) return dispatch(fd, frame, first);
        }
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
            return closeUnanswered(fd);
        }
        connection->arrived = connection->lastByte = arrived;
        if (!first.empty() && take(fd, *connection, first) == Outcome::gone) return;
        if (!watch(fd, requestEvents)) return drop(fd);
    }

    // After each wake-up of its watch, which disarms it.
    Outcome receive(int fd, Connection& connection) {
        const ssize_t count = ::recv(fd, scratch_.data(), scratch_.size(), 0);
        const bool nothingYet = count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
        if (count == 0 || (count < 0 && !nothingYet)) {
            drop(fd);
            return Outcome::gone;
        }
        const auto outcome = nothingYet ? Outcome::waiting : take(fd, connection, std::string_view(scratch_.data(), static_cast<std::size_t>(count)));
        if (outcome == Outcome::waiting && !rearm(fd)) {
            drop(fd);
            return Outcome::gone;
        }
        return outcome;
    }

    // Adds the bytes just read to the connection's request and acts once it is whole or refused.
    Outcome take(int fd, Connection& connection, std::string_view bytes) {
        const auto before = connection.received.size();
        // The budget is shared by all loops; its first read's worth of each request is free.
        if (!server_.buffered_.append(connection.received, connection.counted, bytes)) {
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
        case RequestReader::Frame::State::whole: {
            auto received = std::move(connection.received);
            const auto whole = connection.frame;
            forget(fd, connection);
            dispatch(fd, whole, {}, std::move(received));
            return Outcome::gone;
        }
        }
        return Outcome::waiting;
    }

    // A whole request: answered here when its handler never blocks, else handed to the pool of its
    // lane. The bytes are `owned` when the caller gives them up, else `received`, copied for a pool.
    void dispatch(int fd, const RequestReader::Frame& frame, std::string_view received, std::string owned = {}) {
        if (!owned.empty()) received = owned;
        try {
            const auto line = RequestReader::requestLine(RequestReader::headerText(received.substr(0, frame.headerLength)));
            const auto lane = CloudServer::lane(line.method, RequestReader::pathOnly(line.target));
            if (lane == Lane::quick) {
                auto reply = replyTo(server_, received, frame, server_.adminKey_);
                if (reply) startSending(fd, std::move(*reply));
                else server_.finish(fd);
                return;
            }
            if (owned.empty()) owned.assign(received.substr(0, frame.total()));
            ready_.at(static_cast<std::size_t>(lane)).push_back([this, fd, received = std::move(owned), frame] { serve(fd, received, frame); });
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
        closeUnanswered(fd);
    }

    void closeUnanswered(int fd) {
        ::close(fd);
        --server_.open_;
    }

    void forget(int fd, Connection& connection) {
        if (connection.place != byActivity_.end()) byActivity_.erase(connection.place);
        if (connection.arrival != byArrival_.end()) byArrival_.erase(connection.arrival);
        if (connection.headless) awaitingHead_.erase(*connection.headless);
        server_.buffered_.release(connection.counted);
        connections_.erase(fd);
        publishOldest();
    }

    std::int64_t trackedOldest() const {
        return byArrival_.empty() ? noneWaiting : connections_.at(byArrival_.front()).arrived.time_since_epoch().count();
    }

    void publishOldest() { oldestWaiting_.store(trackedOldest()); }

    const CloudServer& server_;
    const int listener_;  // shared by every loop, owned by the server
    int epoll_ = -1;
    int wake_ = -1;  // written by halt(), the handlers and the other loops to end the wait
    std::array<std::thread, 2> threads_;
    int standby_ = -1;      // the epoll set the thread standing by waits on: epoll_ (armed while no thread leads) and callStandby_
    int callStandby_ = -1;  // written by halt() and by a leader that gives up the lead while a time limit runs (or the watch fails)
    std::mutex leadLock_;   // guards the two below, and stopping_'s change
    bool led_ = false;          // a thread leads the loop
    std::size_t standing_ = 0;  // threads waiting to lead
    std::atomic<bool> stopping_{false};
    std::atomic<std::int64_t> oldestWaiting_{noneWaiting};
    std::atomic<bool> accepting_{false};  // taking a connection without the accept lock, not yet counted
    std::atomic<std::size_t> evictions_{0};  // connections the other loops asked this one to close
    std::atomic<unsigned> starvedAfter_{0};  // by lane bit: jobs wait that a place given back by a handler found no thread for
    // The fields below belong to the leading thread, and pass with the lead.
    std::optional<Held> held_;  // the handler the leader keeps for itself, until the end of the wake-up
    std::array<char, RequestReader::readSize> scratch_;
    std::vector<char> fileBuffer_;  // filePiece bytes once a file was sent, shared by all its file replies
    std::unordered_map<int, Connection> connections_;  // those waiting for the rest of their request
    std::list<int> byActivity_;    // least recently active first, so the idle check looks only at the front
    std::list<int> byArrival_;     // longest waiting first: the deadline of the whole request, and the cap
    std::list<int> awaitingHead_;  // those without a whole header, longest waiting first
    std::optional<SteadyClock::time_point> acceptResumes_;
    std::unordered_map<int, Outgoing> outgoing_;  // replies being sent
    std::list<int> bySending_;                    // least recently taken first, for the idle check
    std::array<std::vector<std::function<void()>>, 4> ready_;  // by lane: whole requests not yet handed to the pools
    std::array<bool, 4> starved_{};       // by lane: jobs wait that a new thread could take
    SteadyClock::time_point nextGrow_{};  // the pools' next look at them
    std::mutex doneLock_;                 // guards the two below, which the pools' threads share with the loop
    std::vector<std::pair<int, Reply>> done_;  // the rest of replies handed back, not yet taken by the loop
    bool closed_ = false;                 // the loop has stopped: replies close their connections unanswered
};

CloudServer::CloudServer(KestruneAPI& api, Clock& clock, Listening listening, LaunchStore* launch,
                         std::optional<std::filesystem::path> siteRoot, SiteFiles::Places places)
    : CloudServer(api, clock, std::move(listening), launch, std::move(siteRoot), std::move(places), Limits{}) {}

CloudServer::CloudServer(KestruneAPI& api, Clock& clock, Listening listening, LaunchStore* launch,
                         std::optional<std::filesystem::path> siteRoot, Limits limits)
    : CloudServer(api, clock, std::move(listening), launch, std::move(siteRoot), SiteFiles::Places::current(std::nullopt), limits) {}

CloudServer::CloudServer(KestruneAPI& api, Clock& clock, Listening listening, LaunchStore* launch,
                         std::optional<std::filesystem::path> siteRoot, SiteFiles::Places places, Limits limits)
    : api_(api),
      clock_(clock),
      ownLaunch_(launch ? nullptr
                        : std::make_unique<LaunchStore>(std::filesystem::temp_directory_path() / ("kestrune-launch-" + Uuid::make()))),
      launch_(launch ? *launch : *ownLaunch_),
      siteOverride_(std::move(siteRoot)),
      places_(std::move(places)),
      limits_(limits),
      address_(std::move(listening.address)),
      adminKey_(std::move(listening.adminKey)),
      port_(listening.port),
      buffered_(limits.buffered, RequestReader::readSize) {}

CloudServer::~CloudServer() {
    stopLoops();
    if (listenerFD_ >= 0) ::close(listenerFD_);
}

void CloudServer::stopLoops() {
    // Every loop is halted before any is waited for: a loop's thread may be running a handler.
    for (auto& loop : loops_) loop->halt();
    for (auto& loop : loops_) loop->stop();
    // Queued handlers run and running ones finish; the stopped loops close their connections.
    for (auto& pool : pools_) pool.reset();
    loops_.clear();
}

bool CloudServer::start() {
    std::lock_guard guard(lock_);
    if (listenerFD_ >= 0) return true;
    raiseDescriptorLimit();
    returnLargeBlocksWhenFreed();
    const int listener = openListener(port_, address_);
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (listener < 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener >= 0) ::close(listener);
        return false;
    }
    try {
        for (const auto lane : {Lane::stores, Lane::keys, Lane::model}) {
            const auto threads = lane == Lane::stores ? limits_.threads : lane == Lane::keys ? limits_.keyThreads : limits_.modelThreads;
            pools_[static_cast<std::size_t>(lane)] = std::make_unique<HandlerPool>(threads);
        }
        // A loop for every two cores, and at least two. A loop never blocks, and most of its work
        // is the system's for its sockets; with a loop on every core each one slept between
        // connections, and every connection paid for waking a loop. Half as many wake less often
        // and take more connections per wake-up, and leave cores to the pools' handlers (password
        // keys above all) and the system's network work.
        const auto loops = std::max(2u, std::thread::hardware_concurrency() / 2);
        for (unsigned made = 0; made < loops; ++made) loops_.push_back(std::make_unique<Loop>(*this, listener));
        // Every loop is made before any begins: a loop at the cap reads the others'.
        for (auto& loop : loops_) loop->begin();
    } catch (...) {
        // No loop thread, no service: reported like a socket that cannot listen.
        stopLoops();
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

void CloudServer::finish(int connection) const {
    // Bytes the peer sent beyond the request would make the close a reset, which can destroy the
    // reply before the peer reads it; taking what has already arrived lets the close end normally.
    std::array<char, RequestReader::readSize> ignored;
    bool drained = false;
    for (int read = 0; read < drainReads && !drained; ++read) drained = ::recv(connection, ignored.data(), ignored.size(), MSG_DONTWAIT) <= 0;
    // More is left than is worth reading: the close will be a reset, which would also discard a
    // reply held back to leave with the close, so it is sent first.
    if (!drained) {
        const int one = 1;
        (void)::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ::close(connection);
    --open_;
}

}  // namespace kestrune
