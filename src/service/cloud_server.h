#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "service/site_files.h"
#include "platform/buffer_budget.h"

namespace kestrune {

class Clock;
class HandlerPool;
class KestruneAPI;
class LaunchStore;

// The service's HTTP/1.1 server: one listening IPv4 socket and an event loop for every two cores,
// each of which accepts connections from it, reads each request and writes each reply without blocking.
// Every connection carries one request and one reply and is then closed. A silent client or a
// slow reader costs a descriptor, never a thread: a loop sends a reply (a disk image straight from
// the file) as fast as the socket takes it. The loops answer at once the requests whose handlers
// never block (the quick lane); the others run in lanes of their own, each a pool with a bounded
// number of threads, so that a flood of one kind (task rounds waiting on a model, password keys
// being derived, store writes) never keeps the others, and above all the cheap requests, waiting.
// A pool's thread sends what the socket takes at once of its handler's reply (a small reply whole)
// and hands only the rest to the loop, so that a reply does not wait for a sleeping loop to wake.
// Each loop has a second thread standing by: the thread that read a request for a pool runs its
// handler itself, in a place of that pool, while the other takes over the loop, so that a request
// does not wait for a sleeping pool thread to wake either.
class CloudServer {
public:
    struct Limits {
        std::chrono::milliseconds idle = std::chrono::seconds(60);  // no byte received (or taken) for this long closes a connection
        // Counted from the connection's acceptance (no byte of it can come earlier): the header
        // must be whole within `head`, the whole request within `request`, however steadily a
        // slow client trickles its bytes.
        std::chrono::milliseconds head = std::chrono::seconds(60);
        std::chrono::milliseconds request = std::chrono::seconds(300);
        // Open at once over all loops, and never more than three quarters of the process's limit of
        // open files. At the cap, a new connection takes the place of the one that has waited
        // longest without a whole request; with none waiting, the new one is closed at accept.
        std::size_t connections = 10'000;
        // Bytes held for all unfinished requests of all loops together, beyond the first 16 KiB of each (where
        // every ordinary request fits); the connection whose read would take more is closed
        // without a reply.
        std::size_t buffered = 256 * 1024 * 1024;
        std::size_t threads = 256;       // handlers that write the stores or read the accounts, at once
        std::size_t modelThreads = 512;  // task rounds, which wait on a model API for many seconds
        std::size_t keyThreads = 8;      // sign-ups and sign-ins, which keep a core busy deriving a password key
    };

    // Where the server listens and whose requests are the administrator's, read where the service
    // starts.
    struct Listening {
        std::uint16_t port = 0;             // 0 asks the system for a free one
        std::string address = "127.0.0.1";  // "0.0.0.0": every interface; anything else: the loopback address only
        std::string adminKey = "";          // the X-Admin header must carry it; empty: no request is the administrator's
    };

    // Where a request's handler runs, chosen from its method and path alone: quick handlers need
    // neither a model nor a store's lock (the update check, the site) and run on the loop that
    // read the request; each other lane is a pool of threads.
    enum class Lane { quick, stores, keys, model };
    static Lane lane(std::string_view method, std::string_view path);

    // One reply of the route table: complete bytes, or the head of a reply whose body is a file
    // too large to hold in memory, which the transport sends after the head piece by piece.
    struct Reply {
        // Implicit, as every route but the download answers plain bytes.
        Reply(std::string bytes) : bytes(std::move(bytes)) {}
        Reply(std::string head, std::optional<FileChunks> stream) : bytes(std::move(head)), stream(std::move(stream)) {}
        std::string bytes;
        std::optional<FileChunks> stream;  // announced in the head's Content-Length
    };

    // Builds the server, not yet listening, over the account and task service and the launch
    // store. Without a launch store (null) the server makes its own in a fresh folder
    // "kestrune-launch-<UUID>" in the system's temporary folder; without a site folder it searches
    // for one in `places` (the working folder as both places when none are given), where it also
    // looks for the disk images. Throws only when that folder cannot be named (no temporary folder).
    CloudServer(KestruneAPI& api, Clock& clock, Listening listening, LaunchStore* launch = nullptr,
                std::optional<std::filesystem::path> siteRoot = std::nullopt,
                SiteFiles::Places places = SiteFiles::Places::current(std::nullopt));
    CloudServer(KestruneAPI& api, Clock& clock, Listening listening, LaunchStore* launch,
                std::optional<std::filesystem::path> siteRoot, Limits limits);
    CloudServer(KestruneAPI& api, Clock& clock, Listening listening, LaunchStore* launch,
                std::optional<std::filesystem::path> siteRoot, SiteFiles::Places places, Limits limits);
    // Stops the loops, closes the listener and every connection, and lets running handlers finish
    // (their connections close without a reply). The service itself never stops its server; tests do.
    ~CloudServer();
    CloudServer(const CloudServer&) = delete;
    CloudServer& operator=(const CloudServer&) = delete;

    // Opens the socket on the address and the port, and starts serving; false when the socket
    // cannot be opened, bound or listened on (nothing is left open then). Raises the soft limit
    // of open files to the hard one first, and has the process's allocator give blocks of
    // 128 KiB or more back to the system as soon as they are freed.
    [[nodiscard]] bool start();
    // The port given at construction; once listening, the port actually bound (port 0 asks the
    // system for a free one).
    std::uint16_t port() const;
    // The launch store that the routes use: the one given, or the server's own.
    LaunchStore& launch() const { return launch_; }

    // The route table: the reply for one parsed request, complete but for the disk image of a
    // download, which comes as the reply's stream. Never throws: a failure becomes its error reply.
    // The body is read as JSON only by a route that takes one (RequestReader::bodyObject).
    Reply handle(const std::string& method, const std::string& path, const std::map<std::string, std::string>& query,
                 const std::optional<std::string>& token, bool admin, std::string_view body) const;

private:
    class Loop;
    Reply route(const std::string& method, const std::string& path, const std::map<std::string, std::string>& query,
                const std::optional<std::string>& token, bool admin, std::string_view body) const;
    void finish(int connection) const;  // drains what the peer still sends, closes, and counts it closed
    void stopLoops();

    KestruneAPI& api_;
    Clock& clock_;  // the time a route records (a waitlist entry, a published policy)
    const std::unique_ptr<LaunchStore> ownLaunch_;  // when none was given
    LaunchStore& launch_;
    const std::optional<std::filesystem::path> siteOverride_;
    const SiteFiles::Places places_;  // where the site and the disk images are searched for
    const Limits limits_;
    const std::string address_;
    const std::string adminKey_;
    mutable std::mutex lock_;  // guards the two fields below
    std::uint16_t port_;
    int listenerFD_ = -1;
    mutable std::mutex acceptLock_;  // held by a loop near the cap while it takes one connection off the queue and counts it
    mutable std::atomic<std::size_t> open_{0};      // connections accepted by every loop and not yet closed
    mutable BufferBudget buffered_;  // the memory all unfinished requests hold beyond their first read
    std::array<std::unique_ptr<HandlerPool>, 4> pools_;  // by Lane; none for the quick lane, which runs on the loops
    std::vector<std::unique_ptr<Loop>> loops_;  // stopped first: they hand work to the pools, and the pools hand replies back
};

}  // namespace kestrune
