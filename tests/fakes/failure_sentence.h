#pragma once

#include <string>

#include "platform/kestrune_error.h"

namespace kestrune {

// The sentence of the KestruneError that `action` throws, or "(no error)" when it throws none, so
// that a test compares the sentence exactly; any other exception passes.
template <class Action>
std::string failureOf(Action action) {
    try {
        action();
    } catch (const KestruneError& error) {
        return std::string(error.sentence());
    }
    return "(no error)";
}

}  // namespace kestrune
