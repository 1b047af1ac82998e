/*
 * Runs tables of texts through the three readers of Decimal: parse for 64-bit integers, number for
 * doubles and finiteNumber for doubles without infinities and NaN. A text must be a number from
 * its first character to its last, so blanks, units and stray signs give an empty optional.
 */
#include "platform/decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kestrune;

TEST(DecimalTest, ReadsSignedDecimalIntegers) {
    // The range is lopsided: the negative end reaches one further than the positive, so INT64_MIN
    // cannot be read as a positive value and then negated. One step past either end is refused,
    // not wrapped or clamped. "+-1" guards against dropping a plus and then accepting the minus
    // behind it.
    const std::pair<std::string_view, std::optional<std::int64_t>> cases[] = {
        {"0", 0},
        {"42", 42},
        {"+42", 42},
        {"-42", -42},
        {"-0", 0},
        {"007", 7},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"--1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"12a", std::nullopt},
        {"1.0", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
        {"\xd9\xa3", std::nullopt},  // an Arabic-Indic digit is not a decimal digit here
    };
    for (const auto& [text, value] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Decimal::parse(text), value);
    }
}

TEST(DecimalTest, ReadsNumbersWithFractionsAndExponents) {
    // The fractions here are exact in binary, so plain equality holds. "1e999" exceeds the largest
    // double, about 1.8e308, and is refused, not turned into infinity.
    const std::pair<std::string_view, std::optional<double>> cases[] = {
        {"12", 12.0},
        {"12.0", 12.0},
        {"+12.5", 12.5},
        {"-0.25", -0.25},
        {".5", 0.5},
        {"5.", 5.0},
        {"1e3", 1000.0},
        {"2.5E-1", 0.25},
        {"", std::nullopt},
        {".", std::nullopt},
        {"+", std::nullopt},
        {"+-1", std::nullopt},
        {"++1", std::nullopt},
        {" 12", std::nullopt},
        {"12 ", std::nullopt},
        {"12,5", std::nullopt},  // a decimal comma is not read, whatever the locale says
        {"12pt", std::nullopt},
        {"0x10", std::nullopt},
        {"1e999", std::nullopt},
    };
    for (const auto& [text, value] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Decimal::number(text), value);
    }
    EXPECT_EQ(Decimal::number("inf"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(Decimal::number("-Infinity"), -std::numeric_limits<double>::infinity());
    // NaN differs from itself, so it cannot stand in the table above. The ASSERT stops the test
    // before an empty optional is dereferenced.
    ASSERT_TRUE(Decimal::number("NaN"));
    EXPECT_TRUE(std::isnan(*Decimal::number("NaN")));
}

TEST(DecimalTest, ReadsFiniteNumbersOnly) {
    const std::pair<std::string_view, std::optional<double>> cases[] = {
        {"9.5", 9.5},
        {"-2", -2.0},
        {"1e3", 1000.0},
        {"nan", std::nullopt},
        {"NaN", std::nullopt},
        {"inf", std::nullopt},
        {"-Infinity", std::nullopt},
        {"1e999", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, value] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Decimal::finiteNumber(text), value);
    }
}
