#include "platform/text.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(TextNfcTest, ComposesCanonicallyEquivalentSpellings) {
    struct Case { std::string text, composed; };
    const Case cases[] = {
        {"Beyonce\u0301.mp3", "Beyonc\u00E9.mp3"},       // a decomposed accent, as some file systems store it
        {"Beyonc\u00E9.mp3", "Beyonc\u00E9.mp3"},        // already composed
        {"A\u030A\u0301", "\u01FA"},                     // two marks fold into one letter
        {"\u212B", "\u00C5"},                            // the angstrom sign is a singleton
        {"\u212A.pdf", "K.pdf"},                         // the kelvin sign composes to plain ASCII
        {"q\u0307\u0323", "q\u0323\u0307"},              // marks are put in canonical order
        {"fi\uFB01", "fi\uFB01"},                        // a compatibility ligature is not canonical
        {"plain.txt", "plain.txt"},
        {"", ""},
        {"e\xCC\x81\xFF", "e\xCC\x81\xFF"},              // not UTF-8: the bytes stay as they are
    };
    for (const auto& c : cases) EXPECT_EQ(Text::nfc(c.text), c.composed) << c.text;
    EXPECT_NE(Text::nfc("\xFF" "a"), Text::nfc("\xFE" "a"));  // two undecodable names never merge
}

TEST(TextNfcTest, EquivalentTextsAreEqualAfterComposition) {
    struct Case { std::string a, b; bool equivalent; };
    const Case cases[] = {
        {"Beyonc\u00E9.mp3", "Beyonce\u0301.mp3", true},
        {"\u212A", "K", true},                          // a singleton is its composition
        {"a.mp3", "A.mp3", false},                      // letter case still tells texts apart
        {"caf\u00E9", "caf\u00E9 ", false},             // and so does white space
        {"fi\uFB01", "fifi", false},                    // a compatibility ligature is another text
        {"\xFF" "a", "\xFE" "a", false},                // undecodable bytes are compared as they are
        {"", "", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Text::equivalent(c.a, c.b), c.equivalent) << c.a << " / " << c.b;
        EXPECT_EQ(Text::equivalent(c.b, c.a), c.equivalent) << c.b << " / " << c.a;
    }
}

}  // namespace
}  // namespace kestrune
