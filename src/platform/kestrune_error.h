#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrune {

// The core library's one error: a finished user-facing sentence and nothing else. It sits at the
// bottom layer so that the platform stand-ins can report their failures in the same words.
class KestruneError : public std::runtime_error {
public:
    explicit KestruneError(const std::string& sentence) : std::runtime_error(sentence) {}
    std::string_view sentence() const { return what(); }
    bool operator==(const KestruneError& other) const { return sentence() == other.sentence(); }
};

}  // namespace kestrune
