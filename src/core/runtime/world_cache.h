#pragma once

#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/model/host_context.h"
#include "platform/application_hosts.h"

namespace kestrune {

class Clock;

// The result of one warm read of an application.
struct WarmRead {
    std::string window;                    // the window the read was made for, as the caller named it
    std::optional<std::string> path;       // the front document's file path
    std::optional<std::string> selection;  // the summary of the selected objects
    std::chrono::system_clock::time_point at;  // when both reads had finished
    bool operator==(const WarmRead&) const = default;
};

// Reads an application's front document path and selection in the background ahead of need, so
// that the next request for the same window can take the result instead of reading again. A
// result serves for 12 seconds and only the window it was read for. One per process, made by the
// desktop side over its application stand-ins; any thread may call it. Nothing here throws.
class WorldCache {
public:
    WorldCache(const ApplicationHosts& hosts, Clock& clock);
    // Waits for the reads still running; nothing may be prepared or claimed meanwhile.
    ~WorldCache();
    WorldCache(const WorldCache&) = delete;
    WorldCache& operator=(const WorldCache&) = delete;

    // Starts a read of the application (its bundle identifier trimmed) unless one started less
    // than 12 seconds ago; returns at once. A blank identifier, the browser and Finder read nothing.
    void prepare(std::string_view bundleID, std::string_view window, HostKind kind);
    // The application's latest read, waited for while it runs; none when there is none, when it was
    // made for another window, finished 12 seconds ago or more, or found neither path nor selection.
    std::optional<WarmRead> claim(std::string_view bundleID, std::string_view window);

private:
    struct Flight {
        std::shared_future<WarmRead> result;
        std::chrono::system_clock::time_point started;
    };
    struct Worker {
        std::thread thread;
        std::shared_future<WarmRead> done;
    };

    // Joins the workers whose read has finished. Caller holds lock_.
    void reapLocked();

    const ApplicationHosts hosts_;
    Clock& clock_;
    std::mutex lock_;                                      // guards the fields below; never held while reading or waiting
    std::map<std::string, Flight, std::less<>> flights_;  // by trimmed bundle identifier; replaced, never removed
    std::vector<Worker> workers_;                          // the threads of reads that may still run
};

}  // namespace kestrune
