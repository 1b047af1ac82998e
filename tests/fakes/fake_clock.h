#pragma once

#include <atomic>
#include <chrono>

#include "platform/clock.h"

namespace kestrune {

// A clock that stands still until a test moves it; safe to read from other threads while the test
// moves it.
class FakeClock final : public Clock {
public:
    std::chrono::system_clock::time_point now() override { return now_.load(); }
    void advance(std::chrono::system_clock::duration by) { now_.store(now_.load() + by); }
    void set(std::chrono::system_clock::time_point at) { now_.store(at); }

private:
    std::atomic<std::chrono::system_clock::time_point> now_{
        std::chrono::system_clock::time_point{std::chrono::seconds{1'700'000'000}}};
};

}  // namespace kestrune
