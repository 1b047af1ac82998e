/*
 * Converts rollout stages to and from text and derives a stage from a build's counts. One table
 * serves both conversions, so the two directions cannot disagree.
 */
#include "core/release/rollout.h"

#include <array>
#include <utility>

namespace kestrune {

namespace {

constexpr std::array<std::pair<Rollout::Stage, std::string_view>, 4> stageTexts{{
    {Rollout::Stage::paused, "paused"},
    {Rollout::Stage::internal, "internal"},
    {Rollout::Stage::beta, "beta"},
    {Rollout::Stage::stable, "stable"},
}};

}  // namespace

std::string_view Rollout::text(Stage stage) {
    for (const auto& [candidate, text] : stageTexts)
        if (candidate == stage) return text;
    // Reached only by a value that is missing from the table, such as a new stage not yet added
    // there.
    return {};
}

std::optional<Rollout::Stage> Rollout::stageFromText(std::string_view text) {
    for (const auto& [stage, candidate] : stageTexts)
        if (candidate == text) return stage;
    return std::nullopt;
}

Rollout::Stage Rollout::stage(std::int64_t authFailures, std::int64_t verified, std::int64_t crashes, std::int64_t limit) {
    // With a limit of 20, 20 sign-in failures or a single crash pause the build; with 19 and no
    // crash, 19 verified runs give internal and 20 give beta.
    if (!(authFailures < limit && crashes <= 0)) return Stage::paused;
    return verified < limit ? Stage::internal : Stage::beta;
}

}  // namespace kestrune
