#pragma once

#include <string>
#include <string_view>

namespace kestrune {

// What an installed application says about its own release.
struct ApplicationVersion {
    std::string version;  // its marketing version; empty when it cannot be read
    std::string build;    // its build; empty when it cannot be read
    bool operator==(const ApplicationVersion&) const = default;
};

// Finds an installed application by its bundle identifier and reads its version and build.
class InstalledApplications {
public:
    virtual ~InstalledApplications() = default;
    // Both texts empty when no such application can be located or its information cannot be read.
    virtual ApplicationVersion versionOf(std::string_view bundleID) = 0;
};

// Linux keeps no register of applications by bundle identifier, so no application is ever found
// and both texts are always empty.
class SystemInstalledApplications final : public InstalledApplications {
public:
    ApplicationVersion versionOf(std::string_view bundleID) override;
};

}  // namespace kestrune
