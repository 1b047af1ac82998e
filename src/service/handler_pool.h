#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace kestrune {

// The threads that run request handlers. A handler may wait a long time on a model API, or keep
// a core busy deriving a password key, so when the oldest waiting job has waited longer than the
// pool's patience, grow() starts more threads, up to a cap; threads above a small floor (the
// number of cores) leave after a while without work. A short request thus never waits for long
// handlers ahead of it, while bursts of short jobs are drained by the threads there are. A thread
// that cannot be started never fails the caller: the job waits for a free thread, and grow()
// tries again.
class HandlerPool {
public:
    // Runs `body` on a new thread; throws when no thread can be started.
    using ThreadStarter = std::function<void(std::function<void()> body)>;

    explicit HandlerPool(std::size_t maxThreads, std::chrono::milliseconds keepAlive = std::chrono::seconds(30), ThreadStarter starter = {},
                         std::chrono::milliseconds patience = std::chrono::milliseconds(100));
    ~HandlerPool();  // runs every queued job and waits for the running ones
    HandlerPool(const HandlerPool&) = delete;
    HandlerPool& operator=(const HandlerPool&) = delete;

    // Queues a job, starting a thread for it when none is idle and the pool is below its floor; a
    // job that throws is ended there and the pool goes on. Answers as grow() does, so that the
    // caller keeps calling grow() while jobs wait; throws only when memory runs out.
    bool submit(std::function<void()> job);
    // Queues several jobs under one lock, as submit() does for each; `jobs` is left empty.
    bool submitAll(std::vector<std::function<void()>>& jobs);
    // Starts threads when the oldest waiting job has waited past the patience (or a thread could
    // not be started); answers whether jobs still wait that a new thread could take, so the caller
    // knows to call again soon.
    bool grow();
    // Takes one of the pool's places for a job that the caller runs on its own thread, so that it
    // counts against the cap like the pool's threads; only when no job waits and a place is free.
    // Each place taken is given back with giveBack() once the job has ended, which starts a thread
    // in it for a job that waits, and answers as grow() does: a thread that could not be started
    // leaves the job waiting for the caller's next grow().
    bool borrow();
    bool giveBack();
    std::size_t threads() const;

private:
    struct State;
    void startThreads(std::size_t count);
    static void work(const std::shared_ptr<State>& state);  // the body of each thread
    const std::shared_ptr<State> state_;
    const ThreadStarter starter_;
};

}  // namespace kestrune
