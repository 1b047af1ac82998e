#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

// The user's locale, for the counts that user-facing texts write in the user's own number format.
// The program reads it from its environment once where it starts and sets it here for the whole
// process (every sentence that writes a count uses it, too many to hand it to each).
namespace kestrune::UserLocale {

// The locale of numbers a snapshot of the environment names: LC_ALL, else LC_NUMERIC, else LANG
// (the first that is set and not empty), without its encoding (".UTF-8") or modifier ("@euro");
// none when none is set, or for "C" and "POSIX".
std::optional<std::string> numeric(const std::map<std::string, std::string>& environment);
// The locale counts are written in from now on, in the form numeric() answers; none is English.
// Until it is set, counts are written in English.
void use(std::optional<std::string> locale);
// The locale last set by use().
std::optional<std::string> current();
// The count with the digit grouping of the current locale, as ICU's number format writes it
// ("1.234" in German, "1 234" with a narrow no-break space in French); English grouping ("1,234")
// without a locale or for one whose language ICU does not know. Never throws.
std::string formatCount(std::int64_t count);

}  // namespace kestrune::UserLocale
