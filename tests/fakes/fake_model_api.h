#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrune {

// A model API on 127.0.0.1 (a port of its own choosing) that records every request and answers
// the replies a test queued, in order. It speaks enough HTTP/1.1 for one request per connection
// and closes each connection after its reply, so the client's framing of every reply is tested
// for real: a length, chunks, or the end of the connection. With keepAlive(true) it keeps each
// connection open for further requests, as the model APIs do.
class FakeModelApi {
public:
    struct Request {
        std::string method;
        std::string path;                               // with the query, exactly as sent
        std::map<std::string, std::string> headers;     // names in lower case; a repeated name keeps the last
        std::string body;
        nlohmann::json json;                            // the body as JSON, or null when it is not JSON

        // The header's value, or none when it was not sent.
        std::optional<std::string> header(const std::string& lowerName) const;
        // For a Gemini request: the result text that the conversation's last turn gives the tool,
        // or empty when that turn gives it none.
        std::string geminiResult(std::string_view tool) const;
    };

    enum class Framing { length, chunked, untilClose };

    struct Reply {
        int status = 200;
        std::string contentType = "application/json";
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;  // further header lines, as given
        Framing framing = Framing::length;
        // When not empty, the body is these pieces, each in a write (and a chunk) of its own.
        std::vector<std::string> pieces;
        // Waits before answering until release() is called or the server stops.
        bool hold = false;
        // When set, only the first that many pieces go out before the reply waits for release()
        // (or the server's stop): a stream that stalls halfway, for as long as the test wants.
        std::optional<std::size_t> holdAfter;
        // Waited before every piece after the first (cut short by the server's stop): a reply
        // that keeps trickling, never stalled for long, and still takes as long as the test wants.
        std::chrono::milliseconds pieceGap{0};
        // The connection is closed as soon as the request is read, without a reply: a server that
        // dropped a kept connection just as the request went out on it.
        bool dropped = false;

        static Reply json(int status, const nlohmann::json& body);
        static Reply text(int status, std::string body);
        // A Gemini answer whose one candidate holds the model's parts.
        static Reply gemini(nlohmann::json parts);
        // One part of it: a call of the tool with the arguments.
        static nlohmann::json geminiCall(const std::string& name, nlohmann::json args = nlohmann::json::object());
        // An event stream: "data: " and each event followed by a blank line. With `split`, every
        // event goes out in two writes cut inside its line, so a reader must join the pieces.
        static Reply events(const std::vector<std::string>& events, Framing framing, bool split = false);
    };

    // Listens at once; throws std::runtime_error when no socket can be had.
    FakeModelApi();
    ~FakeModelApi();
    FakeModelApi(const FakeModelApi&) = delete;
    FakeModelApi& operator=(const FakeModelApi&) = delete;

    int port() const { return port_; }
    std::string baseUrl() const;                        // "http://127.0.0.1:<port>"

    // Queues the reply for the next request that finds none queued before it.
    void reply(Reply reply);
    // The reply for every request once the queue is empty (500 with an error message otherwise).
    void replyAlways(Reply reply);
    // Lets every held reply go, now and later.
    void release();

    // With false, requests are only counted, not kept or read as JSON (for long benchmarks).
    void keepRequests(bool keep);
    // With true, a reply framed by its length or in chunks leaves its connection open for the
    // client's next request; one framed by the connection's end still closes it.
    void keepAlive(bool keep);
    // Closes every kept connection that waits for its next request, as a server whose idle
    // time-out has passed, and answers once they are closed. Connections still finishing an
    // exchange are waited for (up to five seconds) until they wait too.
    void dropIdleConnections();
    // The connections accepted so far.
    std::size_t connectionCount() const;

    std::vector<Request> requests() const;
    std::size_t requestCount() const;
    // Waits until `count` requests have arrived; false when they did not within `limit`.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

private:
    void acceptLoop();
    void serve(int connection, std::size_t worker);
    // Reads one request from the connection (`received` holds what came beyond the last one) and
    // answers it; whether the connection stays open for another.
    bool exchange(int connection, std::string& received);
    Reply nextReply();
    void joinFinishedLocked(std::vector<std::thread>& out);  // caller holds lock_

    int listener_ = -1;
    int port_ = 0;
    std::thread acceptor_;

    mutable std::mutex lock_;                           // guards everything below
    mutable std::condition_variable changed_;
    std::deque<Reply> queued_;
    std::optional<Reply> always_;
    std::vector<Request> requests_;
    std::size_t requestCount_ = 0;
    bool keepRequests_ = true;
    bool keepAlive_ = false;
    std::size_t connectionCount_ = 0;
    std::set<int> idle_;                                // kept connections waiting for a request
    std::map<std::size_t, std::thread> workers_;        // by serial number
    std::vector<std::size_t> finished_;                 // workers whose connection is done, to be joined
    std::size_t nextWorker_ = 0;
    std::set<int> open_;                                // connections being served
    bool released_ = false;
    bool stopping_ = false;
};

}  // namespace kestrune
