#include "service/handler_pool.h"

#include <algorithm>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace kestrune {

// Shared with every worker thread, so that a thread that finishes after the pool is gone still
// has its lock and counters.
struct HandlerPool::State {
    std::size_t maxThreads = 1;
    std::size_t floor = 1;  // threads kept when idle
    std::chrono::milliseconds keepAlive{0};
    std::mutex lock;        // guards the fields below
    std::condition_variable work;
    std::condition_variable finished;
    std::deque<std::function<void()>> queue;
    std::size_t threads = 0;   // running or being started
    std::size_t starting = 0;  // being started, not yet looking for work
    std::size_t idle = 0;      // waiting for a job
    std::uint64_t completed = 0;      // jobs run to their end
    std::uint64_t completedSeen = 0;  // `completed` at the last grow()
    // Whether queued jobs outnumber the threads that will look for work soon, with room for more.
    bool shortLocked() const { return queue.size() > idle + starting && threads < maxThreads; }  // caller holds lock
    // Threads to start for the jobs that no idle or starting thread will take: up to the floor
    // at once; beyond it only while the running threads finish nothing (they are blocked, on a
    // model API say), and then at most `floor` at a time. A burst of short jobs is drained by the
    // threads there are instead of starting one thread per job.
    std::size_t toStartLocked(bool progressing) const {  // caller holds lock
        const auto taken = idle + starting;
        if (queue.size() <= taken || threads >= maxThreads) return 0;
        const auto waiting = queue.size() - taken;
        if (threads < floor) return std::min(waiting, floor - threads);
        return progressing ? 0 : std::min({waiting, maxThreads - threads, floor});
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

HandlerPool::HandlerPool(std::size_t maxThreads, std::chrono::milliseconds keepAlive, ThreadStarter starter)
    : state_(std::make_shared<State>()),
      starter_(starter ? std::move(starter) : [](std::function<void()> body) { std::thread(std::move(body)).detach(); }) {
    state_->maxThreads = std::max<std::size_t>(1, maxThreads);
    state_->floor = std::min<std::size_t>(state_->maxThreads, std::max(1u, std::thread::hardware_concurrency()));
    state_->keepAlive = keepAlive;
}

HandlerPool::~HandlerPool() {
    std::deque<std::function<void()>> left;
    {
        std::unique_lock lock(state_->lock);
        state_->stopping = true;
        state_->work.notify_all();
        state_->finished.wait(lock, [&] { return state_->threads == 0; });
        left.swap(state_->queue);
    }
    // Jobs that never found a thread still own their connections; they run here.
    for (const auto& job : left) runJob(job);
}

bool HandlerPool::submit(std::function<void()> job) {
    std::vector<std::function<void()>> jobs;
    jobs.push_back(std::move(job));
    return submitAll(jobs);
}

bool HandlerPool::submitAll(std::vector<std::function<void()>>& jobs) {
    if (jobs.empty()) return false;
    std::size_t start = 0;
    std::size_t wake = 0;
    {
        std::lock_guard lock(state_->lock);
        for (auto& job : jobs) state_->queue.push_back(std::move(job));
        start = state_->toStartLocked(true);
        state_->threads += start;
        state_->starting += start;
        wake = std::min(jobs.size(), state_->idle);
    }
    jobs.clear();
    for (std::size_t woken = 0; woken < wake; ++woken) state_->work.notify_one();
    if (!start) return false;
    startThreads(start);
    std::lock_guard lock(state_->lock);
    return state_->shortLocked();
}

bool HandlerPool::grow() {
    std::size_t start = 0;
    {
        std::lock_guard lock(state_->lock);
        const bool progressing = state_->completed != state_->completedSeen;
        state_->completedSeen = state_->completed;
        start = state_->toStartLocked(progressing);
        state_->threads += start;
        state_->starting += start;
    }
    if (start) startThreads(start);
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
            auto job = std::move(state->queue.front());
            state->queue.pop_front();
            lock.unlock();
            runJob(job);
            job = nullptr;  // the job's captures are released before the lock is taken again
            lock.lock();
            ++state->completed;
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
