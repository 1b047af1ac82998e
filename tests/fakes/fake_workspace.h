#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/workspace.h"

namespace kestrune {

// Applications as the test lays them out: installed ones by bundle identifier and location, and
// running processes. An application exists at each installed location. Records every address and
// every application it was asked to open; opening starts nothing, so a test that wants the
// application to come up launches it itself. Display names are the test's, else the bundle's file
// name without ".app", as on the real system.
class FakeWorkspace final : public Workspace {
public:
    void install(std::string bundleID, std::filesystem::path location) {
        std::lock_guard guard(lock_);
        installed_[std::move(bundleID)] = std::move(location);
    }
    void launch(RunningApplication application) {
        std::lock_guard guard(lock_);
        running_.push_back(std::move(application));
    }
    void name(std::filesystem::path path, std::string displayName) {
        std::lock_guard guard(lock_);
        names_[std::move(path)] = std::move(displayName);
    }

    std::vector<RunningApplication> running(std::string_view bundleID) override {
        std::lock_guard guard(lock_);
        std::vector<RunningApplication> found;
        for (const auto& application : running_)
            if (application.bundleID == bundleID) found.push_back(application);
        return found;
    }
    std::optional<std::filesystem::path> location(std::string_view bundleID) override {
        std::lock_guard guard(lock_);
        const auto found = installed_.find(std::string(bundleID));
        if (found == installed_.end()) return std::nullopt;
        return found->second;
    }
    std::string displayName(const std::filesystem::path& path) override {
        {
            std::lock_guard guard(lock_);
            const auto found = names_.find(path);
            if (found != names_.end()) return found->second;
        }
        return SystemWorkspace().displayName(path);
    }
    void open(std::string_view address) override {
        std::lock_guard guard(lock_);
        opened_.emplace_back(address);
    }

    bool exists(const std::filesystem::path& application) override {
        std::lock_guard guard(lock_);
        for (const auto& [bundleID, location] : installed_)
            if (location == application) return true;
        return false;
    }
    void openApplication(const std::filesystem::path& application) override {
        std::lock_guard guard(lock_);
        openedApplications_.push_back(application);
    }

    std::vector<std::string> opened() const {
        std::lock_guard guard(lock_);
        return opened_;
    }
    std::vector<std::filesystem::path> openedApplications() const {
        std::lock_guard guard(lock_);
        return openedApplications_;
    }

private:
    mutable std::mutex lock_;
    std::map<std::string, std::filesystem::path> installed_;
    std::vector<RunningApplication> running_;
    std::map<std::filesystem::path, std::string> names_;
    std::vector<std::string> opened_;
    std::vector<std::filesystem::path> openedApplications_;
};

}  // namespace kestrune
