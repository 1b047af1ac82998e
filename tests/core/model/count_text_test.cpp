#include "core/model/count_text.h"

#include <limits>

#include <gtest/gtest.h>

#include "core/model/transaction_check.h"

namespace kestrune {
namespace {

const std::string minus = "\u2212";

TEST(CountTextTest, PluralAndChangeLine) {
    EXPECT_EQ(plural(1, "file"), "1 file");
    EXPECT_EQ(plural(0, "file"), "0 files");
    EXPECT_EQ(plural(-1, "file"), "-1 files");  // only exactly one takes the singular
    EXPECT_EQ(plural(2, "copy", "copies"), "2 copies");
    EXPECT_EQ(plural(1, "copy", "copies"), "1 copy");
    EXPECT_EQ(plural(1234, "page"), "1,234 pages");
    EXPECT_EQ(changeLine(1, "page", "d"), "1 page\nd");
    EXPECT_EQ(changeLine(0, "page", ""), "0 pages\n");
    EXPECT_EQ(changeLine(12000, "glyph", "Bold master"), "12,000 glyphs\nBold master");
    EXPECT_EQ(formatCount(-5000), "-5,000");
}

TEST(CountTextTest, FormatCoordinate) {
    struct Case { double value; std::string text; };
    const Case cases[] = {
        {12.0, "12"},
        {-3.0, minus + "3"},
        {-0.25, minus + "0.25"},
        {-0.0, "0"},
        {0.0, "0"},
        {12.5, "12.5"},
        {999999.0, "999999"},
        {999999.5, "1e+06"},               // not whole: %g, six significant digits
        {1000000.0, "1e+06"},              // whole but not below a million
        {-1000000.0, minus + "1e+06"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {123.456789, "123.457"},
        {2.5, "2.5"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {-std::numeric_limits<double>::quiet_NaN(), "nan"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), minus + "inf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(formatCoordinate(c.value), c.text);
    }
}

TEST(CountTextTest, TransactionOutcome) {
    struct Case { std::optional<std::int64_t> expected; std::int64_t actual; std::string text; };
    const Case cases[] = {
        {std::nullopt, 0, "Done."},                           // nothing expected: the success text
        {3, 3, "Done."},
        {1, 0, "None of the 1 change landed"},
        {5, 0, "None of the 5 changes landed"},
        {5, 2, "2 of 5 changes landed"},
        {5, 6, "6 of 5 changes landed"},                      // too many is worded the same way
        {2000, 1500, "1500 of 2,000 changes landed"},         // only the expected count is grouped
        {1, 2500, "2500 of 1 change landed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TransactionCheck::outcome(c.expected, c.actual, "Done."), c.text);
    }
}

}  // namespace
}  // namespace kestrune
