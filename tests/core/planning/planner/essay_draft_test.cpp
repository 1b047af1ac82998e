#include "core/planning/planner/essay_draft.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(EssayDraftTest, FindsTheTopicAfterAboutRegardingOrOn) {
    struct Case { std::string request; std::optional<std::string> topic; };
    const Case cases[] = {
        {"Write an essay about the history of tea please.", "the history of tea"},
        {"Write an essay on baking bread with line breaks.", "baking bread"},  // only the third pattern matches
        {"write something REGARDING Tide Pools, please", "Tide Pools"},
        {"Write ABOUT TIDES PLEASE", "TIDES"},
        // Endings come off until a pass changes nothing, punctuation between them included.
        {"Write about tides in this style please.", "tides"},
        {"Write about it, with paragraph styles, please.", "it"},
        {"Draft a note about kelp with linebreaks with paragraphs", "kelp"},
        // "about" is the first pattern, and it takes the rest of the request.
        {"Write on tides about the moon", "the moon"},
        // A pattern that gives nothing sends the search on to the next one.
        {"Regarding whales, write about  .", "whales, write about"},
        {"Write about . , .", std::nullopt},
        {"Write about please", "please"},  // an ending needs its leading space
        {"Write an essay", std::nullopt},
        {"Ponder the sea", std::nullopt},  // "on" must be a word of its own
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(EssayDraft::topic(c.request), c.topic) << c.request;
}

}  // namespace
}  // namespace kestrune
