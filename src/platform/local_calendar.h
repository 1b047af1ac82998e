#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// The Gregorian calendar of one time zone: which day a moment falls on, stepping by days, and
// local wall-clock texts. The zone is named, not taken from the process, so that views that say
// "Today" or show a time can be checked against a fixed zone. Copies are cheap and may be shared
// between threads; every call builds its own ICU objects.
class LocalCalendar {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    // A calendar in the named time zone ("Europe/Berlin", "UTC"); KestruneError for a zone ICU does not know.
    explicit LocalCalendar(std::string_view timeZone);
    // The calendar of the machine's own time zone (UTC when the machine names none ICU knows).
    static LocalCalendar current();

    const std::string& timeZone() const { return timeZone_; }
    // Whether both moments fall on the same calendar day in this zone.
    bool sameDay(TimePoint a, TimePoint b) const;
    // The moment `days` calendar days away at the same wall-clock time (a day may be 23 or 25 hours
    // long across a daylight-saving change), or none when the calendar cannot step there.
    std::optional<TimePoint> addingDays(TimePoint at, int days) const;
    // The first moment of the moment's calendar day in this zone: midnight, or the first hour after
    // it where a daylight-saving change skips midnight; none when the calendar cannot tell.
    std::optional<TimePoint> startOfDay(TimePoint at) const;
    // The moment written in this zone with an ICU date pattern such as "HH:mm" (ASCII digits); the
    // empty text for a pattern ICU cannot read.
    std::string format(TimePoint at, std::string_view pattern) const;

private:
    std::string timeZone_;
};

}  // namespace kestrune
