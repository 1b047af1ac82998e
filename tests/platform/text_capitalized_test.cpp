#include "platform/text.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(TextCapitalizedTest, UpperCasesTheFirstLetterOfEachWordOnly) {
    struct Case { std::string_view text, capitalized; };
    const Case cases[] = {
        {"verified", "Verified"},
        {"application detected", "Application Detected"},
        {"KESTRUNE LAUNCHED", "Kestrune Launched"},   // the rest of each word is lower-cased
        {"needs validation  twice", "Needs Validation  Twice"},
        {"it's éclair", "It's Éclair"},                // apostrophes stay inside a word; letters beyond ASCII
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Text::capitalized(c.text), c.capitalized);
    }
}

}  // namespace
}  // namespace kestrune
