/*
 * Draws a file's artist, title and year from its embedded metadata, passing each candidate year
 * through one conversion that accepts a number, a text or a date.
 */
#include "core/adapters/finder/finder_metadata.h"

#include <cmath>

#include "platform/decimal.h"
#include "platform/embedded_metadata.h"
#include "platform/local_calendar.h"
#include "platform/text.h"

namespace kestrune {

std::optional<std::string> FinderAdapter::yearString(const MetadataValue& value) {
    if (const auto* number = std::get_if<double>(&value)) {
        // NaN would pass the range test below, since its comparisons are false, and converting it
        // to int is undefined.
        if (!std::isfinite(*number)) return std::nullopt;
        const double whole = std::trunc(*number);
        // The range applies after truncation, so 3000.9 passes as 3000 and 999.9 fails as 999.
        if (whole < 1000 || whole > 3000) return std::nullopt;
        return std::to_string(static_cast<int>(whole));
    }
    if (const auto* text = std::get_if<std::string>(&value)) {
        const std::string first = Text::prefix(*text, 4);
        if (Text::count(first) < 4 || !Decimal::parse(first)) return std::nullopt;
        return first;  // as it stands, so a sign or leading zeros are kept
    }
    if (const auto* date = std::get_if<std::chrono::system_clock::time_point>(&value)) {
        const std::string year = LocalCalendar::current().format(*date, "y");
        if (year.empty()) return std::nullopt;
        return year;
    }
    return std::nullopt;
}

FinderAdapter::FileMetadata FinderAdapter::spotlightMetadata(const std::filesystem::path& file) {
    const EmbeddedMetadata facts = EmbeddedMetadata::read(file);
    FileMetadata metadata;
    if (!facts.authors.empty()) metadata.artist = facts.authors.front();
    else metadata.artist = facts.creator;
    metadata.title = facts.title;
    if (facts.recordingYear) metadata.year = yearString(static_cast<double>(*facts.recordingYear));
    // Also reached when a recording year was present but refused: a stored 0 falls outside the
    // range, so the creation date decides.
    if (!metadata.year && facts.creationDate) metadata.year = yearString(*facts.creationDate);
    return metadata;
}

}  // namespace kestrune
