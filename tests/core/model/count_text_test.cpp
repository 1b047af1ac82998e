#include "core/model/count_text.h"

#include <charconv>
#include <limits>
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "core/model/transaction_check.h"
#include "fakes/scoped_locale.h"
#include "platform/user_locale.h"

namespace kestrune {
namespace {

const std::string minus = "\u2212";

// Counts follow the user's locale: these tests pin it to English, whatever the machine's is.
class CountTextTest : public testing::Test {
    ScopedLocale locale_{"en_US"};
};

TEST_F(CountTextTest, PluralAndChangeLine) {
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

TEST_F(CountTextTest, FormatCoordinate) {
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

TEST_F(CountTextTest, FormatRealReadsBackExactly) {
    struct Case { double value; std::string text; };
    const Case cases[] = {
        {12.0, "12.0"},                    // a whole number keeps a point and a zero
        {-1.0, "-1.0"},                    // the plain hyphen-minus, which scripts read
        {-0.0, "-0.0"},
        {0.1, "0.1"},                      // the shortest text, not the double's full expansion
        {100.004, "100.004"},
        {1e-05, "0.00001"},                // never in exponent form
        {1e16, "10000000000000000.0"},
        {1700000000.5, "1700000000.5"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatReal(c.value), c.text);
    }
    // The extremes fit, and every text reads back as the same double.
    for (const double value : {std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(),
                               -std::numeric_limits<double>::lowest(), 0.30000000000000004, -123456.789}) {
        const std::string text = formatReal(value);
        SCOPED_TRACE(text);
        EXPECT_NE(text.find('.'), std::string::npos);
        EXPECT_EQ(text.find('e'), std::string::npos);
        double back = 0;
        std::from_chars(text.data(), text.data() + text.size(), back);
        EXPECT_EQ(back, value);
    }
}

TEST_F(CountTextTest, TransactionOutcome) {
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

// The locale of numbers is LC_ALL, else LC_NUMERIC, else LANG; "C", "POSIX", none at all, or a
// language without data is written in English.
TEST(CountTextLocaleTest, GroupsCountsByTheUsersLocale) {
    const std::string narrowSpace = "\u202F", apostrophe = "\u2019";
    struct Case {
        std::optional<std::string> all, numeric, lang;
        std::int64_t count;
        std::string text;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, 1234567, "1,234,567"},
        {"de_DE.UTF-8", std::nullopt, std::nullopt, 1234567, "1.234.567"},
        {std::nullopt, "de_DE.UTF-8", "en_US.UTF-8", -5000, "-5.000"},        // LC_NUMERIC before LANG
        {"en_GB.UTF-8", "de_DE.UTF-8", std::nullopt, 1234, "1,234"},           // LC_ALL before both
        {"", "fr_FR.UTF-8", std::nullopt, 1234567, "1" + narrowSpace + "234" + narrowSpace + "567"},  // empty counts as unset
        {std::nullopt, std::nullopt, "de_CH", 1234, "1" + apostrophe + "234"},
        {std::nullopt, std::nullopt, "de_DE@euro", 1234, "1.234"},
        {std::nullopt, std::nullopt, "hi_IN.UTF-8", 1234567, "12,34,567"},
        {"C", std::nullopt, "de_DE.UTF-8", 1234, "1,234"},
        {std::nullopt, std::nullopt, "POSIX", 1234, "1,234"},
        {std::nullopt, std::nullopt, "C.UTF-8", 1234, "1,234"},
        {std::nullopt, std::nullopt, "xx_YY.UTF-8", 1234, "1,234"},            // no such language
        {std::nullopt, std::nullopt, std::nullopt, std::numeric_limits<std::int64_t>::min(), "-9,223,372,036,854,775,808"},
        {std::nullopt, std::nullopt, std::nullopt, 999, "999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.all.value_or("-") << " " << c.numeric.value_or("-") << " " << c.lang.value_or("-"));
        std::map<std::string, std::string> environment{{"PATH", "/bin"}};
        if (c.all) environment["LC_ALL"] = *c.all;
        if (c.numeric) environment["LC_NUMERIC"] = *c.numeric;
        if (c.lang) environment["LANG"] = *c.lang;
        const ScopedLocale locale(UserLocale::numeric(environment));
        EXPECT_EQ(formatCount(c.count), c.text);
    }
    // The helpers that write counts follow it too.
    const ScopedLocale german("de_DE");
    EXPECT_EQ(plural(1234, "page"), "1.234 pages");
    EXPECT_EQ(changeLine(2000, "glyph", "d"), "2.000 glyphs\nd");
    EXPECT_EQ(TransactionCheck::outcome(2000, 1500, "Done."), "1500 of 2.000 changes landed");
}

}  // namespace
}  // namespace kestrune
