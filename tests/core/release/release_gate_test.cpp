#include "core/release/release_gate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace kestrune {
namespace {

// The switch is read once per process, so each value is tried in a fresh process: the
// "threadsafe" death-test style re-executes this test binary for the statement.
int switchInFreshProcess() {
    const bool allowed = ReleaseGate::allowsLocalOpen();
    const bool candidate = ReleaseGate::candidate(true, true);
    // Turning the switch the other way after the first read must change nothing.
    if (allowed) ::unsetenv("KESTRUNE_DEV_OPEN");
    else ::setenv("KESTRUNE_DEV_OPEN", "1", 1);
    const bool unchanged = ReleaseGate::allowsLocalOpen() == allowed && ReleaseGate::candidate(true, true) == candidate;
    return (allowed ? 1 : 0) | (candidate ? 2 : 0) | (unchanged ? 4 : 0);
}

TEST(ReleaseGateTest, OnlyTheExactTextOneOpensAndItIsReadOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case { std::optional<std::string> value; bool allowed; };
    const Case cases[] = {
        {"1", true},
        {std::nullopt, false}, {"", false}, {"0", false}, {"true", false}, {"yes", false},
        {"01", false}, {" 1", false}, {"1 ", false}, {"1\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? "\"" + *c.value + "\"" : std::string("unset"));
        if (c.value) ::setenv("KESTRUNE_DEV_OPEN", c.value->c_str(), 1);
        else ::unsetenv("KESTRUNE_DEV_OPEN");
        // Open: allowed, no candidate, unchanged (1 | 4); shut: candidate, unchanged (2 | 4).
        EXPECT_EXIT(std::_Exit(switchInFreshProcess()), testing::ExitedWithCode(c.allowed ? 5 : 6), "");
    }
    ::unsetenv("KESTRUNE_DEV_OPEN");
}

TEST(ReleaseGateTest, CandidateNeedsNotarizationAndAnAbsentSwitch) {
    // Whatever the switch in this process, either argument being false refuses the build.
    EXPECT_FALSE(ReleaseGate::candidate(false, true));
    EXPECT_FALSE(ReleaseGate::candidate(true, false));
    EXPECT_FALSE(ReleaseGate::candidate(false, false));
    EXPECT_EQ(ReleaseGate::candidate(true, true), !ReleaseGate::allowsLocalOpen());
}

}  // namespace
}  // namespace kestrune
