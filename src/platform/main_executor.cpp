#include "platform/main_executor.h"

namespace kestrune {
namespace {

// Set on each executor's own thread, so the check needs no lock and reads no shared state.
thread_local const MainExecutor* currentExecutor = nullptr;

}  // namespace

MainExecutor::MainExecutor() : thread_([this] { loop(); }) {}

MainExecutor::~MainExecutor() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    ready_.notify_one();
    thread_.join();
}

bool MainExecutor::isCurrent() const {
    return currentExecutor == this;
}

void MainExecutor::submit(std::function<void()> job) {
    {
        std::lock_guard guard(lock_);
        queue_.push_back(std::move(job));
    }
    ready_.notify_one();
}

void MainExecutor::loop() {
    currentExecutor = this;
    while (true) {
        std::function<void()> job;
        {
            std::unique_lock guard(lock_);
            ready_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        // A packaged task keeps what its work throws for the waiting caller, so nothing escapes here.
        job();
    }
}

}  // namespace kestrune
