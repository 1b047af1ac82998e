/*
 * Stands in for the lookup of installed applications with a table the test fills, and keeps a log
 * of the lookups.
 */
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/installed_applications.h"

namespace kestrune {

// Installed applications as the test lays them out; records every bundle identifier asked for.
class FakeInstalledApplications final : public InstalledApplications {
public:
    void install(std::string bundleID, std::string version, std::string build) {
        std::lock_guard guard(lock_);
        // Installing an identifier again replaces its version and build.
        installed_[std::move(bundleID)] = {std::move(version), std::move(build)};
    }
    void remove(const std::string& bundleID) {
        std::lock_guard guard(lock_);
        installed_.erase(bundleID);
    }
    ApplicationVersion versionOf(std::string_view bundleID) override {
        std::lock_guard guard(lock_);
        // Logged before the search, so identifiers that are not installed are recorded too,
        // repeats included; those get a default `ApplicationVersion`.
        asked_.emplace_back(bundleID);
        const auto found = installed_.find(std::string(bundleID));
        return found == installed_.end() ? ApplicationVersion{} : found->second;
    }
    std::vector<std::string> asked() const {
        std::lock_guard guard(lock_);
        return asked_;
    }

private:
    // Mutable so that the const `asked` can lock it; `asked` returns a copy, which later lookups
    // do not change.
    mutable std::mutex lock_;
    std::map<std::string, ApplicationVersion> installed_;
    std::vector<std::string> asked_;
};

}  // namespace kestrune
