/*
 * Checks LocalCalendar with moments written in UTC and zones whose local day differs from the UTC
 * day. The comparisons, day steps and day starts are computed in the calendar's zone and come back
 * as absolute moments, which the tests format as UTC again. Daylight saving changes supply the
 * hard cases, where a day is not 24 hours long or midnight is missing or repeated.
 */
#include "platform/local_calendar.h"

#include <gtest/gtest.h>

#include "platform/iso8601.h"
#include "platform/kestrune_error.h"

namespace kestrune {
namespace {

// A text that doesn't parse fails the test but still yields the epoch, so the calling expression
// can finish.
std::chrono::system_clock::time_point at(std::string_view text) {
    const auto parsed = Iso8601::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(std::chrono::sys_seconds{});
}

TEST(LocalCalendarTest, DaysFollowTheZoneNotUtc) {
    const LocalCalendar berlin("Europe/Berlin"), utc("UTC");
    // 23:30 UTC is already the next morning in Berlin.
    EXPECT_TRUE(berlin.sameDay(at("2024-03-10T23:30:00Z"), at("2024-03-11T10:00:00Z")));
    EXPECT_FALSE(utc.sameDay(at("2024-03-10T23:30:00Z"), at("2024-03-11T10:00:00Z")));
    // Berlin is an hour ahead here, so these two moments are 23:59:59 on the 10th and 00:00:00 on
    // the 11th.
    EXPECT_FALSE(berlin.sameDay(at("2024-03-10T22:59:59Z"), at("2024-03-10T23:00:00Z")));
    // The same day of the year in another year is another day.
    EXPECT_FALSE(utc.sameDay(at("2023-05-01T12:00:00Z"), at("2024-05-01T12:00:00Z")));
}

TEST(LocalCalendarTest, StepsByCalendarDaysAcrossDaylightSaving) {
    const LocalCalendar berlin("Europe/Berlin");
    // Clocks went forward on 31 March 2024: noon to noon across the change is 23 hours.
    const auto back = berlin.addingDays(at("2024-03-31T10:00:00Z"), -1);
    ASSERT_TRUE(back);
    // Noon in Berlin is 10:00 UTC in summer time but 11:00 UTC the day before. Subtracting 24
    // hours would give 10:00 instead.
    EXPECT_EQ(Iso8601::format(*back), "2024-03-30T11:00:00Z");
    // 2024 is a leap year, so two days on from 28 February passes the 29th and lands on 1 March.
    const auto forward = LocalCalendar("UTC").addingDays(at("2024-02-28T08:00:00Z"), 2);
    ASSERT_TRUE(forward);
    EXPECT_EQ(Iso8601::format(*forward), "2024-03-01T08:00:00Z");
}

TEST(LocalCalendarTest, StartsTheDayAtItsFirstMoment) {
    struct Case {
        std::string_view zone, moment, start;
    };
    // In the Havana row midnight comes at 04:00 UTC and, after the clocks go back, again at 05:00
    // UTC.
    const Case cases[] = {
        {"UTC", "2024-01-15T23:59:59Z", "2024-01-15T00:00:00Z"},
        {"UTC", "2024-01-15T00:00:00Z", "2024-01-15T00:00:00Z"},           // midnight is its own day's start
        {"Europe/Berlin", "2024-03-10T23:30:00Z", "2024-03-10T23:00:00Z"}, // already the 11th in Berlin
        {"America/Sao_Paulo", "2018-11-04T12:00:00Z", "2018-11-04T03:00:00Z"},  // midnight skipped: 01:00 starts the day
        {"America/Havana", "2023-11-05T12:00:00Z", "2023-11-05T04:00:00Z"},     // midnight twice: the first one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zone << " " << c.moment);
        const auto start = LocalCalendar(c.zone).startOfDay(at(c.moment));
        ASSERT_TRUE(start);
        EXPECT_EQ(Iso8601::format(*start), c.start);
    }
}

TEST(LocalCalendarTest, FormatsWallClockInTheZone) {
    EXPECT_EQ(LocalCalendar("Europe/Berlin").format(at("2024-01-15T08:41:00Z"), "HH:mm"), "09:41");
    // New York is four hours behind in July, so the wall clock shows the previous evening.
    EXPECT_EQ(LocalCalendar("America/New_York").format(at("2024-07-15T03:05:00Z"), "HH:mm"), "23:05");
    EXPECT_EQ(LocalCalendar("UTC").format(at("2024-01-15T00:00:00Z"), "yyyy-MM-dd HH:mm"), "2024-01-15 00:00");
}

TEST(LocalCalendarTest, RefusesUnknownZonesAndFindsTheMachineZone) {
    // Caught by hand so that the sentence can be checked as well as the type.
    try {
        LocalCalendar calendar("Mars/Olympus");
        FAIL() << "an unknown zone was accepted";
    } catch (const KestruneError& error) {
        EXPECT_EQ(error.sentence(), "Kestrune doesn't know the time zone “Mars/Olympus”.");
    }
    const auto machine = LocalCalendar::current();
    EXPECT_FALSE(machine.timeZone().empty());
    // The name reported for the machine's zone must itself be one the constructor accepts.
    EXPECT_NO_THROW(LocalCalendar{machine.timeZone()});
}

}  // namespace
}  // namespace kestrune
