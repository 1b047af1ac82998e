/*
 * These tests fix how the wording of a request picks an engine. `select` takes the request as
 * typed, while the phrase tests `looksVisual` and `looksLong` take text as it stands, so the first
 * two tests cover both sides of that split. The last one checks the sentence `hold` gives and the
 * round trip between an engine and its raw string.
 */
#include "core/session/router.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(RouterTest, SelectsFromPhrasesAfterLowerCasing) {
    struct Case { std::string_view request; Engine engine; };
    // Phrases must match whole: "What do you see?" picks vision, but "What did you see?" holds no
    // such phrase and falls back to fast, as the empty request does.
    const Case cases[] = {
        {"", Engine::fast},
        {"Take a SCREENSHOT of this", Engine::vision},
        {"Look at this canvas and reorganize every section", Engine::vision},  // the look wins over the length
        {"Reorganize the chapters", Engine::reason},
        {"Fix the formatting system", Engine::reason},
        {"an 80-page catalogue", Engine::reason},
        {"a 180-page catalogue", Engine::reason},  // phrases match inside longer words
        {"What do you see?", Engine::vision},
        {"What did you see?", Engine::fast},
        {"LOOK AT THE SCREEN", Engine::vision},
        {"Credit every contributor", Engine::reason},
        {"Make the title red", Engine::fast},
    };
    for (const auto& c : cases) EXPECT_EQ(Router::select(c.request), c.engine) << c.request;
}

TEST(RouterTest, PhraseTestsDoNotLowerCase) {
    EXPECT_FALSE(Router::looksVisual("SCREENSHOT"));
    EXPECT_TRUE(Router::looksVisual("a screenshot"));
    EXPECT_FALSE(Router::looksLong("REORGANIZE"));
    EXPECT_TRUE(Router::looksLong("please reorganize"));
}

TEST(RouterTest, HoldsOnlyVisionAndEnginesReadTheirExactRawText) {
    EXPECT_EQ(Router::hold(Engine::fast), std::nullopt);
    EXPECT_EQ(Router::hold(Engine::reason), std::nullopt);
    EXPECT_EQ(Router::hold(Engine::vision), "That needs a look at the screen. Name a change Kestrune can read from the document.");
    // Reading neither trims nor folds case, so "Fast" and "vision " below name no engine.
    for (const auto engine : {Engine::fast, Engine::reason, Engine::vision}) EXPECT_EQ(engineFromRaw(rawValue(engine)), engine);
    EXPECT_EQ(engineFromRaw("Fast"), std::nullopt);
    EXPECT_EQ(engineFromRaw("vision "), std::nullopt);
}

}  // namespace
}  // namespace kestrune
