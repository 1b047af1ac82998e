#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The user's locale as the environment names it, for the counts that user-facing texts write in
// the user's own number format. Read at each call.
namespace kestrune::UserLocale {

// The locale of numbers: LC_ALL, else LC_NUMERIC, else LANG (the first that is set and not
// empty), without its encoding (".UTF-8") or modifier ("@euro"); none when none is set, or for
// "C" and "POSIX".
std::optional<std::string> numeric();
// The count with the digit grouping of numeric()'s locale, as ICU's number format writes it
// ("1.234" in German, "1 234" with a narrow no-break space in French); English grouping ("1,234")
// without a locale or for one whose language ICU does not know. Never throws.
std::string formatCount(std::int64_t count);

}  // namespace kestrune::UserLocale
