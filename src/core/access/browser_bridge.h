#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace kestrune {

class Clock;
class LoopbackListener;

// The outcome of one command the browser extension carried out.
struct BrowserReply {
    bool ok = false;
    std::optional<std::string> page;   // the page text the extension sent back
    std::optional<std::string> error;
    std::optional<std::string> image;  // never filled by the bridge: screenshots come through takeImage()
    bool operator==(const BrowserReply&) const = default;
};

// The loopback HTTP server that the Kestrune browser extension polls for work. A caller hands a
// command to request() and waits for the extension's result, or for the not-connected reply once
// the request's time is up. One command waits at a time: a newer one ends the older at once.
//
// The extension calls in: a "/poll" is answered with the next command (held open while none is
// there), a "/result" delivers the outcome. Only requests that carry the extension's exact origin
// (and, when they name a host, this loopback address and port) are served; any other gets 404.
// Reading, routing, poll holds and deadlines run on one worker thread of the bridge's own.
class BrowserBridge {
public:
    static constexpr std::uint16_t port = 47631;  // the port the extension is built to poll

    struct Timing {
        std::chrono::milliseconds request{8000};    // a request's wait for its result
        std::chrono::milliseconds poll{12000};      // how long a poll is held while nothing comes
        std::chrono::milliseconds liveness{20000};  // how long the extension counts as live after a poll
        // How long after its acceptance a connection's request must be whole, however steadily its
        // bytes trickle; later it is closed without an answer.
        std::chrono::milliseconds wholeRequest{10000};
    };
    // What the connections whose request is not whole yet may hold together, so that another local
    // program or a web page cannot take the descriptors or the memory of the process, nor keep the
    // extension out. The extension sends each request whole at once, so it never meets them.
    struct Limits {
        // Connections at once, at least 1: a new one takes the place of the one that has waited longest.
        std::size_t unfinished = 64;
        // Bytes held for all of them, beyond the first 16 KiB of each (where every request but a
        // screenshot fits); the connection whose read would take more is closed without an answer.
        std::size_t buffered = 64 * 1024 * 1024;
    };

    // A bridge for the port (0: a free one, once started) that serves only `extensionOrigin`; an
    // empty origin serves nobody. Nothing listens until start(); liveness is read from `clock`.
    BrowserBridge(std::uint16_t portNumber, std::string extensionOrigin, Clock& clock);
    BrowserBridge(std::uint16_t portNumber, std::string extensionOrigin, Clock& clock, Timing timing);
    BrowserBridge(std::uint16_t portNumber, std::string extensionOrigin, Clock& clock, Timing timing, Limits limits);
    // Stops the worker and closes every connection; a request still waiting gets the
    // not-connected reply.
    ~BrowserBridge();
    BrowserBridge(const BrowserBridge&) = delete;
    BrowserBridge& operator=(const BrowserBridge&) = delete;

    // Starts listening once; later calls do nothing while it listens. A port that cannot be
    // taken leaves the bridge without a listener, and a later call tries again. Any thread.
    void start();
    // The port listened on, or none before a successful start().
    std::optional<std::uint16_t> listeningPort() const;
    // Whether a poll waits now or the last one came less than the liveness window ago.
    bool isLive() const;

    // Hands the command object to the extension and waits for its reply: the extension's result,
    // or {ok false, error "The browser isn't connected."} when none came within the request time
    // or a newer request took over. The bridge adds a fresh "id". Never throws.
    BrowserReply request(nlohmann::json command);
    // The same, answering at once with the reply to come once the command is queued or handed
    // to a waiting poll; the reply always comes, at the latest at the request's deadline.
    std::future<BrowserReply> submit(nlohmann::json command);

    // The last screenshot's bytes, or none; the bridge forgets it.
    std::optional<std::string> takeImage();
    // The bundle identifier of the browser the current task works in ("" until set).
    std::string bundleID() const;
    void setBundleID(std::string bundleID);

private:
    class Loop;
    class ReplyBox;
    struct Command {
        std::string id;
        std::string body;  // the whole poll answer
    };
    struct Waiting {
        std::string id;
        std::shared_ptr<ReplyBox> box;
    };

    // Puts the command on the waiting poll (whose connection number is answered) or in the
    // queue. Caller holds lock_.
    std::optional<std::uint64_t> offerLocked(Command command);

    const std::uint16_t portNumber_;
    const std::string origin_;
    Clock& clock_;
    const Timing timing_;
    const Limits limits_;

    mutable std::mutex lock_;  // guards every field below; never held while bytes are sent or a reply is delivered
    std::string bundleID_;
    std::unique_ptr<LoopbackListener> listener_;  // kept once made
    std::optional<std::uint64_t> poller_;         // the connection of the poll that waits now
    std::uint64_t pollToken_ = 0;                 // moves when a poll starts waiting and when one is handed a command
    std::optional<Command> queued_;               // the command no poll has taken yet
    std::optional<Waiting> waiting_;              // the request waiting for its result
    std::optional<std::string> image_;
    std::optional<std::chrono::system_clock::time_point> lastSeen_;  // of the last accepted poll

    std::unique_ptr<Loop> loop_;  // made last, stopped first: it reaches every field above
};

}  // namespace kestrune
