#include "service/handler_pool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace kestrune {

// Shared with every worker thread, so that a thread that finishes after the pool is gone still
// has its lock and counters.
struct HandlerPool::State {
    using SteadyClock = std::chrono::steady_clock;
    struct Queued {
        std::function<void()> job;
        SteadyClock::time_point since;
    };
    std::size_t maxThreads = 1;
    std::size_t floor = 1;  // threads kept when idle
    std::chrono::milliseconds keepAlive{0};
    std::chrono::milliseconds patience{0};
    std::mutex lock;        // guards the fields below
    std::condition_variable work;
    std::condition_variable finished;
    std::deque<Queued> queue;  // oldest first
    std::size_t threads = 0;   // running or being started
    std::size_t starting = 0;  // being started, not yet looking for work
    std::size_t idle = 0;      // waiting for a job
    std::size_t borrowed = 0;  // places taken by jobs running on their callers' threads
    // Places for more threads under the cap.
    std::size_t roomLocked() const { return maxThreads - std::min(maxThreads, threads + borrowed); }  // caller holds lock
    // Whether queued jobs outnumber the threads that will look for work soon, with room for more.
    bool shortLocked() const { return queue.size() > idle + starting && roomLocked() > 0; }  // caller holds lock
    // Threads to start for the jobs that no idle or starting thread will take: up to the floor
    // at once; beyond it only once the oldest job has waited past the patience, and then at most
    // `floor` at a time. Whether the running threads are blocked (on a model API) or busy (deriving
    // keys), a job that waits that long is stuck behind them, and finishing some of them does not
    // free it any sooner. A burst of short jobs is drained by the threads there are instead of
    // starting one thread per job.
    std::size_t toStartLocked(SteadyClock::time_point now) const {  // caller holds lock
        const auto taken = idle + starting;
        const auto room = roomLocked();
        if (queue.size() <= taken || room == 0) return 0;
        const auto waiting = queue.size() - taken;
        if (threads < floor) return std::min({waiting, floor - threads, room});
        return now - queue.front().since < patience ? 0 : std::min({waiting, room, floor});
    }
    bool stopping = false;
};

namespace {

void runJob(const std::function<void()>& job) {
    try {
        job();
    } catch (...) {
        // The top of a worker thread: a failed job ends there and the thread serves the next one.
    }
}

}  // namespace

HandlerPool::HandlerPool(std::size_t maxThreads, std::chrono::milliseconds keepAlive, ThreadStarter starter,
                         std::chrono::milliseconds patience)
    : state_(std::make_shared<State>()),
      starter_(starter ? std::move(starter) : [](std::function<void()> body) { std::thread(std::move(body)).detach(); }) {
    state_->maxThreads = std::max<std::size_t>(1, maxThreads);
    state_->floor = std::min<std::size_t>(state_->maxThreads, std::max(1u, std::thread::hardware_concurrency()));
    state_->keepAlive = keepAlive;
    state_->patience = patience;
}

HandlerPool::~HandlerPool() {
    std::deque<State::Queued> left;
    {
        std::unique_lock lock(state_->lock);
        state_->stopping = true;
        state_->work.notify_all();
        state_->finished.wait(lock, [&] { return state_->threads == 0; });
        left.swap(state_->queue);
    }
    // Jobs that never found a thread still own their connections; they run here.
    for (const auto& queued : left) runJob(queued.job);
}

bool HandlerPool::submit(std::function<void()> job) {
    std::vector<std::function<void()>> jobs;
    jobs.push_back(std::move(job));
    return submitAll(jobs);
}

bool HandlerPool::submitAll(std::vector<std::function<void()>>& jobs) {
    if (jobs.empty()) return false;
    const auto now = State::SteadyClock::now();
    std::size_t start = 0;
    std::size_t wake = 0;
    bool stillShort = false;
    {
        std::lock_guard lock(state_->lock);
        for (auto& job : jobs) state_->queue.push_back({std::move(job), now});
        start = state_->toStartLocked(now);
        state_->threads += start;
        state_->starting += start;
        wake = std::min(jobs.size(), state_->idle);
        stillShort = state_->shortLocked();
    }
    jobs.clear();
    for (std::size_t woken = 0; woken < wake; ++woken) state_->work.notify_one();
    // The lock is taken again only when threads were started: the event loop calls this often.
    if (!start) return stillShort;
    startThreads(start);
    std::lock_guard lock(state_->lock);
    return state_->shortLocked();
}

bool HandlerPool::grow() {
    std::size_t start = 0;
    {
        std::lock_guard lock(state_->lock);
        start = state_->toStartLocked(State::SteadyClock::now());
        state_->threads += start;
        state_->starting += start;
        if (!start) return state_->shortLocked();
    }
    startThreads(start);
    std::lock_guard lock(state_->lock);
    return state_->shortLocked();
}

bool HandlerPool::borrow() {
    std::lock_guard lock(state_->lock);
    if (!state_->queue.empty() || state_->roomLocked() == 0) return false;
    ++state_->borrowed;
    return true;
}

bool HandlerPool::giveBack() {
    {
        std::lock_guard lock(state_->lock);
        --state_->borrowed;
        // A job queued while the place was taken may have found no room for a thread: the place
        // given back is its.
        if (!state_->shortLocked()) return false;
        ++state_->threads;
        ++state_->starting;
    }
    startThreads(1);
    std::lock_guard lock(state_->lock);
    return state_->shortLocked();
}

std::size_t HandlerPool::threads() const {
    std::lock_guard lock(state_->lock);
    return state_->threads;
}

void HandlerPool::startThreads(std::size_t count) {
    for (std::size_t started = 0; started < count; ++started) {
        try {
            starter_([state = state_] { work(state); });
        } catch (...) {
            // No thread now (the system is out of threads or memory): the reserved places are given
            // back and the jobs wait for a running thread or the next grow().
            std::lock_guard lock(state_->lock);
            state_->threads -= count - started;
            state_->starting -= count - started;
            state_->finished.notify_all();
            return;
        }
    }
}

void HandlerPool::work(const std::shared_ptr<State>& state) {
    std::unique_lock lock(state->lock);
    --state->starting;
    while (true) {
        if (!state->queue.empty()) {
            auto job = std::move(state->queue.front().job);
            state->queue.pop_front();
            lock.unlock();
            runJob(job);
            job = nullptr;  // the job's captures are released before the lock is taken again
            lock.lock();
            continue;
        }
        if (state->stopping) break;
        ++state->idle;
        const bool woken = state->work.wait_for(lock, state->keepAlive, [&] { return !state->queue.empty() || state->stopping; });
        --state->idle;
        if (!woken && state->threads > state->floor) break;
    }
    --state->threads;
    state->finished.notify_all();
}

}  // namespace kestrune
