#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The rollout stage that a build's counts of sign-in failures, crashes and verified runs earn it.
namespace kestrune::Rollout {

enum class Stage { paused, internal, beta, stable };

// The raw text of a stage: "paused", "internal", "beta" or "stable".
std::string_view text(Stage stage);
// The stage whose raw text equals `text` exactly (case-sensitive, untrimmed); none otherwise.
std::optional<Stage> stageFromText(std::string_view text);
// Paused unless sign-in failures stay below `limit` and there was no crash; then internal until
// the verified runs reach `limit`, and beta from there. Never stable: promoting a build to the
// stable stage is decided elsewhere.
Stage stage(std::int64_t authFailures, std::int64_t verified, std::int64_t crashes, std::int64_t limit);

}  // namespace kestrune::Rollout
