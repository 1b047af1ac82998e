#include "service/email_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kestrune {
namespace {

TEST(EmailAddressTest, NormalisesUsableAddressesAndRefusesTheRest) {
    const std::string domain = "@example.com";
    const std::string longest = std::string(EmailAddress::maxCharacters - domain.size(), 'a') + domain;
    // 200 characters, far more bytes: the limit counts what a reader sees.
    std::string accented;
    for (std::size_t i = 0; i < EmailAddress::maxCharacters - domain.size(); ++i) accented += "e\u0301";
    accented += domain;
    struct Case { std::string text; std::optional<std::string> address; };
    const Case cases[] = {
        {" \t Ada.Lovelace@Example.COM\r\n", "ada.lovelace@example.com"},
        {"\u00A0\u00C9mile@Example.fr\u2028", "\u00E9mile@example.fr"},  // trimmed of any white space and line break
        {longest, longest},
        {accented, accented},
        {"a" + longest, std::nullopt},                      // 201 characters
        {"ada.example.com", std::nullopt},                  // no "@"
        {"ada@example", std::nullopt},                      // no "."
        {"  @example.com", std::nullopt},                   // begins with "@" once trimmed
        {"", std::nullopt},
        {"victim@example.com\tx", std::nullopt},            // a tab would split a stored session value
        {"victim@example.com\t1", std::nullopt},
        {std::string("victim@example.com\0x", 21), std::nullopt},
        {"ada@exa\x7Fmple.com", std::nullopt},              // DEL
        {"ada@exa\x1Bmple.com", std::nullopt},              // ESC
        {"ada@example.com\nbob@example.com", std::nullopt},
        {"ada lovelace@example.com", std::nullopt},
        {"ada\u00A0lovelace@example.com", std::nullopt},    // no-break space
        {"ada\u3000@example.com", std::nullopt},            // ideographic space
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(EmailAddress::normalized(c.text), c.address);
    }
}

}  // namespace
}  // namespace kestrune
