#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace kestrune {

// The threads that run request handlers. A handler may wait a long time on a model API, so the
// pool grows whenever a job finds no idle thread, up to a cap; threads above a small floor leave
// after a while without work. A thread that cannot be started never fails the caller: the job
// waits for a free thread, and grow() tries again.
class HandlerPool {
public:
    // Runs `body` on a new thread; throws when no thread can be started.
    using ThreadStarter = std::function<void(std::function<void()> body)>;

    explicit HandlerPool(std::size_t maxThreads, std::chrono::milliseconds keepAlive = std::chrono::seconds(30), ThreadStarter starter = {});
    ~HandlerPool();  // runs every queued job and waits for the running ones
    HandlerPool(const HandlerPool&) = delete;
    HandlerPool& operator=(const HandlerPool&) = delete;

    // Queues a job, starting a thread for it when none is idle; a job that throws is ended there
    // and the pool goes on. Answers as grow() does; throws only when memory runs out.
    bool submit(std::function<void()> job);
    // Starts a thread when jobs wait and the cap allows one; answers whether jobs still wait that a
    // new thread could take, so the caller knows to try again soon.
    bool grow();
    std::size_t threads() const;

private:
    struct State;
    void startThreads(std::size_t count);
    static void work(const std::shared_ptr<State>& state);  // the body of each thread
    const std::shared_ptr<State> state_;
    const ThreadStarter starter_;
};

}  // namespace kestrune
