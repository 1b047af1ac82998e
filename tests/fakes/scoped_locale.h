#pragma once

#include <optional>
#include <string>

#include "platform/user_locale.h"

// Sets the locale counts are written in for the life of the object, then puts the old one back.
class ScopedLocale {
public:
    explicit ScopedLocale(std::optional<std::string> locale) : saved_(kestrune::UserLocale::current()) {
        kestrune::UserLocale::use(std::move(locale));
    }
    ~ScopedLocale() { kestrune::UserLocale::use(saved_); }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

private:
    std::optional<std::string> saved_;
};
