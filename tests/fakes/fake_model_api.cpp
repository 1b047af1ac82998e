/*
 * Runs a small HTTP server on the loopback address, with one thread that accepts connections and
 * one more for each connection. A connection's thread loops through exchange, which reads a
 * request, records it, takes the next scripted reply and writes it out in the chosen framing. The
 * test's thread scripts replies and reads the records under the same lock_, and changed_ is
 * signalled when a request arrives, a connection goes idle or ends, replies are released or the
 * server stops. Teardown sets stopping_ and shuts the sockets down first, so that no join waits on
 * a blocked thread.
 */
#include "fakes/fake_model_api.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "platform/json_text.h"

namespace kestrune {
namespace {

// Bounds the bytes gathered while looking for the blank line that ends a head; a client that
// passes 1048576 bytes without one loses its connection.
constexpr std::size_t headLimit = 1 << 20;

// The cast to unsigned char matters: std::tolower is undefined for the negative values a plain
// char can hold.
std::string lowered(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Text of nothing but blanks gives an empty string. Otherwise both searches succeed: " a b " has
// its first kept character at 1 and its last at 3, so 3 characters are copied.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// send may take just part of the bytes, so the rest is offered again until none is left. False
// means the connection can carry no more.
bool writeAll(int connection, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL: a client that went away must not kill the test process with SIGPIPE.
        const ssize_t sent = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

const char* reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Chunk sizes go out in hexadecimal without a prefix: a piece of 26 bytes gives "1a".
std::string hexLength(std::size_t length) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%zx", length);
    return digits;
}

}  // namespace

// The name is looked up as given, so it must already be in lower case, as exchange stores the
// names.
std::optional<std::string> FakeModelApi::Request::header(const std::string& lowerName) const {
    const auto found = headers.find(lowerName);
    if (found == headers.end()) return std::nullopt;
    return found->second;
}

// The first matching part wins. A body without "contents", or one that was not kept as JSON, makes
// at() throw instead of giving an empty result.
std::string FakeModelApi::Request::geminiResult(std::string_view tool) const {
    for (const auto& part : json.at("contents").back().at("parts"))
        if (part.contains("functionResponse") && part["functionResponse"]["name"] == tool)
            return part["functionResponse"]["response"]["result"].get<std::string>();
    return "";
}

FakeModelApi::Reply FakeModelApi::Reply::json(int status, const nlohmann::json& body) {
    Reply reply;
    reply.status = status;
    reply.body = body.dump();
    return reply;
}

// The parts must be a JSON array, such as a list of geminiCall results; it lands at
// candidates[0].content.parts.
FakeModelApi::Reply FakeModelApi::Reply::gemini(nlohmann::json parts) {
    return json(200, {{"candidates", nlohmann::json::array({{{"content", {{"role", "model"}, {"parts", std::move(parts)}}}}})}});
}

nlohmann::json FakeModelApi::Reply::geminiCall(const std::string& name, nlohmann::json args) {
    return {{"functionCall", {{"name", name}, {"args", std::move(args)}}}};
}

FakeModelApi::Reply FakeModelApi::Reply::text(int status, std::string body) {
    Reply reply;
    reply.status = status;
    reply.contentType = "text/plain";
    reply.body = std::move(body);
    return reply;
}

// The body and the joined pieces hold the same text, and exchange sends the pieces when there are
// some. With split, the event "{}" makes a block of 10 bytes, cut at 5 into "data:" and " {}" with
// its two line ends.
FakeModelApi::Reply FakeModelApi::Reply::events(const std::vector<std::string>& events, Framing framing, bool split) {
    Reply reply;
    reply.contentType = "text/event-stream";
    reply.framing = framing;
    for (const auto& event : events) {
        const std::string block = "data: " + event + "\n\n";
        reply.body += block;
        if (split) {
            const std::size_t cut = block.size() / 2;
            reply.pieces.push_back(block.substr(0, cut));
            reply.pieces.push_back(block.substr(cut));
        } else {
            reply.pieces.push_back(block);
        }
    }
    return reply;
}

FakeModelApi::FakeModelApi() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error("The fake model API has no socket.");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname reads back below, so fakes can
    // run side by side.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 128) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener_);
        throw std::runtime_error("The fake model API cannot listen on the loopback address.");
    }
    port_ = ntohs(address.sin_port);
    // Started last, because the accept loop reads listener_ without the lock.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

FakeModelApi::~FakeModelApi() {
    std::vector<std::thread> workers;
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        // Shutting the sockets down wakes the threads blocked in accept and recv.
        ::shutdown(listener_, SHUT_RDWR);
        for (const int connection : open_) ::shutdown(connection, SHUT_RDWR);
    }
    changed_.notify_all();
    // The acceptor is joined before the workers are collected, so no connection can add another
    // worker afterwards. The workers are then joined outside the lock, which each needs once more
    // to sign off in serve.
    acceptor_.join();
    {
        std::lock_guard guard(lock_);
        for (auto& [serial, worker] : workers_) workers.push_back(std::move(worker));
        workers_.clear();
    }
    for (auto& worker : workers) worker.join();
    ::close(listener_);
}

std::string FakeModelApi::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void FakeModelApi::reply(Reply reply) {
    std::lock_guard guard(lock_);
    queued_.push_back(std::move(reply));
}

// Replies already queued still go first; this one is used when the queue has run out.
void FakeModelApi::replyAlways(Reply reply) {
    std::lock_guard guard(lock_);
    always_ = std::move(reply);
}

void FakeModelApi::release() {
    {
        std::lock_guard guard(lock_);
        // Nothing sets this back to false, so replies with hold or holdAfter no longer wait after
        // the first release.
        released_ = true;
    }
    changed_.notify_all();
}

void FakeModelApi::keepRequests(bool keep) {
    std::lock_guard guard(lock_);
    keepRequests_ = keep;
}

void FakeModelApi::keepAlive(bool keep) {
    std::lock_guard guard(lock_);
    keepAlive_ = keep;
}

void FakeModelApi::dropIdleConnections() {
    std::unique_lock guard(lock_);
    // A connection whose reply has just gone out is idle only once its thread is back in recv:
    // wait for every open connection to get there, so a caller that has its reply drops them all.
    changed_.wait_for(guard, std::chrono::seconds(5), [&] { return idle_.size() == open_.size(); });
    // A copy, because each woken thread takes its connection out of idle_ while the wait below is
    // still comparing against the list.
    const std::set<int> dropped = idle_;
    // Shutting a connection down wakes its thread in recv, which then closes it.
    for (const int connection : dropped) ::shutdown(connection, SHUT_RDWR);
    changed_.wait(guard, [&] {
        for (const int connection : dropped)
            if (open_.contains(connection)) return false;
        return true;
    });
}

std::size_t FakeModelApi::connectionCount() const {
    std::lock_guard guard(lock_);
    return connectionCount_;
}

std::vector<FakeModelApi::Request> FakeModelApi::requests() const {
    std::lock_guard guard(lock_);
    return requests_;
}

std::size_t FakeModelApi::requestCount() const {
    std::lock_guard guard(lock_);
    return requestCount_;
}

// The count runs from the server's start, not from this call: waiting for 2 when 3 have arrived
// returns true at once.
bool FakeModelApi::waitForRequests(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, limit, [&] { return requestCount_ >= count; });
}

// Replies are handed out in the order in which connections ask for them. With simultaneous
// requests that order can differ from the one in requests(), since recording and choosing take the
// lock separately.
FakeModelApi::Reply FakeModelApi::nextReply() {
    std::lock_guard guard(lock_);
    if (!queued_.empty()) {
        Reply reply = std::move(queued_.front());
        queued_.pop_front();
        return reply;
    }
    // Copied, not moved, so that it remains for later requests.
    if (always_) return *always_;
    return Reply::json(500, {{"error", {{"message", "No reply was scripted."}}}});
}

// Moves the finished threads out of workers_ without joining them; the caller must join them or
// put them back, since destroying a joinable std::thread ends the process.
void FakeModelApi::joinFinishedLocked(std::vector<std::thread>& out) {
    for (const std::size_t serial : finished_) {
        const auto found = workers_.find(serial);
        if (found == workers_.end()) continue;
        out.push_back(std::move(found->second));
        workers_.erase(found);
    }
    finished_.clear();
}

void FakeModelApi::acceptLoop() {
    try {
        for (;;) {
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            // Threads of finished connections are joined here, so a long benchmark does not pile
            // them up; joining happens outside the lock, since a finishing worker takes it.
            std::vector<std::thread> done;
            {
                std::lock_guard guard(lock_);
                joinFinishedLocked(done);
                // Checked under the lock that the destructor holds while it shuts down open_. A
                // connection accepted around that moment is therefore either in open_ and shut
                // down there, or closed here.
                if (stopping_) {
                    if (connection >= 0) ::close(connection);
                    // Threads taken out for joining go back under new serials, and the destructor
                    // joins them with the rest.
                    for (auto& worker : done) workers_.emplace(nextWorker_++, std::move(worker));
                    return;
                }
                if (connection >= 0) {
                    open_.insert(connection);
                    ++connectionCount_;
                    const std::size_t serial = nextWorker_++;
                    // The thread is started with the lock held, so it cannot report itself
                    // finished before its entry is in workers_.
                    workers_.emplace(serial, std::thread([this, connection, serial] { serve(connection, serial); }));
                }
            }
            for (auto& worker : done) worker.join();
        }
    } catch (...) {
        // A thread's top function catches everything: a failed accept loop only stops the fake.
    }
}

void FakeModelApi::serve(int connection, std::size_t worker) {
    try {
        // Lives as long as the connection, carrying bytes of a following request from one exchange
        // to the next.
        std::string received;
        while (exchange(connection, received)) {
        }
    } catch (...) {
        // A thread's top function catches everything: a broken exchange only ends this connection.
    }
    {
        std::lock_guard guard(lock_);
        // The descriptor leaves both sets under the same lock as its close. Otherwise the
        // destructor or dropIdleConnections could shut down a number that the system had already
        // given to another socket.
        open_.erase(connection);
        idle_.erase(connection);
        ::shutdown(connection, SHUT_WR);
        ::close(connection);
        finished_.push_back(worker);
    }
    changed_.notify_all();
}

bool FakeModelApi::exchange(int connection, std::string& received) {
    // The head, up to the blank line. A kept connection with nothing of a next request yet is
    // idle until its first byte comes.
    std::size_t headEnd = std::string::npos;
    char buffer[16384];
    while ((headEnd = received.find("\r\n\r\n")) == std::string::npos && received.size() < headLimit) {
        // Part of a head already received means a request is under way, so such a connection does
        // not count as idle.
        if (received.empty()) {
            std::lock_guard guard(lock_);
            if (stopping_) return false;
            idle_.insert(connection);
            changed_.notify_all();
        }
        const ssize_t count = ::recv(connection, buffer, sizeof buffer, 0);
        {
            std::lock_guard guard(lock_);
            idle_.erase(connection);
        }
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        received.append(buffer, static_cast<std::size_t>(count));
    }
    if (headEnd == std::string::npos) return false;

    Request request;
    const std::string head = received.substr(0, headEnd);
    std::size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const auto firstSpace = requestLine.find(' ');
    const auto secondSpace = requestLine.rfind(' ');
    request.method = requestLine.substr(0, firstSpace);
    if (firstSpace != std::string::npos && secondSpace > firstSpace)
        request.path = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    // Each turn starts 2 characters past the last line end. In "GET /v1 HTTP/1.1" followed by
    // "Host: a", the first line end is at 16, the header starts at 18, and finding no further line
    // end stops the loop. Splitting at the first colon keeps a port inside the Host value.
    while (lineEnd != std::string::npos) {
        const std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const auto colon = line.find(':');
        if (colon != std::string::npos) request.headers[lowered(trimmed(line.substr(0, colon)))] = trimmed(line.substr(colon + 1));
    }
    std::size_t bodyLength = 0;
    // A length that is not a number makes stoul throw, which ends the connection through the catch
    // in serve.
    if (const auto length = request.header("content-length")) bodyLength = std::stoul(*length);
    request.body = received.substr(headEnd + 4);
    while (request.body.size() < bodyLength) {
        const ssize_t count = ::recv(connection, buffer, sizeof buffer, 0);
        if (count < 0 && errno == EINTR) continue;
        // A client that stops sending early still has its request recorded and answered, with the
        // body as far as it came.
        if (count <= 0) break;
        request.body.append(buffer, static_cast<std::size_t>(count));
    }
    // Bytes beyond this request's body are the start of the next one.
    received = request.body.size() > bodyLength ? request.body.substr(bodyLength) : std::string();
    // Cut after the surplus has been saved: with a length of 5 and 8 bytes read, received keeps
    // the last 3 and the body the first 5.
    if (request.body.size() > bodyLength) request.body.resize(bodyLength);
    bool keep = false;
    {
        std::lock_guard guard(lock_);
        // Counted and recorded before a reply is chosen, so a test can wait for a request whose
        // reply is held, and a client that has its answer finds its request in the record.
        ++requestCount_;
        keep = keepAlive_;
        if (keepRequests_) {
            request.json = JsonText::parse(request.body).value_or(nlohmann::json());
            requests_.push_back(std::move(request));
        }
    }
    changed_.notify_all();

    const Reply reply = nextReply();
    if (reply.dropped) return false;
    if (reply.hold) {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [this] { return released_ || stopping_; });
        if (stopping_) return false;
    }
    // Without a length or chunks, the close is what tells the client that the body has ended.
    keep = keep && reply.framing != Framing::untilClose;
    const int nodelay = 1;
    ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &nodelay, sizeof nodelay);
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
    out += "Content-Type: " + reply.contentType + "\r\n";
    for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
    const std::vector<std::string> pieces = reply.pieces.empty() ? std::vector<std::string>{reply.body} : reply.pieces;
    std::size_t length = 0;
    // Summed over what is really sent, so a reply given as pieces alone still announces the right
    // length.
    for (const auto& piece : pieces) length += piece.size();
    if (reply.framing == Framing::length) out += "Content-Length: " + std::to_string(length) + "\r\n";
    if (reply.framing == Framing::chunked) out += "Transfer-Encoding: chunked\r\n";
    out += keep ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    bool open = writeAll(connection, out);
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        // The index counts pieces already passed: 2 lets pieces 0 and 1 out first, while 0 stalls
        // right after the head.
        if (reply.holdAfter && index == *reply.holdAfter) {
            std::unique_lock guard(lock_);
            changed_.wait(guard, [this] { return released_ || stopping_; });
            open = open && !stopping_;
        }
        if (open && index > 0 && reply.pieceGap.count() > 0) {
            std::unique_lock guard(lock_);
            // The predicate makes other signals on changed_ leave the gap at full length. Four
            // pieces with a gap of 50 ms take at least 150 ms.
            changed_.wait_for(guard, reply.pieceGap, [this] { return stopping_; });
            open = !stopping_;
        }
        const auto& piece = pieces[index];
        // An empty piece must be skipped, because a chunk of size 0 would end a chunked body
        // early.
        if (!open || piece.empty()) continue;
        open = reply.framing == Framing::chunked ? writeAll(connection, hexLength(piece.size()) + "\r\n" + piece + "\r\n")
                                                 : writeAll(connection, piece);
    }
    if (open && reply.framing == Framing::chunked) open = writeAll(connection, "0\r\n\r\n");
    return open && keep;
}

}  // namespace kestrune
