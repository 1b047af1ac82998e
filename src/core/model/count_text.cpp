#include "core/model/count_text.h"

#include <charconv>
#include <cmath>

#include "platform/user_locale.h"

namespace kestrune {

std::string formatCount(std::int64_t count) {
    return UserLocale::formatCount(count);
}

std::string plural(std::int64_t count, std::string_view singular, std::optional<std::string_view> pluralWord) {
    std::string text = formatCount(count) + " ";
    if (count == 1) return text.append(singular);
    if (pluralWord) return text.append(*pluralWord);
    return text.append(singular).append("s");
}

std::string changeLine(std::int64_t count, std::string_view noun, std::string_view detail) {
    std::string line = formatCount(count) + " ";
    line.append(noun);
    if (count != 1) line += "s";
    line += "\n";
    return line.append(detail);
}

std::string formatCoordinate(double value) {
    std::string text;
    if (std::isnan(value)) {
        text = "nan";  // the sign of a NaN means nothing to a reader
    } else if (std::round(value) == value && std::fabs(value) < 1'000'000.0) {
        text = std::to_string(static_cast<long long>(value));
    } else {
        // to_chars with a precision is printf's %g in the C locale, whatever the process locale is.
        char buffer[64];
        const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
        text.assign(buffer, written.ptr);
    }
    if (text.starts_with('-')) text.replace(0, 1, "\u2212");
    return text;
}

std::string formatReal(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // The fixed form of the smallest subnormal has 324 fraction digits; this holds every double.
    char buffer[512];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text(buffer, written.ptr);
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

}  // namespace kestrune
