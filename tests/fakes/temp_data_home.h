#pragma once

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

// A fresh data root for one test: XDG_DATA_HOME points at a new temporary folder for the life of
// the object, then the old value comes back and the folder is removed. DataPaths reads the
// variable on every call, so the assistant's and the service's folders follow it at once.
class TempDataHome {
public:
    TempDataHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kestrune-data-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::filesystem::filesystem_error("mkdtemp", std::error_code(errno, std::generic_category()));
        root_ = pattern;
        if (const char* old = std::getenv("XDG_DATA_HOME")) saved_ = old;
        ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
    }
    ~TempDataHome() {
        saved_ ? ::setenv("XDG_DATA_HOME", saved_->c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TempDataHome(const TempDataHome&) = delete;
    TempDataHome& operator=(const TempDataHome&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path assistantFolder() const { return root_ / "Kestrune"; }

private:
    std::filesystem::path root_;
    std::optional<std::string> saved_;
};
