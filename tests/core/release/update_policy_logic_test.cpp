/*
 * Tests how a published policy and an installed build become an UpdateNotice, when that notice
 * prompts the user, and which download addresses are allowed. policy() and installed() build the
 * two inputs of notice(), with different versions so that a result shows which side it describes.
 * shouldPrompt() then weighs a notice against a snooze time of the kind snooze() returns. Times
 * are passed in, so the results do not depend on the clock.
 */
#include "core/release/update_policy_logic.h"

#include <gtest/gtest.h>

#include "core/release/release_identity.h"

namespace kestrune {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

// The defaults ask for nothing: not required and no minimum build, so a newer build is merely
// recommended.
UpdatePolicy policy(std::int64_t build, std::string channel, bool required = false, std::int64_t minimum = 0) {
    return {"2.0", build, std::move(channel), "https://k.example/k.dmg", "Faster.", required, minimum, "2025-03-01T00:00:00Z"};
}

ReleaseIdentity installed(std::int64_t build, std::string_view channel) {
    return ReleaseIdentity("1.9", build, "", channel, "");
}

TEST(UpdatePolicyLogicTest, NothingUsablePublishedIsUnpublished) {
    // An internal installation is offered the stable channel, so "unpublished" below comes from
    // the policy and not from the channel. A build of 0 or an empty version is enough on its own
    // to make a policy unusable.
    const auto identity = installed(5, "internal");
    EXPECT_EQ(UpdatePolicyLogic::notice(identity, std::nullopt), UpdateNotice::unpublished());
    EXPECT_EQ(UpdatePolicyLogic::notice(identity, policy(0, "stable")), UpdateNotice::unpublished());
    auto noVersion = policy(12, "stable");
    noVersion.version = "";
    EXPECT_EQ(UpdatePolicyLogic::notice(identity, noVersion), UpdateNotice::unpublished());
}

TEST(UpdatePolicyLogicTest, ChannelsNotOfferedAnswerAboutTheInstallationItself) {
    struct Case { std::string_view viewer, offer; bool offered; };
    const Case cases[] = {
        {"internal", "internal", true}, {"internal", "beta", true},  {"internal", "stable", true},
        {"beta", "internal", false},    {"beta", "beta", true},      {"beta", "stable", true},
        {"stable", "internal", false},  {"stable", "beta", false},   {"stable", "stable", true},
        {"beta", "Beta", true},         {"stable", "Beta", false},   {"stable", "nightly", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.viewer) + " <- " + std::string(c.offer));
        // Build 12 against an installed 5 is always newer, so only the channel can hold the offer
        // back.
        const auto notice = UpdatePolicyLogic::notice(installed(5, c.viewer), policy(12, std::string(c.offer)));
        if (c.offered) {
            // "Beta" is admitted as beta, but the notice keeps the policy's own spelling.
            EXPECT_EQ(notice, (UpdateNotice{"recommended", "2.0", 12, "Faster.", "https://k.example/k.dmg", false, std::string(c.offer)}));
        } else {
            // A withheld offer leaves no trace: version, build and channel are the installation's
            // own, and notes and address are empty.
            EXPECT_EQ(notice, (UpdateNotice{"current", "1.9", 5, "", "", false, std::string(c.viewer)}));
        }
    }
}

TEST(UpdatePolicyLogicTest, BuildsBelowAtAndAboveThePolicyAndItsMinimum) {
    struct Case { std::int64_t build; bool required; std::int64_t minimum; std::string_view status; };
    // The policy's build is 12. With a minimum of 10, build 9 must update while 10 already meets
    // it. The required flag bears only on older builds: 11 must update, 12 is current. A minimum
    // of 0 forces nothing, even on build -50.
    const Case cases[] = {
        {9, false, 10, "required"},    {10, false, 10, "recommended"}, {11, false, 10, "recommended"},
        {12, false, 10, "current"},    {13, false, 10, "current"},     {12, true, 0, "current"},
        {11, true, 0, "required"},     {-50, false, 0, "recommended"}, {1, false, -4, "recommended"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.build);
        const auto notice = UpdatePolicyLogic::notice(installed(c.build, "stable"), policy(12, "stable", c.required, c.minimum));
        EXPECT_EQ(notice.status, c.status);
        // The notice's flag follows the status, not the policy's flag: build 12 under a required
        // policy gives false.
        EXPECT_EQ(notice.required, c.status == "required");
        // Whatever the status, an offered policy speaks of itself.
        EXPECT_EQ(notice.version, "2.0");
        EXPECT_EQ(notice.buildNumber, 12);
        EXPECT_EQ(notice.notes, "Faster.");
        EXPECT_EQ(notice.url, "https://k.example/k.dmg");
        EXPECT_EQ(notice.channel, "stable");
    }
}

TEST(UpdatePolicyLogicTest, PromptsForRequiredAlwaysAndRecommendedAfterTheSnooze) {
    const auto now = system_clock::time_point(seconds(1'700'000'000));
    // The same moment as now, in seconds since the epoch, which is how snooze times are held.
    const double at = 1'700'000'000;
    const UpdateNotice recommended{"recommended", "2.0", 12, "", "", false, "stable"};
    const UpdateNotice required{"required", "2.0", 12, "", "", true, "stable"};
    EXPECT_TRUE(UpdatePolicyLogic::shouldPrompt(recommended, at, now));
    // The snooze ends at its exact second: a time equal to now prompts, one second later does not.
    EXPECT_FALSE(UpdatePolicyLogic::shouldPrompt(recommended, at + 1, now));
    EXPECT_TRUE(UpdatePolicyLogic::shouldPrompt(recommended, 0, now));
    EXPECT_TRUE(UpdatePolicyLogic::shouldPrompt(required, at + 1e9, now));
    // The required flag prompts by itself, whatever the status and however long the snooze.
    // Without it the status must be exactly "recommended", so the capitalised form below does not
    // prompt.
    EXPECT_TRUE(UpdatePolicyLogic::shouldPrompt(UpdateNotice{"odd", "", 0, "", "", true, ""}, at + 1e9, now));
    EXPECT_FALSE(UpdatePolicyLogic::shouldPrompt(UpdateNotice{"current", "", 0, "", "", false, ""}, 0, now));
    EXPECT_FALSE(UpdatePolicyLogic::shouldPrompt(UpdateNotice::unpublished(), 0, now));
    EXPECT_FALSE(UpdatePolicyLogic::shouldPrompt(UpdateNotice{"Recommended", "", 0, "", "", false, ""}, 0, now));

    // A snooze lasts one day, 86400 seconds, from the time given. Passed back to shouldPrompt, it
    // holds a recommended notice until now reaches that second.
    EXPECT_EQ(UpdatePolicyLogic::snooze(system_clock::time_point()), 86400);
    EXPECT_EQ(UpdatePolicyLogic::snooze(now), at + 86400);
}

TEST(UpdatePolicyLogicTest, AllowsHttpsAnywhereAndHttpOnlyOnThisMac) {
    struct Case { std::string_view url; bool allowed; };
    // The host is compared whole, so localhost.example.com gains nothing from its beginning.
    // Scheme and host ignore letter case, and a port does not matter. Even https needs a host.
    const Case cases[] = {
        {"https://downloads.example.com/Kestrune.dmg", true},
        {"HTTPS://downloads.example.com", true},
        {"http://127.0.0.1/k.dmg", true},
        {"http://localhost:8080/k.dmg", true},
        {"HTTP://LOCALHOST", true},
        {"http://127.0.0.1:47640", true},
        {"http://example.com/k.dmg", false},
        {"http://localhost.example.com/k.dmg", false},
        {"ftp://example.com/k.dmg", false},
        {"file:///tmp/k.dmg", false},
        {"https://", false},
        {"https:///k", false},                 // no host: "k" is the first segment of the path
        {"http:///localhost/x", false},
        {"downloads.example.com/k.dmg", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.url));
        EXPECT_EQ(UpdatePolicyLogic::allowedURL(c.url), c.allowed);
    }
}

}  // namespace
}  // namespace kestrune
