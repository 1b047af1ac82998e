#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

namespace kestrune {

// One serial thread that stands for the application's main thread: scripts and reads of other
// applications' windows run only there, one at a time. Work submitted from that thread runs at
// once, nested in the caller; work from any other thread waits its turn and the caller waits for
// it. A caller on the main thread must therefore never wait for a thread that submits work here.
class MainExecutor {
public:
    MainExecutor();
    // Runs what was already submitted, then ends the thread. Nothing may be submitted meanwhile.
    ~MainExecutor();
    MainExecutor(const MainExecutor&) = delete;
    MainExecutor& operator=(const MainExecutor&) = delete;

    // Whether the calling thread is this executor's thread.
    bool isCurrent() const;

    // Runs `work` on the thread and answers its result; whatever it throws is rethrown to the
    // caller unchanged (the same exception type and sentence).
    template <class Work>
    std::invoke_result_t<Work&> run(Work&& work) {
        if (isCurrent()) return work();
        std::packaged_task<std::invoke_result_t<Work&>()> task(std::ref(work));
        auto result = task.get_future();
        // The caller waits below, so the task may live on its stack.
        submit([&task] { task(); });
        return result.get();
    }

private:
    void submit(std::function<void()> job);
    void loop();

    std::mutex lock_;                   // guards the queue and the stopping flag
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::thread thread_;                // started last, after every member it uses
};

}  // namespace kestrune
