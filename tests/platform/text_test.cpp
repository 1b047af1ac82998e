#include "platform/text.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(TextTest, TrimsUnicodeSpaceAndLineBreaksOnly) {
    struct Case { std::string in, out; };
    const Case cases[] = {
        {"  a b \t\n", "a b"},
        {"\u00A0\u2028x\u2029\u0085\r\n", "x"},    // no-break space, line and paragraph separators, next line
        {"\u3000word\u3000", "word"},             // ideographic space
        {"", ""},
        {" \n\t ", ""},
        {"\xFF x \xFF", "\xFF x \xFF"},           // bytes that are not UTF-8 are kept, and stop the trimming
    };
    for (const auto& c : cases) EXPECT_EQ(Text::trim(c.in), c.out) << c.in;
    // Within a line: tabs and Unicode spaces go, while every line break, and so a CR before a LF, stays.
    EXPECT_EQ(Text::trimExceptLineBreaks("\t\u00A0 a b\u2003\u3000"), "a b");
    EXPECT_EQ(Text::trimExceptLineBreaks(" a\r\n"), "a\r\n");
    EXPECT_EQ(Text::trimExceptLineBreaks("\u2028 a \u0085"), "\u2028 a \u0085");
    EXPECT_EQ(Text::trimExceptLineBreaks("\v\f a"), "\v\f a");
    EXPECT_EQ(Text::trimExceptLineBreaks(" \xFF "), "\xFF");
    EXPECT_EQ(Text::trimSpacesAndTabs(" \t a = b\t "), "a = b");
    EXPECT_EQ(Text::trimSpacesAndTabs("\n a \n"), "\n a \n");
}

TEST(TextTest, FindsBlanksAndControlsAnywhere) {
    struct Case { std::string text; bool holds; };
    const Case cases[] = {
        {"ada@example.com", false},
        {"caf\u00E9@b\u00FCro.de", false},
        {"", false},
        {std::string("a\0b", 3), true},   // NUL
        {"a\tb", true},
        {"a\x1F" "b", true},
        {"a\x7F" "b", true},              // DEL
        {"a b", true},
        {"a\u00A0b", true},               // no-break space
        {"a\u2003b", true},               // em space
        {"a\u2028b", true},               // line separator
        {"a\u0085b", true},               // next line
        {"a\u200Bb", false},              // a zero-width space is a format character, not white space
        {"a\xFF" "b", false},             // ill-formed bytes are neither
    };
    for (const auto& c : cases) EXPECT_EQ(Text::holdsBlankOrControl(c.text), c.holds) << testing::PrintToString(c.text);
}

TEST(TextTest, TrimsListedCharactersAtBothEnds) {
    struct Case { std::string in, characters, out; };
    const Case cases[] = {
        {"“~/Pictures/Shoot.”,", "\"“”'.,", "~/Pictures/Shoot"},  // curly quotes are one character each
        {"'a.b'", "'.", "a.b"},                                  // inner characters stay
        {" . ", ".", " . "},                                     // an unlisted character stops the trimming
        {"...", ".", ""},
        {"\xFF.x.\xFF", ".", "\xFF.x.\xFF"},                   // bytes that are not UTF-8 are kept
        {"“x”", "\xE2", "“x”"},                                  // a broken listed character takes nothing
    };
    for (const auto& c : cases) EXPECT_EQ(Text::trimCharacters(c.in, c.characters), c.out) << c.in;
}

TEST(TextTest, TrimsPunctuationOfEveryScriptAtBothEnds) {
    struct Case { std::string in, out; };
    const Case cases[] = {
        {"clean up!!", "clean up"},
        {"¿Qué?", "Qué"},
        {"«\u00A0ok\u00A0»", "\u00A0ok\u00A0"},            // guillemets go; the no-break space stops the trimming
        {"「片付けて。」", "片付けて"},                          // CJK brackets and full stop
        {"نظف؟", "نظف"},                                    // the Arabic question mark
        {"साफ करो।", "साफ करो"},                              // the Devanagari danda
        {"—_#tidy…", "tidy"},                               // dash, connector, number sign, ellipsis
        {"'don't'", "don't"},                               // inner punctuation stays
        {"$5+", "$5+"},                                     // symbols are not punctuation
        {" .x. ", " .x. "},                                 // white space stops the trimming
        {"?!.", ""},
        {"", ""},
        {".\xFF.", "\xFF"},                                 // a byte that is not UTF-8 is kept and stops it
    };
    for (const auto& c : cases) EXPECT_EQ(Text::trimPunctuation(c.in), c.out) << c.in;
}

TEST(TextTest, LowerCasesFullUnicode) {
    EXPECT_EQ(Text::lower("ÉCOLE Straße İ"), "école straße i̇");
    EXPECT_EQ(Text::lower("ΑΣ"), "ας");  // final sigma
    EXPECT_EQ(Text::lower("Hello, WORLD 42 [Z@]"), "hello, world 42 [z@]");  // ASCII only: the letters change, nothing else
    EXPECT_EQ(Text::upper("Jpg straße école"), "JPG STRASSE ÉCOLE");
    EXPECT_TRUE(Text::mentions("Open PHOTOSHOP now", "photoshop"));
    EXPECT_FALSE(Text::mentions("Open Photo shop", "photoshop"));
}

TEST(TextTest, CountsAndCutsUserPerceivedCharacters) {
    const std::string family = "👨‍👩‍👧";  // one character made of five code points
    struct Case { std::string text; std::size_t count; };
    const Case cases[] = {{"", 0}, {"abc", 3}, {"e\u0301", 1}, {family, 1}, {"a\r\nb", 3}, {"🇫🇷🇩🇪", 2},
                          {"\r\n\r\n", 2}, {"\r\r\n", 2}, {"\n\r", 2}, {"\r\n\n", 2}, {"a\tb\x01", 4}, {"Ab\r\né", 4}};
    for (const auto& c : cases) {
        EXPECT_EQ(Text::count(c.text), c.count) << c.text;
        // The count agrees with the character boundaries, which always come from the break rules.
        EXPECT_EQ(Text::byteOffset(c.text, c.count), c.text.size()) << c.text;
        if (c.count > 0) {
            EXPECT_LT(Text::byteOffset(c.text, c.count - 1), c.text.size()) << c.text;
        }
    }

    EXPECT_EQ(Text::prefix(family + "ab", 2), family + "a");
    EXPECT_EQ(Text::suffix("abc" + family, 2), "c" + family);
    EXPECT_EQ(Text::suffix("ab", 5), "ab");
    EXPECT_EQ(Text::cut("abcdef", 3), "abc…");
    EXPECT_EQ(Text::cut("abc", 3), "abc");
    EXPECT_EQ(Text::cut("e\u0301e\u0301e\u0301", 2), "e\u0301e\u0301…");
    EXPECT_EQ(Text::byteOffset("a" + family + "b", 2), 1 + family.size());
    EXPECT_EQ(Text::byteOffset("ab", 9), 2u);
}

// A cut looks only as far as the limit, on plain ASCII without the break rules; it must keep what
// counting every character keeps: nothing split, whatever stands on either side of the limit.
TEST(TextTest, CutsAtTheLimitWhateverStandsAroundIt) {
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    const std::string pieces[] = {
        "", "abc", "a\r\nb", "\r\n\r\n", "\r\r\n", "e\u0301\u0301", "\u00e9", family, "\U0001F44D\U0001F3FD",
        "\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA\U0001F1EF", "\u1100\u1161\u11A8", "\u0915\u094D\u0937", "\xff\xfe", "\xe2\x82",
        "a\u200D", "\u0600\u0661", "\t\x01\x7f", "\u65e5\u672c",
    };
    // Each piece at, just before and just after the limit of a plain run, with plain text after it.
    for (const std::size_t limit : {std::size_t(0), std::size_t(1), std::size_t(5), std::size_t(40)}) {
        for (const auto& piece : pieces) {
            for (std::size_t lead = limit > 2 ? limit - 2 : 0; lead <= limit + 1; ++lead) {
                for (const std::string& after : {std::string(), std::string("z"), std::string("\r\nxyz"), std::string("\u0301q")}) {
                    const std::string text = std::string(lead, 'a') + piece + after;
                    SCOPED_TRACE(testing::Message() << limit << " " << lead << " " << testing::PrintToString(text));
                    const auto whole = Text::count(text) <= limit;
                    EXPECT_EQ(Text::cut(text, limit), whole ? text : Text::prefix(text, limit) + "\u2026");
                }
            }
        }
    }
    EXPECT_EQ(Text::cut(std::string(5000, 'x'), 3500), std::string(3500, 'x') + "\u2026");
    EXPECT_EQ(Text::cut(std::string(3500, 'x'), 3500), std::string(3500, 'x'));
    EXPECT_EQ(Text::cut(std::string(3499, 'x') + "\r\n", 3500), std::string(3499, 'x') + "\r\n");
    EXPECT_EQ(Text::cut(std::string(3499, 'x') + "e\u0301b", 3500), std::string(3499, 'x') + "e\u0301\u2026");
}

TEST(TextTest, StepsByUserPerceivedCharactersFromAnyOffset) {
    const std::string family = "👨‍👩‍👧";
    const std::string flags = "🇫🇷🇩🇪🇮🇹";  // pairs of regional indicators: stepping must not split a pair
    const std::string text = "a" + family + "e\u0301" + flags + "z";
    const std::size_t afterFamily = 1 + family.size(), afterAccent = afterFamily + 3, afterFlags = afterAccent + flags.size();
    struct Case { std::size_t from; std::ptrdiff_t by; std::size_t to; };
    const Case cases[] = {
        {0, 2, afterFamily},            // a, then the family as one
        {afterFamily, 1, afterAccent},  // the decomposed accent goes with its letter
        {afterAccent, 2, afterAccent + 16},
        {afterFlags, -3, afterAccent},  // backwards from the end of the flags, pairs intact
        {text.size(), -1, afterFlags},
        {afterAccent + 8, -1, afterAccent},
        {0, 50, text.size()},           // held at the ends
        {3, -50, 0},
        {text.size() + 9, 0, text.size()},
        {2, 1, afterFamily},            // from inside the family, the family's end is the first step
    };
    for (const auto& c : cases) EXPECT_EQ(Text::step(text, c.from, c.by), c.to) << c.from << " by " << c.by;
    EXPECT_EQ(Text::step("", 0, 3), 0u);
}

TEST(TextTest, SplitsJoinsAndReplaces) {
    EXPECT_EQ(Text::split("a,,b,", ","), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Text::split("a,,b,", ",", true), (std::vector<std::string>{"a", "", "b", ""}));
    EXPECT_EQ(Text::split("a\r\nb", "\r\n"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Text::join({"a", "b", "c"}, ", "), "a, b, c");
    EXPECT_EQ(Text::replaceAll("/v1/tasks/a/v1/tasks/", "/v1/tasks/", ""), "a");
    EXPECT_EQ(Text::quoted("say \"hi\""), "\"say \"hi\"\"");  // nothing inside is escaped
    EXPECT_TRUE(Text::isUtf8("é👍"));
    EXPECT_FALSE(Text::isUtf8("\xC3"));
    EXPECT_FALSE(Text::isUtf8("\xED\xA0\x80"));  // an encoded surrogate
}

TEST(TextTest, SplitsAtEveryWhiteSpaceCharacter) {
    using Pieces = std::vector<std::string>;
    struct Case { std::string text; Pieces pieces; };
    const Case cases[] = {
        {"  export   THIS pdf.\n", {"export", "THIS", "pdf."}},
        {"a\u3000b\u0085c", {"a", "b", "c"}},                   // ideographic space, next line
        {"a\r\n\tb\u00A0c\u2028d\u1680e", {"a", "b", "c", "d", "e"}},
        {"a\u200Bb", {"a\u200Bb"}},                             // a zero-width space is not white space
        {"x\xFFy z", {"x\xFFy", "z"}},                          // a byte that is not UTF-8 stays in its piece
        {" \n\u3000", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Text::splitAtWhiteSpace(c.text), c.pieces) << c.text;
}

TEST(TextTest, CutsLinesAtEveryLineBreak) {
    using Lines = std::vector<std::string_view>;
    struct Case { std::string text; Lines lines; };
    const Case cases[] = {
        {"", {""}},
        {"a\nb\r\nc\rd", {"a", "b", "c", "d"}},
        {"a\r\n\r\nb", {"a", "", "b"}},                   // CR LF is one break, so one empty line between
        {"a\vb\fc\u0085d\u2028e\u2029f", {"a", "b", "c", "d", "e", "f"}},
        {"a\n", {"a", ""}},
        {"\xC2\xE2\x80", {"\xC2\xE2\x80"}},               // broken sequences are no breaks
    };
    for (const auto& c : cases) EXPECT_EQ(Text::lines(c.text), c.lines) << c.text;
}

TEST(TextTest, SplitsAtLineFeedsThatStandAlone) {
    using Pieces = std::vector<std::string_view>;
    struct Case { std::string text; bool keepEmpty; Pieces pieces; };
    const Case cases[] = {
        {"a\nb\n\nc\n", false, {"a", "b", "c"}},
        {"a\nb\n\nc\n", true, {"a", "b", "", "c", ""}},
        {"x\r\nfinder.resize", false, {"x\r\nfinder.resize"}},  // CR LF is one character, not a line feed
        {"a\r\n\nb", false, {"a\r\n", "b"}},
        {"\n\n", true, {"", "", ""}},
        {"", false, {}},
        {"", true, {""}},
    };
    for (const auto& c : cases) EXPECT_EQ(Text::splitLineFeeds(c.text, c.keepEmpty), c.pieces) << c.text;
}

TEST(TextTest, FindsWordsAsRunsOfLettersAndNumbers) {
    using Words = std::vector<std::string>;
    EXPECT_EQ(Text::words("don't move it"), (Words{"don", "t", "move", "it"}));
    EXPECT_EQ(Text::words("  12pt, 3\u00BD—Größe!"), (Words{"12pt", "3\u00BD", "Größe"}));  // ½ is a number
    EXPECT_EQ(Text::words("cafe\u0301 a_b"), (Words{"cafe\u0301", "a", "b"}));  // a combining accent stays
    EXPECT_EQ(Text::words("\u65E5\u672C\u8A9E \u0645\u0631\u062D\u0628\u0627"),
              (Words{"\u65E5\u672C\u8A9E", "\u0645\u0631\u062D\u0628\u0627"}));
    EXPECT_EQ(Text::words("ab\xFF" "cd"), (Words{"ab", "cd"}));
    EXPECT_EQ(Text::words(" .,;\n"), Words{});
    EXPECT_EQ(Text::words(""), Words{});
}

TEST(TextTest, TellsNamesByTheirCharacters) {
    struct Case { std::string text; bool name; };
    const Case cases[] = {
        {"x", true},
        {"x_2", true},
        {"\u00E91", true},                 // é composed, then a digit
        {"e\u03011", true},                // é decomposed: the accent belongs to the letter's character
        {"\u540D\u524D", true},           // ideographs are letters
        {"x\u00BD", true},                 // ½ is a number
        {"\u0660x", false},                // an Arabic-Indic digit is a number, not a letter
        {"2x", false},
        {"_x", false},
        {"my-x", false},
        {"x y", false},
        {"x\u0301\u0301_", true},         // two accents on one letter, then "_"
        {"_\u0301", false},
        {"", false},
        {"x\xFF", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Text::isName(c.text), c.name) << c.text;
}

TEST(TextTest, RepairsIllFormedUtf8) {
    struct Case { std::string bytes, text; };
    const Case cases[] = {
        {"é👍", "é👍"},
        {"a\xFF" "b", "a\uFFFD" "b"},
        {"\xC3", "\uFFFD"},                                  // cut short at the end
        {"\xE2\x82x", "\uFFFDx"},                           // one replacement for one broken sequence
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},            // an encoded surrogate
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Text::repairedUtf8(c.bytes), c.text) << c.bytes;
        EXPECT_TRUE(Text::isUtf8(Text::repairedUtf8(c.bytes)));
    }
}

TEST(TextTest, GroupsDigitsOfCounts) {
    struct Case { std::int64_t count; std::string text; };
    const Case cases[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {-5000, "-5,000"},
                          {INT64_MIN, "-9,223,372,036,854,775,808"}};
    for (const auto& c : cases) EXPECT_EQ(Text::formatCount(c.count), c.text);
}

}  // namespace
}  // namespace kestrune
