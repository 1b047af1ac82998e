#include "core/access/browser_bridge.h"

#include "core/access/bridge_request.h"

#include "platform/buffer_budget.h"
#include "platform/clock.h"
#include "platform/json_text.h"
#include "platform/kestrune_error.h"
#include "platform/loopback_listener.h"
#include "platform/uuid.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <thread>
#include <vector>

namespace kestrune {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::size_t readSize = 1024 * 1024;           // asked of a connection at a time
constexpr std::size_t freeBytes = 16 * 1024;  // of each unfinished request, not counted against the budget
// With no descriptor left for a connection, the listener stays ready: watched at once again, it
// would keep the thread busy doing nothing.
constexpr std::chrono::milliseconds acceptPause{100};
constexpr std::chrono::milliseconds writeLimit{2000};   // for one answer to a peer that stopped reading
constexpr std::string_view nullCommand = "{\"command\":null}";

BrowserReply notConnected() {
    return {false, std::nullopt, "The browser isn't connected.", std::nullopt};
}

std::string answer(int status, std::string_view body) {
    const std::string_view reason = status == 200 ? "OK" : status == 204 ? "No Content" : "Not Found";
    std::string bytes = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
    bytes += "Content-Type: application/json\r\n";
    bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    bytes += "Access-Control-Allow-Origin: *\r\n";
    bytes += "Access-Control-Allow-Methods: POST, OPTIONS\r\n";
    bytes += "Access-Control-Allow-Headers: Content-Type\r\n";
    bytes += "Access-Control-Allow-Private-Network: true\r\n";
    bytes += "Connection: close\r\n\r\n";
    bytes += body;
    return bytes;
}

// Sends one answer; the connection closes when the caller lets it go.
bool send(LoopbackConnection& connection, int status, std::string_view body) {
    return connection.write(answer(status, body), writeLimit);
}

}  // namespace

// The one-shot reply of a request: whichever of the result, the deadline or a newer request
// finishes it first is what the caller gets; later attempts do nothing.
class BrowserBridge::ReplyBox {
public:
    std::future<BrowserReply> future() { return promise_.get_future(); }
    void finish(BrowserReply reply) {
        {
            std::lock_guard guard(lock_);
            if (finished_) return;
            finished_ = true;
        }
        promise_.set_value(std::move(reply));
    }

private:
    std::mutex lock_;
    bool finished_ = false;
    std::promise<BrowserReply> promise_;
};

// The bridge's worker: one thread that accepts and reads connections, routes whole requests,
// holds the waiting poll and runs the timers, plus the jobs other threads hand it. Connections whose
// request is not whole yet are bounded in number, time and memory (Limits, Timing::wholeRequest).
class BrowserBridge::Loop {
public:
    explicit Loop(BrowserBridge& bridge)
        : bridge_(bridge), budget_(bridge.limits_.buffered, freeBytes), scratch_(readSize), thread_([this] { run(); }) {}
    ~Loop() {
        {
            std::lock_guard guard(jobsLock_);
            stopping_ = true;
        }
        events_.wake();
        thread_.join();
    }
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    // Runs `job` on the worker soon. Any thread.
    void post(std::function<void()> job) {
        {
            std::lock_guard guard(jobsLock_);
            jobs_.push_back(std::move(job));
        }
        events_.wake();
    }
    void wake() { events_.wake(); }

    // Worker only, like everything below.
    void after(SteadyClock::time_point at, std::function<void()> timer) { timers_.emplace(at, std::move(timer)); }
    void handOff(std::uint64_t poll, Command command);

private:
    struct Reading {
        LoopbackConnection connection;
        SteadyClock::time_point arrived;
        std::string received;
        std::size_t counted = 0;  // the share of `received` in budget_
        BridgeRequest::Frame frame;
    };
    using Readings = std::map<std::uint64_t, Reading>;

    void run();
    void turn();
    void runJobsAndTimers();
    void acceptSome(LoopbackListener& listener);
    void closeLate(SteadyClock::time_point now);
    void receive(std::uint64_t number);
    void forget(Readings::iterator reading);
    void route(std::uint64_t number, LoopbackConnection connection, std::string_view head, std::string_view body);
    void poll(std::uint64_t number, LoopbackConnection connection);
    void holdEnded(std::uint64_t number, std::uint64_t token);
    void deliver(LoopbackConnection connection, Command command);
    void requeue(Command command);
    void result(std::string_view body);

    BrowserBridge& bridge_;
    BufferBudget budget_;
    SocketEvents events_;
    std::mutex jobsLock_;  // guards the two fields below
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    // Worker only:
    std::multimap<SteadyClock::time_point, std::function<void()>> timers_;
    Readings reading_;  // connections whose request is not whole yet, in the order they were accepted
    std::map<std::uint64_t, LoopbackConnection> holding_;  // polls held open
    std::uint64_t nextNumber_ = 1;
    std::optional<SteadyClock::time_point> acceptResumes_;  // the listener is left out of the wait until then
    std::vector<char> scratch_;  // every read goes through it; the bytes are kept only in their request's buffer
    std::thread thread_;  // started last, after every member it uses
};

void BrowserBridge::Loop::run() {
    while (true) {
        {
            std::lock_guard guard(jobsLock_);
            if (stopping_) return;
        }
        try {
            turn();
        } catch (...) {
            // The top of the worker thread: a failure here (memory, at worst) must not end the
            // bridge; the next turn carries on with the connections as they are.
        }
    }
}

void BrowserBridge::Loop::turn() {
    runJobsAndTimers();
    const auto now = SteadyClock::now();
    closeLate(now);
    if (acceptResumes_ && *acceptResumes_ <= now) acceptResumes_.reset();
    LoopbackListener* listener = nullptr;
    {
        std::lock_guard guard(bridge_.lock_);
        listener = bridge_.listener_.get();  // once made, kept for the bridge's life
    }
    std::vector<std::uint64_t> numbers;
    std::vector<const LoopbackConnection*> watched;
    for (const auto& [number, reading] : reading_) {
        numbers.push_back(number);
        watched.push_back(&reading.connection);
    }
    std::optional<SteadyClock::time_point> wake;
    const auto earliest = [&](SteadyClock::time_point at) { wake = wake ? std::min(*wake, at) : at; };
    if (!timers_.empty()) earliest(timers_.begin()->first);
    if (!reading_.empty()) earliest(reading_.begin()->second.arrived + bridge_.timing_.wholeRequest);
    if (acceptResumes_) earliest(*acceptResumes_);
    std::optional<std::chrono::milliseconds> most;
    if (wake) most = std::max(std::chrono::milliseconds(0), std::chrono::ceil<std::chrono::milliseconds>(*wake - now));
    const auto ready = events_.wait(acceptResumes_ ? nullptr : listener, watched, most);
    // The connections held already are read first: a newcomer may take the place of one of them.
    for (const auto at : ready.readable) receive(numbers[at]);
    if (ready.incoming) acceptSome(*listener);
}

void BrowserBridge::Loop::runJobsAndTimers() {
    std::deque<std::function<void()>> jobs;
    {
        std::lock_guard guard(jobsLock_);
        jobs.swap(jobs_);
    }
    for (auto& job : jobs) job();
    const auto now = SteadyClock::now();
    while (!timers_.empty() && timers_.begin()->first <= now) {
        auto timer = std::move(timers_.begin()->second);
        timers_.erase(timers_.begin());
        timer();
    }
}

void BrowserBridge::Loop::acceptSome(LoopbackListener& listener) {
    // At most a full set of connections a turn, so that those held are read between the bursts of
    // a flood.
    for (std::size_t taken = 0; taken < bridge_.limits_.unfinished; ++taken) {
        auto connection = listener.accept();
        if (!connection) {
            if (listener.exhausted()) acceptResumes_ = SteadyClock::now() + acceptPause;
            return;
        }
        // A client sends its request with the connection: what has come already is read now, and a
        // request that is whole at once is served without taking anyone's place.
        const auto number = nextNumber_++;
        reading_.emplace(number, Reading{std::move(*connection), SteadyClock::now(), {}, 0, {}});
        receive(number);
        // Silent or slow connections must not keep the extension out by filling the bridge: the
        // one that has waited longest gives way to a newcomer that waits too.
        if (reading_.size() > std::max<std::size_t>(bridge_.limits_.unfinished, 1)) forget(reading_.begin());
    }
}

void BrowserBridge::Loop::closeLate(SteadyClock::time_point now) {
    // Accepted in order, so the longest waiting comes first; each is closed without an answer.
    while (!reading_.empty() && reading_.begin()->second.arrived + bridge_.timing_.wholeRequest <= now) forget(reading_.begin());
}

void BrowserBridge::Loop::forget(Readings::iterator reading) {
    budget_.release(reading->second.counted);
    reading_.erase(reading);
}

void BrowserBridge::Loop::receive(std::uint64_t number) {
    auto found = reading_.find(number);
    if (found == reading_.end()) return;
    auto& reading = found->second;
    const auto got = reading.connection.readInto(scratch_);
    if (got.status == LoopbackConnection::Status::waiting) return;
    if (got.status != LoopbackConnection::Status::received) {
        // The peer ended or failed before a whole request: closed without an answer.
        forget(found);
        return;
    }
    if (!budget_.append(reading.received, reading.counted, std::string_view(scratch_.data(), got.count))) {
        forget(found);
        return;
    }
    reading.frame = BridgeRequest::advance(reading.frame, reading.received, got.count);
    if (reading.frame.state == BridgeRequest::Frame::State::whole) {
        auto connection = std::move(reading.connection);
        const auto received = std::move(reading.received);
        const auto frame = reading.frame;
        forget(found);
        route(number, std::move(connection), BridgeRequest::head(received, frame), BridgeRequest::body(received, frame));
        return;
    }
    if (reading.frame.state == BridgeRequest::Frame::State::tooLarge) forget(found);
}

void BrowserBridge::Loop::route(std::uint64_t number, LoopbackConnection connection, std::string_view head, std::string_view body) {
    std::uint16_t port = 0;
    {
        std::lock_guard guard(bridge_.lock_);
        port = bridge_.listener_ ? bridge_.listener_->port() : 0;
    }
    switch (BridgeRequest::route(head, bridge_.origin_, port)) {
    case BridgeRequest::Route::preflight:
        (void)send(connection, 204, "");
        break;
    case BridgeRequest::Route::poll:
        poll(number, std::move(connection));
        break;
    case BridgeRequest::Route::result:
        result(body);
        (void)send(connection, 200, "{\"ok\":true}");
        break;
    case BridgeRequest::Route::refused:
    case BridgeRequest::Route::unknown:
        (void)send(connection, 404, "");
        break;
    }
}

void BrowserBridge::Loop::poll(std::uint64_t number, LoopbackConnection connection) {
    std::optional<Command> command;
    bool another = false;
    std::uint64_t token = 0;
    {
        std::lock_guard guard(bridge_.lock_);
        bridge_.lastSeen_ = bridge_.clock_.now();
        if (bridge_.queued_) {
            command = std::move(bridge_.queued_);
            bridge_.queued_.reset();
        } else if (bridge_.poller_) {
            another = true;
        } else {
            token = ++bridge_.pollToken_;
            bridge_.poller_ = number;
        }
    }
    if (command) {
        deliver(std::move(connection), std::move(*command));
    } else if (another) {
        // The earlier poll keeps waiting; this one comes back for more at once.
        (void)send(connection, 200, nullCommand);
    } else {
        holding_.emplace(number, std::move(connection));
        after(SteadyClock::now() + bridge_.timing_.poll, [this, number, token] { holdEnded(number, token); });
    }
}

void BrowserBridge::Loop::holdEnded(std::uint64_t number, std::uint64_t token) {
    {
        std::lock_guard guard(bridge_.lock_);
        // A command handed to the poll moved the token; the hand-off answers it then.
        if (bridge_.pollToken_ != token || !bridge_.poller_) return;
        bridge_.poller_.reset();
    }
    auto found = holding_.find(number);
    if (found == holding_.end()) return;
    auto connection = std::move(found->second);
    holding_.erase(found);
    (void)send(connection, 200, nullCommand);
}

void BrowserBridge::Loop::handOff(std::uint64_t poll, Command command) {
    auto found = holding_.find(poll);
    if (found == holding_.end()) {
        requeue(std::move(command));
        return;
    }
    auto connection = std::move(found->second);
    holding_.erase(found);
    deliver(std::move(connection), std::move(command));
}

void BrowserBridge::Loop::deliver(LoopbackConnection connection, Command command) {
    // A poll the extension gave up on (its page closed, its worker restarted) cannot take the
    // command; the next poll must get it instead of the request timing out.
    if (connection.peerClosed() || !send(connection, 200, command.body)) requeue(std::move(command));
}

void BrowserBridge::Loop::requeue(Command command) {
    std::optional<std::uint64_t> poll;
    {
        std::lock_guard guard(bridge_.lock_);
        if (!bridge_.waiting_ || bridge_.waiting_->id != command.id) return;  // its request has ended
        poll = bridge_.offerLocked(command);
    }
    if (poll) handOff(*poll, std::move(command));
}

void BrowserBridge::Loop::result(std::string_view body) {
    auto read = BridgeRequest::result(body);
    if (!read) return;
    std::shared_ptr<ReplyBox> box;
    {
        std::lock_guard guard(bridge_.lock_);
        if (read->id && bridge_.waiting_ && bridge_.waiting_->id == *read->id) {
            box = std::move(bridge_.waiting_->box);
            bridge_.waiting_.reset();
        }
        // Any result may carry a screenshot, delivered or not; one that does not decode leaves
        // no stale image behind.
        if (read->screenshot) bridge_.image_ = std::move(*read->screenshot);
    }
    if (box) box->finish(std::move(read->reply));
}

BrowserBridge::BrowserBridge(std::uint16_t portNumber, std::string extensionOrigin, Clock& clock)
    : BrowserBridge(portNumber, std::move(extensionOrigin), clock, Timing{}) {}

BrowserBridge::BrowserBridge(std::uint16_t portNumber, std::string extensionOrigin, Clock& clock, Timing timing)
    : BrowserBridge(portNumber, std::move(extensionOrigin), clock, timing, Limits{}) {}

BrowserBridge::BrowserBridge(std::uint16_t portNumber, std::string extensionOrigin, Clock& clock, Timing timing, Limits limits)
    : portNumber_(portNumber), origin_(std::move(extensionOrigin)), clock_(clock), timing_(timing), limits_(limits),
      loop_(std::make_unique<Loop>(*this)) {}

BrowserBridge::~BrowserBridge() {
    loop_.reset();
    std::shared_ptr<ReplyBox> box;
    {
        std::lock_guard guard(lock_);
        if (waiting_) box = std::move(waiting_->box);
        waiting_.reset();
    }
    if (box) box->finish(notConnected());
}

void BrowserBridge::start() {
    {
        std::lock_guard guard(lock_);
        if (listener_) return;
        try {
            listener_ = std::make_unique<LoopbackListener>(portNumber_);
        } catch (const KestruneError&) {
            // A port that is taken leaves the bridge unreachable, which the extension's silence
            // and the requests' deadlines report; a later start() tries again.
            return;
        }
    }
    loop_->wake();
}

std::optional<std::uint16_t> BrowserBridge::listeningPort() const {
    std::lock_guard guard(lock_);
    if (!listener_) return std::nullopt;
    return listener_->port();
}

bool BrowserBridge::isLive() const {
    std::lock_guard guard(lock_);
    return poller_ || (lastSeen_ && clock_.now() - *lastSeen_ < timing_.liveness);
}

BrowserReply BrowserBridge::request(nlohmann::json command) {
    return submit(std::move(command)).get();
}

std::future<BrowserReply> BrowserBridge::submit(nlohmann::json command) {
    Command sent{Uuid::make(), std::string(nullCommand)};
    if (command.is_object()) {
        command["id"] = sent.id;
        sent.body = JsonText::dump(nlohmann::json{{"command", std::move(command)}});
    }
    auto box = std::make_shared<ReplyBox>();
    auto reply = box->future();
    std::shared_ptr<ReplyBox> earlier;
    std::optional<std::uint64_t> poll;
    {
        std::lock_guard guard(lock_);
        if (waiting_) earlier = std::move(waiting_->box);
        waiting_ = Waiting{sent.id, box};
        poll = offerLocked(sent);
    }
    // The jobs reach the worker through its own pointer: while the bridge goes, loop_ is already
    // empty when the worker runs its last jobs.
    auto* loop = loop_.get();
    if (poll) loop->post([loop, poll = *poll, sent] { loop->handOff(poll, sent); });
    if (earlier) earlier->finish(notConnected());
    const auto deadline = SteadyClock::now() + timing_.request;
    loop->post([this, loop, deadline, id = sent.id, box] {
        loop->after(deadline, [this, id, box] {
            {
                std::lock_guard guard(lock_);
                // The result came, or a newer request took over.
                if (!waiting_ || waiting_->id != id) return;
                waiting_.reset();
                if (queued_ && queued_->id == id) queued_.reset();
            }
            box->finish(notConnected());
        });
    });
    return reply;
}

std::optional<std::uint64_t> BrowserBridge::offerLocked(Command command) {
    if (poller_) {
        const auto poll = *poller_;
        poller_.reset();
        ++pollToken_;
        return poll;
    }
    queued_ = std::move(command);
    return std::nullopt;
}

std::optional<std::string> BrowserBridge::takeImage() {
    std::lock_guard guard(lock_);
    return std::exchange(image_, std::nullopt);
}

std::string BrowserBridge::bundleID() const {
    std::lock_guard guard(lock_);
    return bundleID_;
}

void BrowserBridge::setBundleID(std::string bundleID) {
    std::lock_guard guard(lock_);
    bundleID_ = std::move(bundleID);
}

}  // namespace kestrune
