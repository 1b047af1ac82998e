#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace kestrune {

struct ApplicationHosts;
class FontStyler;

namespace WritingAdapter {

// What the writing adapter reaches the system through. The owner keeps the stand-ins alive while
// any operation given this value runs.
struct Hosts {
    const ApplicationHosts& applications;
    FontStyler& fonts;
    // Waits on the calling thread between two checks of whether a starting application runs; tests
    // hand in one that returns at once.
    std::function<void(std::chrono::milliseconds)> pause = [](std::chrono::milliseconds span) { std::this_thread::sleep_for(span); };
};

}  // namespace WritingAdapter
}  // namespace kestrune
