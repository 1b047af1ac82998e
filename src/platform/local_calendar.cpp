#include "platform/local_calendar.h"

#include <memory>

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "platform/kestrune_error.h"

namespace kestrune {
namespace {

UDate toUDate(LocalCalendar::TimePoint at) {
    return static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count());
}

LocalCalendar::TimePoint fromUDate(UDate date) {
    return LocalCalendar::TimePoint(std::chrono::duration_cast<LocalCalendar::TimePoint::duration>(
        std::chrono::milliseconds(static_cast<std::int64_t>(date))));
}

icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// ICU answers the zone "Etc/Unknown" (behaving as GMT) for a name it does not know, never an error.
std::unique_ptr<icu::TimeZone> knownZone(std::string_view name) {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(unicode(name)));
    if (!zone || *zone == icu::TimeZone::getUnknown()) return nullptr;
    return zone;
}

// A calendar set to the moment; none when ICU cannot build one.
std::unique_ptr<icu::Calendar> calendarAt(const std::string& zoneName, LocalCalendar::TimePoint at) {
    auto zone = knownZone(zoneName);
    if (!zone) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    // The root locale keeps the week and era rules neutral; only days and hours are asked for.
    auto calendar = std::make_unique<icu::GregorianCalendar>(zone.release(), icu::Locale::getRoot(), status);
    if (U_FAILURE(status)) return nullptr;
    calendar->setTime(toUDate(at), status);
    if (U_FAILURE(status)) return nullptr;
    return calendar;
}

struct Day {
    int32_t year = 0, dayOfYear = 0;
    bool operator==(const Day&) const = default;
};

std::optional<Day> dayOf(const std::string& zoneName, LocalCalendar::TimePoint at) {
    auto calendar = calendarAt(zoneName, at);
    if (!calendar) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // The extended year runs through zero and below, so days before the common era stay distinct.
    const Day day{calendar->get(UCAL_EXTENDED_YEAR, status), calendar->get(UCAL_DAY_OF_YEAR, status)};
    if (U_FAILURE(status)) return std::nullopt;
    return day;
}

}  // namespace

LocalCalendar::LocalCalendar(std::string_view timeZone) : timeZone_(timeZone) {
    if (!knownZone(timeZone)) throw KestruneError("Kestrune doesn't know the time zone “" + timeZone_ + "”.");
}

LocalCalendar LocalCalendar::current() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    std::string name;
    if (zone && *zone != icu::TimeZone::getUnknown()) {
        icu::UnicodeString id;
        zone->getID(id);
        id.toUTF8String(name);
    }
    if (name.empty() || !knownZone(name)) name = "UTC";
    return LocalCalendar(name);
}

bool LocalCalendar::sameDay(TimePoint a, TimePoint b) const {
    const auto first = dayOf(timeZone_, a), second = dayOf(timeZone_, b);
    return first && second && *first == *second;
}

std::optional<LocalCalendar::TimePoint> LocalCalendar::addingDays(TimePoint at, int days) const {
    auto calendar = calendarAt(timeZone_, at);
    if (!calendar) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    calendar->add(UCAL_DATE, days, status);
    const UDate moved = calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return fromUDate(moved);
}

std::optional<LocalCalendar::TimePoint> LocalCalendar::startOfDay(TimePoint at) const {
    auto calendar = calendarAt(timeZone_, at);
    if (!calendar) return std::nullopt;
    // A skipped midnight resolves to the first wall time after the gap and a repeated one to its
    // earlier pass, so the answer is always the day's first moment.
    calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    calendar->set(UCAL_HOUR_OF_DAY, 0);
    calendar->set(UCAL_MINUTE, 0);
    calendar->set(UCAL_SECOND, 0);
    calendar->set(UCAL_MILLISECOND, 0);
    UErrorCode status = U_ZERO_ERROR;
    const UDate start = calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return fromUDate(start);
}

std::string LocalCalendar::format(TimePoint at, std::string_view pattern) const {
    auto zone = knownZone(timeZone_);
    if (!zone) return {};
    UErrorCode status = U_ZERO_ERROR;
    // The root locale writes ASCII digits whatever the user's language.
    icu::SimpleDateFormat formatter(unicode(pattern), icu::Locale::getRoot(), status);
    if (U_FAILURE(status)) return {};
    formatter.adoptTimeZone(zone.release());
    icu::UnicodeString written;
    formatter.format(toUDate(at), written);
    std::string out;
    written.toUTF8String(out);
    return out;
}

}  // namespace kestrune
