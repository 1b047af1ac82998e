/*
 * Holds one version string that a test may replace while another thread reads it; the setter and
 * the getter share a lock, and the getter hands out a copy.
 */
#pragma once

#include <mutex>
#include <string>

#include "platform/operating_system.h"

namespace kestrune {

// An operating system whose version the test sets.
class FakeOperatingSystem final : public OperatingSystem {
public:
    explicit FakeOperatingSystem(std::string version = "14.5.0") : version_(std::move(version)) {}
    void setVersion(std::string version) {
        std::lock_guard guard(lock_);
        version_ = std::move(version);
    }
    std::string version() override {
        std::lock_guard guard(lock_);
        return version_;
    }

private:
    std::mutex lock_;
    std::string version_;
};

}  // namespace kestrune
