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

TEST(TextCapitalizedTest, UpperCasesTheFirstCharacterOnly) {
    struct Case { std::string_view text, upper; };
    const Case cases[] = {
        {"the history of tea", "The history of tea"},   // later words keep their case
        {"iPhone cases", "IPhone cases"},               // the rest is never lower-cased
        {"éclair", "Éclair"},
        {"e\u0301clair", "E\u0301clair"},             // a decomposed accent stays with its letter
        {"ßtraße", "SStraße"},                          // the full mapping may lengthen the character
        {"1990s music", "1990s music"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Text::upperFirst(c.text), c.upper);
    }
}

}  // namespace
}  // namespace kestrune
