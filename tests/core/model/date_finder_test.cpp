#include "core/model/date_finder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrune {
namespace {

TEST(DateFinderTest, FindsDistinctDatesPatternByPattern) {
    struct Case {
        std::string text;
        std::vector<std::string> dates;
    };
    const Case cases[] = {
        {"", {}},
        {"Due Mar. 5 2024, and again Mar. 5 2024.", {"Mar. 5 2024"}},
        // The same day in three forms gives three texts, listed by pattern rather than by place.
        {"2024-03-05, 5 March 2024 and March 5, 2024", {"March 5, 2024", "5 March 2024", "2024-03-05"}},
        {"SEPT 9, 2023 or sep 10 2023 or 1 DECEMBER 1999", {"SEPT 9, 2023", "sep 10 2023", "1 DECEMBER 1999"}},
        {"Ship on 2024-13-45.", {"2024-13-45"}},                     // no calendar check
        {"5 Mar 2024, May 2024, 20245-01-01, 2024-3-5", {}},
        {"Marching 5, 2024", {}},                                    // a month name must stand alone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DateFinder::dates(c.text), c.dates);
    }
}

}  // namespace
}  // namespace kestrune
