#include "core/runtime/world_cache.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "core/runtime/application_reads.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace kestrune {
namespace {

constexpr std::chrono::seconds freshFor{12};
constexpr double pathTimeout = 2;  // seconds; the read is a convenience and must not hold up the next request

bool ready(const std::shared_future<WarmRead>& result) {
    return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

}  // namespace

WorldCache::WorldCache(const ApplicationHosts& hosts, Clock& clock) : hosts_(hosts), clock_(clock) {}

WorldCache::~WorldCache() {
    std::vector<Worker> running;
    {
        const std::lock_guard guard(lock_);
        running = std::move(workers_);
    }
    for (auto& worker : running) worker.thread.join();
}

void WorldCache::prepare(std::string_view bundleID, std::string_view window, HostKind kind) {
    const auto key = Text::trim(bundleID);
    if (key.empty()) return;
    // The browser's page and Finder's selection are read elsewhere, by other means.
    if (kind == HostKind::browser || kind == HostKind::finder) return;

    const std::lock_guard guard(lock_);
    reapLocked();
    const auto now = clock_.now();
    if (const auto found = flights_.find(key); found != flights_.end() && now - found->second.started < freshFor) return;

    std::promise<WarmRead> promise;
    std::shared_future<WarmRead> result = promise.get_future().share();
    // The reads wait for the main thread, so they run on a thread of their own; an earlier read
    // that is replaced below runs on and still answers whoever already waits on it.
    std::thread thread;
    try {
        thread = std::thread([this, key, window = std::string(window), kind, promise = std::move(promise)]() mutable {
            auto path = Runtime::documentFile(key, pathTimeout, hosts_);
            auto selection = Runtime::objectSelection(key, kind, hosts_);
            promise.set_value(WarmRead{std::move(window), std::move(path), std::move(selection), clock_.now()});
        });
    } catch (const std::system_error&) {
        return;  // No thread to spare: the next request reads for itself.
    }
    workers_.push_back({std::move(thread), result});
    flights_[key] = Flight{std::move(result), now};
}

std::optional<WarmRead> WorldCache::claim(std::string_view bundleID, std::string_view window) {
    const auto key = Text::trim(bundleID);
    if (key.empty()) return std::nullopt;
    std::shared_future<WarmRead> result;
    {
        const std::lock_guard guard(lock_);
        const auto found = flights_.find(key);
        if (found == flights_.end()) return std::nullopt;
        result = found->second.result;
    }
    // Any number of claims may wait here for the same read.
    const WarmRead& read = result.get();
    if (read.window != window) return std::nullopt;
    // Measured from when the read finished, unlike prepare, which counts from its start.
    if (clock_.now() - read.at >= freshFor) return std::nullopt;
    if (!read.path && !read.selection) return std::nullopt;
    return read;
}

void WorldCache::reapLocked() {
    // A finished read's thread has nothing left to do but return, so joining it is immediate.
    const auto finished = std::partition(workers_.begin(), workers_.end(), [](const Worker& worker) { return !ready(worker.done); });
    for (auto each = finished; each != workers_.end(); ++each) each->thread.join();
    workers_.erase(finished, workers_.end());
}

}  // namespace kestrune
