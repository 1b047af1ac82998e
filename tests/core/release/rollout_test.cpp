#include "core/release/rollout.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(RolloutTest, StageFollowsFailuresCrashesAndVerifiedRuns) {
    using Stage = Rollout::Stage;
    struct Case { std::int64_t authFailures, verified, crashes, limit; Stage stage; };
    const Case cases[] = {
        {0, 0, 0, 3, Stage::internal},
        {2, 2, 0, 3, Stage::internal},
        {0, 3, 0, 3, Stage::beta},       // verified runs reaching the limit earn beta
        {0, 1000, 0, 3, Stage::beta},    // never stable
        {0, 3, 1, 3, Stage::paused},     // any crash pauses
        {0, 0, 1, 100, Stage::paused},
        {3, 3, 0, 3, Stage::paused},     // failures equal to the limit pause
        {0, 0, 0, 0, Stage::paused},     // a limit of 0 pauses everything
        {-1, 0, -4, 0, Stage::beta},     // negative counts are taken as they are
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.authFailures << " failures, " << c.verified << " verified, " << c.crashes
                                        << " crashes, limit " << c.limit);
        EXPECT_EQ(Rollout::stage(c.authFailures, c.verified, c.crashes, c.limit), c.stage);
    }
}

TEST(RolloutTest, StageTextsMatchExactly) {
    for (auto stage : {Rollout::Stage::paused, Rollout::Stage::internal, Rollout::Stage::beta, Rollout::Stage::stable})
        EXPECT_EQ(Rollout::stageFromText(Rollout::text(stage)), stage);
    EXPECT_EQ(Rollout::text(Rollout::Stage::beta), "beta");
    EXPECT_EQ(Rollout::stageFromText("beta"), Rollout::Stage::beta);
    EXPECT_EQ(Rollout::stageFromText("Beta"), std::nullopt);
    EXPECT_EQ(Rollout::stageFromText(" beta"), std::nullopt);
    EXPECT_EQ(Rollout::stageFromText(""), std::nullopt);
}

}  // namespace
}  // namespace kestrune
