/*
 * Cleans a typed address, then checks and returns that same cleaned text.
 */
#include "service/email_address.h"

#include "platform/text.h"

namespace kestrune {

std::optional<std::string> EmailAddress::normalized(std::string_view text) {
    auto address = Text::lower(Text::trim(text));
    const bool usable = address.find('@') != std::string::npos && address.find('.') != std::string::npos &&
                        !address.starts_with('@') && Text::count(address) <= maxCharacters && !Text::holdsBlankOrControl(address);
    if (!usable) return std::nullopt;
    return address;
}

}  // namespace kestrune
