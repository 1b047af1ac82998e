/*
 * Reduces channel names to three known values, then decides by a chain of early returns who
 * receives an offer; the first rule that applies wins.
 */
#include "core/release/release_channel.h"

#include "platform/text.h"

#include <algorithm>

namespace kestrune {

std::string ReleaseChannel::normalize(std::string_view channel) {
    auto lowered = Text::lower(channel);
    if (lowered == "stable" || lowered == "beta") return lowered;
    return "internal";
}

bool ReleaseChannel::admits(std::string_view viewer, std::string_view offer, int stablePercent, int bucket, bool paused) {
    const auto to = normalize(viewer), from = normalize(offer);
    if (from == "internal" || paused) return to == "internal";
    if (from == "beta" && to == "stable") return false;
    // Beta and internal viewers skip the share. For stable ones a share of 25 admits buckets 0 to
    // 24.
    if (to != "stable") return true;
    // The share is a percentage of buckets: installations spread evenly over 0..99.
    return std::clamp(bucket, 0, 99) < std::clamp(stablePercent, 0, 100);
}

}  // namespace kestrune
