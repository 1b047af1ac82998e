/*
 * Checks how a request to style part of a text becomes a style, a whole percentage and a side, and
 * how that value turns into a title and skill arguments. Parsing reads free wording, while from()
 * reads the string map that arguments() produces and is stricter about the number. Both give
 * nullopt when style or share is missing or unusable. The last test joins the two paths, since a
 * parsed share must survive being written out as arguments.
 */
#include "core/model/text_share.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace kestrune {
namespace {

using Arguments = std::map<std::string, std::string>;

TEST(TextShareTest, ParsesRequestsAndPhrasesTheirTitles) {
    struct Case {
        std::string request;
        std::optional<TextShare> share;
        std::string title;
    };
    // For the first row, the figure 30 gives the percentage, "last" gives the side "end" and
    // "italic" the style. Where several styles are named, Bold wins over Italic and Regular over
    // Italic, whatever a "not" before them says. Without a figure, half is 50, a third is 33 and a
    // quarter is 25. The side is "start" unless a word such as last, bottom or end is found.
    // Titles say "half" for 50 and "all" for 100, where the side is dropped.
    const Case cases[] = {
        {"make the last 30 percent italic", TextShare{"Italic", 30, "end"}, "Italicize the last 30% of the text."},
        {"make the first 25% bold, not italic", TextShare{"Bold", 25, "start"}, "Make the first 25% of the text bold."},
        {"set 40 % in roman", TextShare{"Regular", 40, "start"}, "Make the first 40% of the text regular."},
        {"regular or italic for 10%", TextShare{"Regular", 10, "start"}, "Make the first 10% of the text regular."},
        // An out-of-range figure leaves the decision to the share words.
        {"make 150% bold, the second half", TextShare{"Bold", 50, "start"}, "Make the first half of the text bold."},
        {"make 150% bold", std::nullopt, ""},
        {"italic 0%", std::nullopt, ""},
        {"make 100% at the end italic", TextShare{"Italic", 100, "end"}, "Italicize all of the text."},
        {"make the bottom quarter bold", TextShare{"Bold", 25, "end"}, "Make the last 25% of the text bold."},
        {"bold the last half", TextShare{"Bold", 50, "end"}, "Make the last half of the text bold."},
        {"italic a third to the end of it", TextShare{"Italic", 33, "end"}, "Italicize the last 33% of the text."},
        {"italic a third,end", TextShare{"Italic", 33, "end"}, "Italicize the last 33% of the text."},
        {"bold 7percent", TextShare{"Bold", 7, "start"}, "Make the first 7% of the text bold."},
        {"make it bold", std::nullopt, ""},                          // no share
        {"make the last third", std::nullopt, ""},                   // no style
        {"MAKE HALF BOLD", std::nullopt, ""},                        // the planner lower-cases first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        const auto share = TextShare::parse(c.request);
        EXPECT_EQ(share, c.share);
        // Rows that expect no share have no title to compare, and an empty optional must not be
        // dereferenced.
        if (share) {
            EXPECT_EQ(share->title(), c.title);
        }
    }
}

TEST(TextShareTest, RebuildsFromSkillArguments) {
    struct Case {
        Arguments arguments;
        std::optional<TextShare> share;
    };
    // The style is matched in any case and "ROMAN" is stored as Regular, but the side must be
    // exactly "end"; "End" or no side means "start". The percentage must be a whole number from 1
    // to 100 with nothing around it: "+030" reads as 30, while "30%", " 30" and a number too large
    // for an integer are refused.
    const Case cases[] = {
        {{{"style", "Bold"}, {"percent", "25"}, {"side", "start"}}, TextShare{"Bold", 25, "start"}},
        {{{"style", "ROMAN"}, {"percent", "+030"}, {"side", "end"}}, TextShare{"Regular", 30, "end"}},
        {{{"style", "italic"}, {"percent", "100"}}, TextShare{"Italic", 100, "start"}},
        {{{"style", "Bold"}, {"percent", "25"}, {"side", "End"}}, TextShare{"Bold", 25, "start"}},
        {{{"style", "Bold"}, {"percent", "30%"}, {"side", "end"}}, std::nullopt},
        {{{"style", "Bold"}, {"percent", "0"}}, std::nullopt},
        {{{"style", "Bold"}, {"percent", "101"}}, std::nullopt},
        {{{"style", "Bold"}, {"percent", "-30"}}, std::nullopt},
        {{{"style", "Bold"}, {"percent", "--30"}}, std::nullopt},
        {{{"style", "Bold"}, {"percent", " 30"}}, std::nullopt},
        {{{"style", "Bold"}, {"percent", ""}}, std::nullopt},
        {{{"style", "Bold"}, {"percent", "99999999999999999999999"}}, std::nullopt},
        {{{"style", "Bold"}}, std::nullopt},
        {{{"style", "underline"}, {"percent", "25"}}, std::nullopt},
        {{{"percent", "25"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        EXPECT_EQ(TextShare::from(c.arguments), c.share);
    }
}

TEST(TextShareTest, ArgumentsRoundTrip) {
    const TextShare share{"Bold", 25, "start"};
    const Arguments expected{{"style", "Bold"}, {"percent", "25"}, {"side", "start"}};
    EXPECT_EQ(share.arguments(), expected);
    EXPECT_EQ(TextShare::from(share.arguments()), share);
    const auto parsed = TextShare::parse("make the last 30 percent italic");
    // Stops before the dereference on the next line if parsing failed.
    ASSERT_TRUE(parsed);
    EXPECT_EQ(TextShare::from(parsed->arguments()), parsed);
}

}  // namespace
}  // namespace kestrune
