#pragma once

#include <cstdlib>
#include <optional>
#include <string>

// Sets (or unsets) one environment variable for the life of the object, then puts the old value (or its
// absence) back. Tests run one at a time, so no other thread reads the environment meanwhile.
class ScopedVariable {
public:
    ScopedVariable(std::string name, const std::string& value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) saved_ = old;
        ::setenv(name_.c_str(), value.c_str(), 1);
    }
    // Unsets the variable for the life of the object.
    ScopedVariable(std::string name, std::nullopt_t) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) saved_ = old;
        ::unsetenv(name_.c_str());
    }
    ~ScopedVariable() { saved_ ? ::setenv(name_.c_str(), saved_->c_str(), 1) : ::unsetenv(name_.c_str()); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string name_;
    std::optional<std::string> saved_;
};
