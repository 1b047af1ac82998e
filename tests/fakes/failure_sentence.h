#pragma once

#include <string>

#include <gtest/gtest.h>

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

// Expects `change` to fail as a write the disk refused: with the KestruneError `sentence`, which
// is also the one line it writes on standard error.
template <class Change>
void expectRefusedWrite(Change change, const std::string& sentence) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(failureOf(change), sentence);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), sentence + "\n");
}

}  // namespace kestrune
