#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "fakes/temp_folder.h"

// A fresh data root for one test: XDG_DATA_HOME points at a new temporary folder for the life of
// the object, then the old value comes back and the folder is removed. DataPaths reads the
// variable on every call, so the assistant's and the service's folders follow it at once.
class TempDataHome {
public:
    TempDataHome() {
        if (const char* old = std::getenv("XDG_DATA_HOME")) saved_ = old;
        ::setenv("XDG_DATA_HOME", folder_.root().c_str(), 1);
    }
    // The variable comes back before the folder goes (members are destroyed after this body).
    ~TempDataHome() { saved_ ? ::setenv("XDG_DATA_HOME", saved_->c_str(), 1) : ::unsetenv("XDG_DATA_HOME"); }
    TempDataHome(const TempDataHome&) = delete;
    TempDataHome& operator=(const TempDataHome&) = delete;

    const std::filesystem::path& root() const { return folder_.root(); }
    std::filesystem::path assistantFolder() const { return root() / "Kestrune"; }

private:
    TempFolder folder_;
    std::optional<std::string> saved_;
};
