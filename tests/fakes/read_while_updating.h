#pragma once

#include <atomic>
#include <thread>

// Runs update(0), then update(1) to update(updates) on a thread of its own while this thread runs
// read() over and over until the updates are done: for tests that readers of a multi-file store
// see each update whole or not at all. read() runs at least once after the first update.
template <class Update, class Read>
void readWhileUpdating(int updates, Update update, Read read) {
    update(0);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int number = 1; number <= updates; ++number) update(number);
        done = true;
    });
    do {
        read();
        std::this_thread::yield();
    } while (!done);
    writer.join();
}
