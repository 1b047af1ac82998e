/*
 * Checks how a base address is picked: a non-empty variable in the snapshot beats the default, and
 * trailing slashes are dropped from both. The snapshots are taken inside the block, while its
 * ScopedVariable is in place.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>

#include "fakes/scoped_variable.h"

namespace kestrune {
namespace {

TEST(EnvironmentTest, AddressComesFromTheEnvironmentFirst) {
    {
        ScopedVariable variable("KESTRUNE_TEST_BASE_URL", "http://127.0.0.1:5001//");
        // Both closing slashes go, not just one.
        EXPECT_EQ(Environment::address(Environment::snapshot(), "KESTRUNE_TEST_BASE_URL", "https://api.example"), "http://127.0.0.1:5001");
    }
    {
        ScopedVariable variable("KESTRUNE_TEST_BASE_URL", "");
        EXPECT_EQ(Environment::address(Environment::snapshot(), "KESTRUNE_TEST_BASE_URL", "https://api.example/"), "https://api.example");
    }
    // Not set at all reads like empty.
    EXPECT_EQ(Environment::address({}, "KESTRUNE_TEST_BASE_URL", "https://api.example/"), "https://api.example");
}

}  // namespace
}  // namespace kestrune
