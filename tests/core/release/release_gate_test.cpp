/*
 * Covers two release decisions that open only on exact input. Local opening depends on one
 * environment variable being precisely "1", and a release candidate needs all three of its
 * conditions at once.
 */
#include "core/release/release_gate.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace kestrune {
namespace {

TEST(ReleaseGateTest, OnlyTheExactTextOneOpens) {
    struct Case { std::optional<std::string> value; bool allowed; };
    const Case cases[] = {
        {"1", true},
        {std::nullopt, false}, {"", false}, {"0", false}, {"true", false}, {"yes", false},
        {"01", false}, {" 1", false}, {"1 ", false}, {"1\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? "\"" + *c.value + "\"" : std::string("unset"));
        // The similarly named variable is set to "1" in every row, so a lookup by prefix would
        // wrongly open the gate. An unset value adds no entry, which is distinct from an empty
        // one.
        std::map<std::string, std::string> environment{{"KESTRUNE_DEV_OPENED", "1"}, {"HOME", "/home/u"}};
        if (c.value) environment["KESTRUNE_DEV_OPEN"] = *c.value;
        EXPECT_EQ(ReleaseGate::allowsLocalOpen(environment), c.allowed);
    }
}

TEST(ReleaseGateTest, CandidateNeedsNotarizationAnAbsentSwitchAndAShutProcess) {
    struct Case { bool notarized, localOpenAbsent, localOpen, candidate; };
    // The three rows after the first each break one condition alone, which shows that none can
    // make up for another.
    const Case cases[] = {
        {true, true, false, true},
        {true, true, true, false},     // the running process has the switch on
        {false, true, false, false},
        {true, false, false, false},
        {false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.notarized << c.localOpenAbsent << c.localOpen);
        EXPECT_EQ(ReleaseGate::candidate(c.notarized, c.localOpenAbsent, c.localOpen), c.candidate);
    }
}

}  // namespace
}  // namespace kestrune
