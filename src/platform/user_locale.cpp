#include "platform/user_locale.h"

#include <memory>
#include <string_view>

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include "platform/environment.h"
#include "platform/text.h"

namespace kestrune {
namespace {

// ICU's format of counts for the locale; none when ICU cannot build one.
std::unique_ptr<icu::NumberFormat> countFormat(const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(locale, status));
    if (U_FAILURE(status)) return nullptr;
    return format;
}

}  // namespace

std::optional<std::string> UserLocale::numeric() {
    for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        auto name = Environment::get(variable);
        if (!name || name->empty()) continue;
        if (const auto cut = name->find_first_of(".@"); cut != std::string::npos) name->erase(cut);
        if (name->empty() || *name == "C" || *name == "POSIX") return std::nullopt;
        return name;
    }
    return std::nullopt;
}

std::string UserLocale::formatCount(std::int64_t count) {
    const auto name = numeric();
    const icu::Locale english("en");
    const icu::Locale wanted = name ? icu::Locale(name->c_str()) : english;
    auto format = countFormat(wanted);
    // For a language it has no data for, ICU answers the format of its own default locale, which
    // follows whatever the environment said when it started: English is asked for instead.
    if (format) {
        UErrorCode status = U_ZERO_ERROR;
        const auto actual = format->getLocale(ULOC_ACTUAL_LOCALE, status);
        if (U_FAILURE(status) || std::string_view(actual.getLanguage()) != wanted.getLanguage()) format = countFormat(english);
    }
    if (!format) return Text::formatCount(count);
    icu::UnicodeString text;
    format->format(static_cast<int64_t>(count), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace kestrune
