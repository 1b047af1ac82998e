#include "platform/user_locale.h"

#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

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

// The locale set by use(), read by the threads that write sentences.
struct Chosen {
    std::mutex lock;
    std::optional<std::string> locale;
};

Chosen& chosen() {
    static Chosen value;
    return value;
}

}  // namespace

std::optional<std::string> UserLocale::numeric(const std::map<std::string, std::string>& environment) {
    for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        auto name = Environment::value(environment, variable);
        if (name.empty()) continue;
        if (const auto cut = name.find_first_of(".@"); cut != std::string::npos) name.erase(cut);
        if (name.empty() || name == "C" || name == "POSIX") return std::nullopt;
        return name;
    }
    return std::nullopt;
}

void UserLocale::use(std::optional<std::string> locale) {
    auto& value = chosen();
    const std::lock_guard guard(value.lock);
    value.locale = std::move(locale);
}

std::optional<std::string> UserLocale::current() {
    auto& value = chosen();
    const std::lock_guard guard(value.lock);
    return value.locale;
}

std::string UserLocale::formatCount(std::int64_t count) {
    const auto name = current();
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
