#include "core/release/release_channel.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(ReleaseChannelTest, NormalizesByLowerCasingOnly) {
    struct Case { std::string_view channel, normal; };
    const Case cases[] = {
        {"stable", "stable"}, {"STABLE", "stable"}, {"Beta", "beta"}, {"internal", "internal"},
        {" stable", "internal"},  // no trimming
        {"beta\n", "internal"},   {"", "internal"}, {"canary", "internal"},
        {"\xff\xfe", "internal"},  // bytes that are not UTF-8
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "\"" << c.channel << "\"");
        EXPECT_EQ(ReleaseChannel::normalize(c.channel), c.normal);
    }
}

TEST(ReleaseChannelTest, AdmitsByChannelPauseAndShare) {
    struct Case { std::string_view viewer, offer; int share, bucket; bool paused, admitted; };
    const Case cases[] = {
        {"internal", "internal", 0, 0, true, true},   // internal sees internal even while paused
        {"beta", "internal", 100, 0, false, false},   // internal builds stay internal
        {"stable", "internal", 100, 0, false, false},
        {"stable", "beta", 100, 0, false, false},     // beta never reaches stable
        {"STABLE", "Beta", 100, 0, false, false},     // channels are normalised first
        {"beta", "stable", 0, 99, false, true},       // beta ignores the share and the bucket
        {"beta", "stable", 100, 0, true, false},      // a pause holds back all but internal
        {"internal", "stable", 0, 99, true, true},
        {"internal", "beta", 0, 99, false, true},
        {"nightly", "stable", 0, 99, false, true},    // an unknown viewer is internal
        {"stable", "stable", 100, 0, true, false},
        {"stable", "stable", 100, 99, false, true},   // a share of 100 admits everybody
        {"stable", "stable", 0, 0, false, false},     // a share of 0 admits nobody
        {"stable", "stable", 25, 24, false, true},    // a share of 25 admits buckets 0..24
        {"stable", "stable", 25, 25, false, false},
        {"stable", "stable", 1, -5, false, true},     // the bucket is clamped to 0..99
        {"stable", "stable", 99, 150, false, false},
        {"stable", "stable", 150, 150, false, true},  // and the share to 0..100
        {"stable", "stable", -10, -10, false, false},
        {"stable", "stable", -10, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.viewer << " <- " << c.offer << " " << c.share << "/" << c.bucket
                                        << (c.paused ? " paused" : ""));
        EXPECT_EQ(ReleaseChannel::admits(c.viewer, c.offer, c.share, c.bucket, c.paused), c.admitted);
    }
}

}  // namespace
}  // namespace kestrune
