/*
 * Supplies the current time through an interface, so code that takes a Clock can be given another
 * source of time.
 */
#pragma once

#include <chrono>

namespace kestrune {

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::system_clock::time_point now() = 0;
};

class SystemClock final : public Clock {
public:
    std::chrono::system_clock::time_point now() override { return std::chrono::system_clock::now(); }
};

}  // namespace kestrune
