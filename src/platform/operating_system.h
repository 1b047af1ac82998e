#pragma once

#include <string>
#include <string_view>

namespace kestrune {

// The running operating system, as far as records of where a change was made need it.
class OperatingSystem {
public:
    virtual ~OperatingSystem() = default;
    // The system's version as major, minor and patch numbers in decimal joined by "." ("6.1.0").
    virtual std::string version() = 0;
};

// Reads the kernel release that uname reports; its leading numbers are the version, and a number
// it lacks is 0, so "6.1.0-18-amd64" gives "6.1.0" and "5.15" gives "5.15.0".
class SystemOperatingSystem final : public OperatingSystem {
public:
    std::string version() override;
    // The version form of a release text; "0.0.0" when it starts with no number.
    static std::string versionOf(std::string_view release);
};

}  // namespace kestrune
