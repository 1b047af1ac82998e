#include "core/learning/knowledge_compare.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

using KnowledgeCompare::Measurement;

TEST(KnowledgeCompareTest, PromotesOnlyWhatIsNoWorseAnywhereAndDiffers) {
    struct Case {
        Measurement candidate, kept;
        bool promoted;
    };
    const Case cases[] = {
        {{3, true, 2, 5}, {3, true, 2, 5}, false},       // equal: nothing to gain
        {{4, true, 2, 5}, {3, true, 2, 5}, true},        // one more verified success
        {{3, true, 2, 5}, {3, false, 2, 5}, true},       // reversible gained
        {{9, false, 2, 5}, {3, true, 2, 5}, false},      // reversible lost, whatever the successes
        {{3, true, 1, 6}, {3, true, 2, 5}, false},       // one call fewer does not buy one step more
        {{2, true, 0, 1}, {3, true, 2, 5}, false},       // cheaper but fewer successes
        {{3, false, 2, 4}, {3, false, 2, 5}, true},      // neither reversible, one step fewer
        {{5, true, 1, 3}, {3, false, 2, 5}, true},       // better on every measure
        {{0, false, 0, 0}, {0, false, -1, 0}, false},    // signed: -1 call is fewer than none
        {{0, false, -1, 0}, {0, false, 0, 0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.candidate.verifiedSuccess << c.candidate.reversible << c.candidate.modelCalls
                                        << c.candidate.steps << " over " << c.kept.verifiedSuccess << c.kept.reversible
                                        << c.kept.modelCalls << c.kept.steps);
        EXPECT_EQ(KnowledgeCompare::promote(c.candidate, c.kept), c.promoted);
    }
}

}  // namespace
}  // namespace kestrune
