/*
 * Feeds program texts to the parser and compares what comes back: either a failure with an exact
 * message, or a Body, a list of statements in which loops and branches hold further bodies.
 * Refusals are checked by their message through failureOf. Accepted programs must first prove to
 * hold a Body and are then compared with a tree built by hand. Programs generated by nested() test
 * the depth limit from both sides. The last test calls parseLet and objectClause directly, on a
 * single line or clause without a program around it.
 */
#include "core/indesign/indesign_program_parse.h"

#include <gtest/gtest.h>

#include <string>

#include "core/indesign/indesign_program_fixture.h"

namespace kestrune {
namespace {

using namespace InDesignProgram;

using InDesignProgramFixture::failureOf;

// "for page" opened `depth` times, then as many "end" lines.
std::string nested(int depth) {
    std::string program;
    // Both loops append the same number of lines, so every block is closed and depth is the one
    // thing left that can make the program fail. nested(2) gives "for page", "for page", "end",
    // "end".
    for (int level = 0; level < depth; ++level) program += "for page\n";
    for (int level = 0; level < depth; ++level) program += "end\n";
    return program;
}

// Unlike the "Can't read" messages, this one and the next don't quote the faulty line, so one
// constant serves many cases. They answer lines that start with the keyword and a space; a bare
// "move" or "resize" is an unreadable line instead.
const std::string moveMessage = "move looks like: move portraits to nxt";
const std::string resizeMessage = "resize looks like: resize image to 120 180";

// Many of these programs have more than one fault, so the expected message also fixes the order in
// which the parser checks. A change that reorders its checks can break cases here even if the same
// programs are still refused.
TEST(InDesignProgramParseTest, RefusesWithTheMessageOfTheFirstFaultyLine) {
    struct Case { std::string program, message; };
    // A body ends at the first "end" or "else" of its own level. In "for page, else, end" the
    // loop's body stops at the "else", which a loop can't take, so the loop is reported as
    // unclosed; a second "else" in a branch fails the same way. Among the sizes, 1e999 is refused
    // because it overflows to infinity, and 120px because letters follow the number. The last case
    // has 1 + 64 = 65 open blocks, which shows that a branch counts towards the nesting limit just
    // as a loop does.
    const Case cases[] = {
        // Nothing to run.
        {"", "The engine didn't write a program."},
        {"\n \t\n\u3000\r\n", "The engine didn't write a program."},
        {"# move everything\n   # and more", "The engine didn't write a program."},
        // Closings that nothing opened: the leftover test comes before the empty test.
        {"end", "The program has an extra end."},
        {"else", "The program has an extra end."},
        {"for page\nend\nend", "The program has an extra end."},
        // Keywords are exact and need their space.
        {"End", "Can't read \u201CEnd\u201D."},
        {"for", "Can't read \u201Cfor\u201D."},
        {"if", "Can't read \u201Cif\u201D."},
        {"let", "Can't read \u201Clet\u201D."},
        {"move", "Can't read \u201Cmove\u201D."},
        {"resize", "Can't read \u201Cresize\u201D."},
        {"  frobnicate all  ", "Can't read \u201Cfrobnicate all\u201D."},
        // Loop kinds: the kind is the rest of the line, its leading space kept.
        {"for  page\nend", "for  page is not an InDesign object. Use spread, page, image, or text."},
        {"for pages\nend", "for pages is not an InDesign object. Use spread, page, image, or text."},
        {"for frame\nend", "for frame is not an InDesign object. Use spread, page, image, or text."},
        // Missing ends.
        {"for page", "A for block needs end."},
        {"for page\nelse\nend", "A for block needs end."},
        {"for spread\nif n > 1\nend", "A for block needs end."},
        {"if portrait", "An if block needs end."},
        {"if portrait\nelse", "An if block needs end."},
        {"if portrait\nelse\nelse\nend", "An if block needs end."},
        // An error inside a body wins over the missing end, and the first faulty line decides.
        {"for page\nfrobnicate", "Can't read \u201Cfrobnicate\u201D."},
        {"if portrait\nelse\nmove a", moveMessage},
        {"move a\nfrobnicate", moveMessage},
        // Moves.
        {"move a to", moveMessage},
        {"move a into b", moveMessage},
        {"move a\tto b", moveMessage},  // a tab is part of a word
        {"move a to b c", moveMessage},
        // Resizes: four words, "to" second, two finite numbers.
        {"resize image to 120", resizeMessage},
        {"resize image to wide 180", resizeMessage},
        {"resize image by 120 180", resizeMessage},
        {"resize image to 120\t180", resizeMessage},
        {"resize image to 120 180 1", resizeMessage},
        {"resize image to nan 180", resizeMessage},
        {"resize image to 120 inf", resizeMessage},
        {"resize image to Infinity 180", resizeMessage},
        {"resize image to 1e999 180", resizeMessage},
        {"resize image to 120px 180", resizeMessage},
        {"resize image to 0x10 180", resizeMessage},
        // Lines that begin with "let " but bind nothing.
        {"let x =  next spread", "Can't read \u201Clet x =  next spread\u201D."},
        {"let x= next spread", "Can't read \u201Clet x= next spread\u201D."},
        {"let 2x = next spread", "Can't read \u201Clet 2x = next spread\u201D."},
        {"let my-x = next spread", "Can't read \u201Clet my-x = next spread\u201D."},
        {"let _x = next spread", "Can't read \u201Clet _x = next spread\u201D."},
        {"let = next spread", "Can't read \u201Clet = next spread\u201D."},
        {"let  = next spread", "Can't read \u201Clet  = next spread\u201D."},
        {"let n = 5", "Can't read \u201Clet n = 5\u201D."},
        {"let x = next spreads", "Can't read \u201Clet x = next spreads\u201D."},
        {"let c = count words of opposite page", "Can't read \u201Clet c = count words of opposite page\u201D."},
        {"let f = find shape where portrait", "Can't read \u201Clet f = find shape where portrait\u201D."},
        {"let f = find image portrait", "Can't read \u201Clet f = find image portrait\u201D."},
        {"let f = find image where", "Can't read \u201Clet f = find image where\u201D."},
        {"let f = find Image where portrait", "Can't read \u201Clet f = find Image where portrait\u201D."},
        {"let n = count", "Can't read \u201Clet n = count\u201D."},
        // Nesting is bounded before the reader can exhaust the stack.
        {nested(65), "The program nests too deeply."},
        {nested(100'000), "The program nests too deeply."},
        {"if a > 1\n" + nested(64) + "end", "The program nests too deeply."},
    };
    for (const auto& c : cases) {
        // The deepest program has 100,000 levels of 13 characters, 1.3 million in all, so the
        // trace keeps the first 80. Taking a substring from position 0 is also valid for the empty
        // program.
        SCOPED_TRACE(c.program.substr(0, 80));
        // failureOf gives a text for a successful parse too, so a program that is wrongly accepted
        // shows up as a mismatch and the remaining cases still run.
        EXPECT_EQ(failureOf(parse(c.program)), c.message);
    }
}

TEST(InDesignProgramParseTest, ReadsEachStatementForm) {
    struct Case { std::string program; Body statements; };
    // In each expected value the outer braces are the Body and the next pair is one statement,
    // whose form is a Loop, Branch, Move, Resize or Bind. A Branch lists its condition, its body
    // and its else-body. In a clause, "in" starts a scope if it is the second to last word and a
    // predicate remains before it: "a in b in c" gives the predicate "a in b" and the scope "c",
    // while "in nxt" and "name contains in" stay whole predicates.
    const Case cases[] = {
        {"for page\nend", {{Loop{"page", {}}}}},
        {"if x > 1\nend", {{Branch{"x > 1", {}, {}}}}},
        // Indents, trailing spaces and extra spaces between words.
        {"\tfor spread  \n\u00A0 end\u3000", {{Loop{"spread", {}}}}},
        {"\u3000move  a  to  b ", {{Move{"a", "b"}}}},
        {"if  n > 2\nend", {{Branch{" n > 2", {}, {}}}}},  // the condition keeps what follows "if "
        // Numbers in the C library's forms, negative ones among them.
        {"resize image to 1e2 -5", {{Resize{"image", 100, -5}}}},
        {"resize text to 120.5 +.5", {{Resize{"text", 120.5, 0.5}}}},
        // Names of letters, numbers and "_" in any script.
        {"let x_2 = next spread", {{Bind{"x_2", NextSpread{}}}}},
        {"let \u00E91 = next spread", {{Bind{"\u00E91", NextSpread{}}}}},
        {"let e\u03011 = next spread", {{Bind{"e\u03011", NextSpread{}}}}},
        {"let c = count words of opposite", {{Bind{"c", OppositeWords{}}}}},
        // Clauses: the predicate's words joined by single spaces, and a scope only after a late "in".
        {"let f = find image where  aspect   >  1", {{Bind{"f", Find{{"image", "aspect > 1", std::nullopt}}}}}},
        {"let f = find frame where name contains logo in nxt", {{Bind{"f", Find{{"frame", "name contains logo", "nxt"}}}}}},
        {"let n = count text where words > 5", {{Bind{"n", CountItems{{"text", "words > 5", std::nullopt}}}}}},
        {"let n = count image where portrait in s", {{Bind{"n", CountItems{{"image", "portrait", "s"}}}}}},
        {"let f = find image where in nxt", {{Bind{"f", Find{{"image", "in nxt", std::nullopt}}}}}},
        {"let f = find image where name contains in", {{Bind{"f", Find{{"image", "name contains in", std::nullopt}}}}}},
        {"let f = find image where a in b in c", {{Bind{"f", Find{{"image", "a in b", "c"}}}}}},
        {"let f = find image where Portrait", {{Bind{"f", Find{{"image", "Portrait", std::nullopt}}}}}},
        // Every line break of the language separates lines; comments and blank lines are left out.
        {"for page\r\nend\rfor text\vend\ffor image\u0085end\u2028if a > 1\u2029end\n# done\n\n",
         {{Loop{"page", {}}}, {Loop{"text", {}}}, {Loop{"image", {}}}, {Branch{"a > 1", {}, {}}}}},
        // else-bodies and nesting.
        {"if portrait\nmove a to b\nelse\nresize a to 1 2\nend",
         {{Branch{"portrait", {{Move{"a", "b"}}}, {{Resize{"a", 1, 2}}}}}}},
        {"for spread\nfor page\nend\nend", {{Loop{"spread", {{Loop{"page", {}}}}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const auto parsed = parse(c.program);
        // std::get below would throw on a failure, so the test stops here and prints the parser's
        // message. Being an ASSERT, it also skips the cases that follow.
        ASSERT_TRUE(std::holds_alternative<Body>(parsed)) << failureOf(parsed);
        EXPECT_TRUE(std::get<Body>(parsed) == c.statements);
    }
}

TEST(InDesignProgramParseTest, ReadsTheExampleProgram) {
    const auto parsed = parse(
        "for spread\n"
        "  let portraits = find image where portrait\n"
        "  let nxt = next spread\n"
        "  let n = count image where portrait\n"
        "  if n > 1\n"
        "    move portraits to nxt\n"
        "  end\n"
        "end\n"
        "for image\n"
        "  if landscape\n"
        "    resize image to 120 180\n"
        "  end\n"
        "end\n");
    // The tree follows the "end" lines, not the indents. The three bindings and the branch sit in
    // the spread loop's body in the order written, and a branch without "else" has an empty second
    // body.
    const Body expected{
        {Loop{"spread",
              {{Bind{"portraits", Find{{"image", "portrait", std::nullopt}}}},
               {Bind{"nxt", NextSpread{}}},
               {Bind{"n", CountItems{{"image", "portrait", std::nullopt}}}},
               {Branch{"n > 1", {{Move{"portraits", "nxt"}}}, {}}}}}},
        {Loop{"image", {{Branch{"landscape", {{Resize{"image", 120, 180}}}, {}}}}}},
    };
    ASSERT_TRUE(std::holds_alternative<Body>(parsed)) << failureOf(parsed);
    EXPECT_TRUE(std::get<Body>(parsed) == expected);
}

TEST(InDesignProgramParseTest, ReadsNestingUpToTheCap) {
    // Uses the parser's own constant, so the accepted depth follows the cap if it changes, whereas
    // the refusals above are written for 65 levels.
    const auto parsed = parse(nested(deepestNesting));
    ASSERT_TRUE(std::holds_alternative<Body>(parsed)) << failureOf(parsed);
    const Body* body = &std::get<Body>(parsed);
    int depth = 0;
    // Steps into the first statement of each body until one is empty and counts the steps: for
    // nested(2) the top body leads to the outer loop's, then to the inner loop's, which is empty,
    // so depth ends at 2. std::get throws if a level holds something other than a loop. The
    // pointer stays valid because parsed owns the whole tree.
    for (; !body->empty(); ++depth) body = &std::get<Loop>(body->front().form).body;
    EXPECT_EQ(depth, deepestNesting);
}

TEST(InDesignProgramParseTest, ReadsBindingLinesAndClausesAlone) {
    // The expected values stand in parentheses because the preprocessor would otherwise split the
    // macro's arguments at the commas inside the braces.
    EXPECT_EQ(parseLet("let x = next spread"), (Bind{"x", NextSpread{}}));
    // A line that isn't a binding gives an empty optional, not a failure. It is parse() that turns
    // such a line into a message.
    EXPECT_EQ(parseLet("x = next spread"), std::nullopt);
    EXPECT_EQ(parseLet("let x = find text where words = 0"), (Bind{"x", Find{{"text", "words = 0", std::nullopt}}}));
    EXPECT_EQ(objectClause("image where portrait in nxt"), (ObjectClause{"image", "portrait", "nxt"}));
    EXPECT_EQ(objectClause("image  where  portrait"), (ObjectClause{"image", "portrait", std::nullopt}));
    EXPECT_EQ(objectClause("image where"), std::nullopt);
    // Pages can be looped over but not searched for, while frames can be searched for but not
    // looped over, so the two lists of kinds must stay separate.
    EXPECT_EQ(objectClause("page where portrait"), std::nullopt);
}

}  // namespace
}  // namespace kestrune
