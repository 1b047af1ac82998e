#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

namespace kestrune {

// The memory that the unfinished requests of one server may hold together, shared by all its
// connections and threads. What a buffer holds in memory counts, not only its bytes, and its first
// `free` bytes do not, so that clients filling the budget with large unfinished requests cannot
// turn away every ordinary request too.
class BufferBudget {
public:
    BufferBudget(std::size_t most, std::size_t free) : most_(most), free_(free) {}
    BufferBudget(const BufferBudget&) = delete;
    BufferBudget& operator=(const BufferBudget&) = delete;

    // Appends the bytes to a request's buffer, whose share of the budget `counted` keeps. A larger
    // buffer is counted before it is taken, so that buffers growing at the same moment cannot pass
    // the budget together. False when the budget would be passed or memory runs out: nothing is
    // appended, and the caller closes the connection and releases its share. Any thread.
    [[nodiscard]] bool append(std::string& buffer, std::size_t& counted, std::string_view bytes);
    // Gives a buffer's share back, once its request is whole or its connection closed.
    void release(std::size_t& counted);

private:
    const std::size_t most_;
    const std::size_t free_;
    std::atomic<std::size_t> held_{0};
};

}  // namespace kestrune
