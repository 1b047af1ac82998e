/*
 * Turns time points into fixed-width UTC text and back. Both directions work in whole seconds on
 * the proleptic Gregorian calendar of std::chrono, and the file-name form is derived from the
 * plain one, so the two cannot drift apart.
 */
#include "platform/iso8601.h"

#include <algorithm>
#include <cstdio>

namespace kestrune {

std::string Iso8601::format(std::chrono::system_clock::time_point at) {
    // Floor rounds towards the past: half a second before 1970 gives 1969-12-31T23:59:59Z, where a
    // truncating cast would give 1970.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(at);
    const auto day = std::chrono::floor<std::chrono::days>(seconds);
    const std::chrono::year_month_day date(day);
    const std::chrono::hh_mm_ss time(seconds - day);
    char out[32];
    std::snprintf(out, sizeof out, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return out;
}

std::string Iso8601::fileStamp(std::chrono::system_clock::time_point at) {
    auto stamp = format(at);
    std::replace(stamp.begin(), stamp.end(), ':', '-');
    return stamp;
}

std::optional<std::chrono::sys_seconds> Iso8601::parse(std::string_view text) {
    // Exactly yyyy-MM-ddTHH:mm:ssZ, twenty characters.
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    // Reads a fixed run of digits, or gives -1 at the first other character, a sign or space
    // included.
    auto number = [&](std::size_t from, std::size_t length) -> int {
        int value = 0;
        for (std::size_t i = from; i < from + length; ++i) {
            if (text[i] < '0' || text[i] > '9') return -1;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const int year = number(0, 4), month = number(5, 2), dayOfMonth = number(8, 2), hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    // A month or day of 0 passes here and is refused by ok() below, which also knows month
    // lengths: 2024-02-29 is valid, 2025-02-29 is not.
    if (year < 0 || month < 0 || dayOfMonth < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)), std::chrono::day(static_cast<unsigned>(dayOfMonth))};
    if (!date.ok()) return std::nullopt;
    return std::chrono::sys_days(date) + std::chrono::hours(hour) + std::chrono::minutes(minute) + std::chrono::seconds(second);
}

}  // namespace kestrune
