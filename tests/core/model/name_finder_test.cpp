#include "core/model/name_finder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrune {
namespace {

using Names = std::vector<std::string>;

TEST(NameFinderTest, PeopleSkipsCommonFirstWordsAndKeepsFirstAppearances) {
    struct Case {
        std::string text;
        Names people;
    };
    const Case cases[] = {
        {"", {}},
        {"Anna Smith met Bob Jones. Then came Anna Smith.", {"Anna Smith", "Bob Jones"}},
        {"The Anna Smith", {"Anna Smith"}},                          // searched again from the second word
        {"On Monday Anna Smith called.", {"Anna Smith"}},            // two skip words in a row
        {"Monday Anna called.", {}},                                 // a weekday and one word leave no name
        {"Alpha Beta Gamma Delta Epsilon", {"Alpha Beta Gamma", "Delta Epsilon"}},
        {"Anna May and Figure Four", {"Anna May"}},                  // only the first word is checked
        {"Adobe InDesign Server", {}},                               // "InDesign" is no lower-case run
        {"José Martínez and ANNA SMITH", {}},                        // accents and capitals are not names
        {"Émile Zola Rossi", {"Zola Rossi"}},                        // the accented word itself is passed over
        {"Anna   Smith\nand Carl\tBerg", {"Anna   Smith", "Carl\tBerg"}},
        {"Monday\tAnna wrote", {"Monday\tAnna"}},                    // a tab does not split words for the skip test
        {"Anna SmithX Lee", {}},                                     // word boundaries around every word
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(NameFinder::people(c.text), c.people);
    }
}

TEST(NameFinderTest, MatchesKeepRepeatsWithCharacterPositions) {
    using Match = NameFinder::NameMatch;
    struct Case {
        std::string text;
        std::vector<Match> matches;
    };
    const Case cases[] = {
        {"Anna Smith met Bob Jones. Then came Anna Smith.",
         {{"Anna Smith", 0, 10}, {"Bob Jones", 15, 9}, {"Anna Smith", 36, 10}}},
        {"The Anna Smith", {{"Anna Smith", 4, 10}}},
        {"👍🏽 Anna Smith", {{"Anna Smith", 2, 10}}},                 // an emoji with a skin tone is one character
        {"👩‍👩‍👧 Anna Smith and 🇫🇷 Bob Jones", {{"Anna Smith", 2, 10}, {"Bob Jones", 19, 9}}},
        {"Cafe\u0301 Anna Smith", {{"Anna Smith", 5, 10}}},           // e and its combining accent are one
        {"Anna\r\nSmith", {{"Anna\r\nSmith", 0, 10}}},                // CR LF counts once in the length
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(NameFinder::matches(c.text), c.matches);
    }
}

TEST(NameFinderTest, OccurrencesCountWholeWordsOfEveryName) {
    struct Case {
        Names names;
        std::string text;
        std::size_t count;
    };
    const Case cases[] = {
        {{"Anna Smith", "Bob"}, "Anna Smith, Bob and Bobby; anna smith. Bob!", 3},
        {{"Anna Smith"}, "", 0},
        {{}, "Anna Smith", 0},
        {{"A.B"}, "AxB A.B", 1},                                     // the name is literal, not a pattern
        {{"Smith (Jr"}, "Smith (Jr was here", 1},                    // an unbalanced bracket still counts
        {{"Anna", "Anna"}, "Anna", 2},                               // each name of the list is counted
        {{""}, "Anna Smith", 0},                                     // an empty name occurs nowhere
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(NameFinder::occurrences(c.names, c.text), c.count);
    }
}

}  // namespace
}  // namespace kestrune
