/*
 * Checks that a post reaches only the observers of its exact name, in the order they were added
 * and before post returns. Each test builds its own centre, and only the last expectation touches
 * the shared one.
 */
#include "platform/notifier.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(NotificationCentreTest, CallsTheObserversOfTheNameInOrder) {
    NotificationCentre centre;
    std::vector<std::string> calls;
    centre.post("kestrune.browserNeeded");  // nobody listens yet
    centre.observe("kestrune.browserNeeded", [&] { calls.push_back("first"); });
    centre.observe("other", [&] { calls.push_back("other"); });
    centre.observe("kestrune.browserNeeded", [&] { calls.push_back("second"); });
    centre.post("kestrune.browserNeeded");
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
    centre.post("unknown");
    EXPECT_EQ(calls.size(), 2u);
}

TEST(NotificationCentreTest, AnObserverMayPostAndObserveInTurn) {
    NotificationCentre centre;
    std::vector<std::string> calls;
    // This observer adds to the very name being posted and posts another from inside, so post must
    // cope with its observers changing while it calls them.
    centre.observe("outer", [&] {
        calls.push_back("outer");
        centre.observe("outer", [&] { calls.push_back("added"); });
        centre.post("inner");
    });
    centre.observe("inner", [&] { calls.push_back("inner"); });
    centre.post("outer");
    // The observer added during a post is called from the next post on.
    EXPECT_EQ(calls, (std::vector<std::string>{"outer", "inner"}));
    EXPECT_EQ(&NotificationCentre::shared(), &NotificationCentre::shared());
}

}  // namespace
}  // namespace kestrune
