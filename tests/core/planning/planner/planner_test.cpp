/*
 * Checks how a written request becomes a plan, first through the whole planner and then through
 * the small text helpers beside it. The family tests take rows from PlannerRequests and hand them
 * to expectPlans, which plans each request and compares the result with the row's expected value.
 * The later tests call the helpers directly: normalizing, the yes-or-no tests on normalized text,
 * and the extractors that pull quotes, numbers, folders, glyphs, styles and fonts out of a
 * request. The extractors answer std::nullopt when they find nothing usable, so an empty string is
 * not their sign for "none".
 */
#include "core/planning/planner/planner.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/planner_requests.h"
#include "fakes/scoped_variable.h"

namespace kestrune {
namespace {

// Turns a result into one line so that a failed comparison prints readable text. A failure gives
// its message, and a single intent gives its tool, thinking line and arguments, as in "intent:
// finder.rename (…) key=value". A result holding neither becomes a fixed text without details, so
// equal descriptions don't prove equal results.
std::string describe(const PlanResult& result) {
    if (const auto* failure = std::get_if<PlanResult::Failure>(&result.value)) return "failure: " + failure->message;
    if (const auto* intent = std::get_if<Intent>(&result.value)) {
        std::string text = "intent: " + intent->tool + " (" + intent->thinking + ")";
        for (const auto& [key, value] : intent->arguments) text += " " + key + "=" + value;
        return text;
    }
    return "several intents";
}

void expectPlans(const std::vector<PlannerRequests::Row>& rows) {
    for (const auto& row : rows) {
        // The rows share one loop, so the trace has to say which host, application and request a
        // failure belongs to.
        SCOPED_TRACE(std::string(rawValue(row.host)) + " / " + row.appName + ": " + row.request);
        const auto planned = Planner::plan(row.request, row.host, row.appName);
        // The descriptions are compared first for their readable output. The comparison of the
        // whole values after it is the strict one, and it alone tells two different lists of
        // intents apart.
        EXPECT_EQ(describe(planned), describe(row.expected));
        EXPECT_EQ(planned, row.expected);
    }
}

TEST(PlannerTest, EntryRefusesEmptyAndVagueRequestsAndPicksTheApplication) {
    expectPlans(PlannerRequests::entry());
}

TEST(PlannerTest, GlyphsFamily) {
    expectPlans(PlannerRequests::glyphs());
}

TEST(PlannerTest, InDesignFamily) {
    expectPlans(PlannerRequests::indesign());
}

TEST(PlannerTest, FinderFamily) {
    expectPlans(PlannerRequests::finder());
}

TEST(PlannerTest, KeynoteFamily) {
    expectPlans(PlannerRequests::keynote());
}

TEST(PlannerTest, PlacedImagesComeFromTheHomeFolderWhenTheFolderStartsWithATilde) {
    // HOME must be set before plan runs, because the expected folder is built from it:
    // ~/Pictures/Shoot becomes /Users/ada/Pictures/Shoot. With a fixed value the test doesn't
    // depend on the account that runs it. The full stop that ends the sentence is not part of the
    // folder.
    ScopedVariable home("HOME", "/Users/ada");
    const auto planned = Planner::plan("Place the images from ~/Pictures/Shoot.", HostKind::indesign, "Adobe InDesign 2025");
    EXPECT_EQ(planned, PlannerRequests::answer("indesign.placeImages", {{"folder", "/Users/ada/Pictures/Shoot"}},
                                               "Reading the folder…"));
    // Only a leading tilde of the user's own home folder is expanded.
    EXPECT_EQ(Planner::plan("Place the images from \"~bob/Shoot\"", HostKind::indesign, "InDesign"),
              PlannerRequests::answer("indesign.placeImages", {{"folder", "~bob/Shoot"}}, "Reading the folder…"));
}

TEST(PlannerTest, NormalizesCaseDashesArrowsApostrophesAndWhiteSpace) {
    struct Case { std::string in, out; };
    const Case cases[] = {
        {"CLEAN   UP", "clean up"},
        {"\u22121 \u2013 2 \u2014 3", "-1 - 2 - 3"},
        {"a\u2192b", "a to b"},
        {"a \u2192 b", "a to b"},
        {"PERSON\u2019S", "person's"},
        {" \t a\n\n\u00A0b ", " a b "},  // runs of any white space become one space; the ends stay
        {"\u00C9T\u00C9", "\u00E9t\u00E9"},
    };
    for (const auto& c : cases) EXPECT_EQ(Planner::normalize(c.in), c.out) << c.in;
}

TEST(PlannerTest, ThinkingLinesFollowTheTool) {
    auto glyphsContext = HostContext::make("com.glyphsapp.Glyphs3", "Glyphs 3", HostKind::glyphs);
    // This copy has to be taken before the count is set below. It then stands for a Glyphs context
    // without a count, whose line names the application instead of a number.
    const auto noCount = glyphsContext;
    glyphsContext.glyphCount = 1234;
    const auto safari = HostContext::make("com.apple.Safari", "Safari", HostKind::browser);
    struct Case { std::string tool; HostContext context; std::string line; };
    // Most rows use the Safari context on purpose: "indesign.captions" still speaks of the
    // document there, so the tool decides the line. Only a tool without a line of its own falls
    // back to the context, as "keynote.moveFooter" does with "Inspecting Safari…". A glyph count
    // is shown with a thousands separator, 1234 as 1,234.
    const Case cases[] = {
        {"glyphs.baseline", glyphsContext, "Inspecting 1,234 glyphs…"},
        {"glyphs.rename", noCount, "Inspecting Glyphs…"},
        {"indesign.styleShare", safari, "Measuring the text…"},
        {"writing.styleShare", safari, "Measuring the text…"},
        {"writing.styleNames", safari, "Finding the names…"},
        {"writing.edit", safari, "Applying the change…"},
        {"photoshop.edit", safari, "Writing the edit…"},
        {"perform", safari, "Writing the edit…"},
        {"indesign.fill", safari, "Deciding what to write…"},
        {"writing.write", safari, "Deciding what to write…"},
        {"indesign.captions", safari, "Inspecting the document…"},
        {"finder.resize", safari, "Inspecting the selection…"},
        {"writing.compose", safari, "Reading the type in this document…"},
        {"keynote.moveFooter", safari, "Inspecting Safari…"},
    };
    for (const auto& c : cases) EXPECT_EQ(Planner::thinkingLine(c.tool, c.context), c.line) << c.tool;
}

// These helpers get text that is already in lower case, as normalize would leave it.
TEST(PlannerTest, TestsOnTheNormalizedText) {
    EXPECT_TRUE(Planner::isMutation("please set the width"));
    EXPECT_FALSE(Planner::isMutation("the settings"));  // "set" needs its trailing space
    EXPECT_TRUE(Planner::isMutation("update"));
    EXPECT_TRUE(Planner::placingImages("place the images"));
    // The picture word may stand apart from the verb, and "picture" serves as well as "images".
    // Both a verb and a picture word are needed, as the two refusals below show.
    EXPECT_TRUE(Planner::placingImages("import, then picture it"));
    EXPECT_FALSE(Planner::placingImages("replace the images"));  // no whole word place or import
    EXPECT_FALSE(Planner::placingImages("place the text"));
    EXPECT_TRUE(Planner::isVague("tidy"));
    EXPECT_FALSE(Planner::isVague("clean up the script"));  // "script" holds "pt"
    EXPECT_EQ(Planner::targetApp("my dates"), HostKind::indesign);
    // Text without a hint gives no application at all, not a default one, so a caller has to
    // handle the empty answer.
    EXPECT_EQ(Planner::targetApp("hello"), std::nullopt);
}

TEST(PlannerTest, QuotedPhrasesAndPairs) {
    using Pair = std::pair<std::string, std::string>;
    // Both functions read the same request because they treat blank quotes differently. The phrase
    // looks no further than the first quotes, while the pair passes over blank ones and takes the
    // first two with text. Straight, curly and single quotes may be mixed, and a third phrase is
    // ignored.
    struct Case { std::string request; std::optional<std::string> phrase; std::optional<Pair> pair; };
    const Case cases[] = {
        {"make \u201C Los Angeles \u201D bold", "Los Angeles", std::nullopt},
        {"make \"Draft\" and 'Final' and \u201CLast\u201D", "Draft", Pair{"Draft", "Final"}},
        {"rename \u201CCaption\u201D to \"Credit\"", "Caption", Pair{"Caption", "Credit"}},
        {"\"   \" then \"a\" then \"b\"", std::nullopt, Pair{"a", "b"}},  // a blank first phrase is none, and no pair member
        {"\"a\" and \"\"", "a", std::nullopt},
        {"no quotes at all", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(Planner::quotedPhrase(c.request), c.phrase);
        EXPECT_EQ(Planner::quotedPair(c.request), c.pair);
    }
}

TEST(PlannerTest, OtherNumberSkipsTheExcludedOne) {
    // The excluded number is given as text and skipped wherever it occurs, so "12 or 12" leaves
    // nothing. Without an exclusion the first number wins.
    EXPECT_EQ(Planner::otherNumber("12 and 8", "12"), "8");
    EXPECT_EQ(Planner::otherNumber("12 or 12", "12"), std::nullopt);
    // The sign and the decimals belong to the number, which comes back as written.
    EXPECT_EQ(Planner::otherNumber("from -1.5 to 2", "2"), "-1.5");
    EXPECT_EQ(Planner::otherNumber("x 3 y 4", std::nullopt), "3");
    EXPECT_EQ(Planner::otherNumber("no numbers", std::nullopt), std::nullopt);
}

TEST(PlannerTest, FolderExtractors) {
    struct Case { std::string request; std::optional<std::string> folder; };
    // Quotes let a path hold spaces, as in "/Volumes/Card A/DCIM", and punctuation after the path
    // is dropped. The tilde stays as written here; its expansion shows only in the finished plan,
    // tested above.
    const Case places[] = {
        {"Place the images from ~/Pictures/Shoot.", "~/Pictures/Shoot"},
        {"place images in \u201C/Volumes/Card A/DCIM\u201D,", "/Volumes/Card A/DCIM"},
        {"FROM \"~\" please", "~"},
        {"place from \"Shoot\" in /Users/ada/Shoot,", "/Users/ada/Shoot"},  // the quoted text names no path
        {"place from \"Shoot\"", std::nullopt},
        {"place from '~/x'", std::nullopt},
    };
    for (const auto& c : places) EXPECT_EQ(Planner::placeFolder(c.request), c.folder) << c.request;
    // A name without quotes ends at the comma and loses the space before it, so "Tax 2024 ,
    // thanks" gives "Tax 2024".
    const Case names[] = {
        {"a folder called \u201CInvoices\u201D", "Invoices"},
        {"a folder Called \" Drafts \"", " Drafts "},  // a quoted name is kept as written
        {"a folder called Tax 2024 , thanks", "Tax 2024"},
        {"a folder called", std::nullopt},
    };
    for (const auto& c : names) EXPECT_EQ(Planner::folderName(c.request), c.folder) << c.request;
}

TEST(PlannerTest, GlyphExtractors) {
    EXPECT_EQ(Planner::referenceGlyph("fix sidebearings to match n"), "n");
    // Dots are stripped from both ends but kept inside, because glyph names use them for suffixes.
    // A word made of dots alone therefore names no glyph, as the next check shows.
    EXPECT_EQ(Planner::referenceGlyph("Match .a.ss01.."), "a.ss01");
    EXPECT_EQ(Planner::referenceGlyph("to match ..."), std::nullopt);
    EXPECT_EQ(Planner::referenceGlyph("the matches of n"), std::nullopt);
    EXPECT_EQ(Planner::renamePattern("rename to \"{name}.ss01 \""), "{name}.ss01");
    EXPECT_EQ(Planner::renamePattern("rename to {name}.alt, please"), "{name}.alt,");
    // Without the {name} placeholder the text is no pattern.
    EXPECT_EQ(Planner::renamePattern("rename to name.alt"), std::nullopt);
}

TEST(PlannerTest, StyleApplications) {
    using Style = Planner::StyleApplication;
    // Style holds the text to style, the style's name and its kind, in that order, although a
    // request usually names the style first.
    struct Case { std::string request; std::optional<Style> style; };
    const Case cases[] = {
        {"Apply the Emphasis character style to every occurrence of Kestrune", Style{"Kestrune", "Emphasis", "character"}},
        {"apply Body Copy paragraph style to instances of 'Summer 2024'", Style{"Summer 2024", "Body Copy", "paragraph"}},
        {"apply \u201CPull Quote\u201D paragraph style to \u201CSummer\u201D", Style{"Summer", "Pull Quote", "paragraph"}},
        {"For \"Kestrune\", apply the 'Brand' character style", Style{"Kestrune", "Brand", "character"}},
        // Both style words: the paragraph style wins the kind.
        {"apply Lead paragraph style, not a character style, to \"Intro\"", Style{"Intro", "Lead", "paragraph"}},
        {"apply the Emphasis character style", std::nullopt},  // nothing to style
        {"use the Emphasis character style on \"x\"", std::nullopt},  // no "apply"
        {"apply the Emphasis style to \"x\"", std::nullopt},  // no kind
    };
    // The request is passed twice, as written and normalized. The answer keeps the capitals of the
    // written form, such as "Kestrune", which normalizing would lose.
    for (const auto& c : cases) EXPECT_EQ(Planner::styleApplication(c.request, Planner::normalize(c.request)), c.style) << c.request;
}

TEST(PlannerTest, FontExtractors) {
    using Pair = std::pair<std::string, std::string>;
    struct Case { std::string text, font; };
    const Case fonts[] = {
        {"  \"Arial\".  ", "Arial"},
        {"Arial everywhere", "Arial"},
        {"Georgia In This Document", "Georgia"},
        {"Inter in the document  ", "Inter"},
        {"Times everywhere in this document", "Times everywhere"},  // only the first ending that matches
        {"everywhere", "everywhere"},
        {"'Avenir Next'.", "Avenir Next"},
    };
    // Cleaning takes off outer spaces, quotes and full stops as well as one closing phrase about
    // where to replace.
    for (const auto& c : fonts) EXPECT_EQ(Planner::cleanFont(c.text), c.font) << c.text;
    EXPECT_EQ(Planner::replacePair("Change all Arial with Inter in the document"), Pair("Arial", "Inter"));
    // The full stop cleans away to nothing, and a pair needs a font on both sides.
    EXPECT_EQ(Planner::replacePair("replace . with Inter"), std::nullopt);
    EXPECT_EQ(Planner::replacePair("replace Arial"), std::nullopt);
    // A pronoun names no font, in any case of letters, and nothing earlier in this request says
    // what it stands for.
    EXPECT_EQ(Planner::fontReplacement("Replace THEM with Inter"), std::nullopt);
    EXPECT_EQ(Planner::fontReplacement("swap helvetica with Inter"), Pair("Helvetica", "Inter"));
    // Here the pronoun has something to refer to: "that" is resolved to the font named before it,
    // "Arial Black".
    EXPECT_EQ(Planner::fontReplacement("the headings of Arial Black and replace that with \"Inter\""), Pair("Arial Black", "Inter"));
    // A replacement that cleans away to nothing names no font.
    EXPECT_EQ(Planner::fontReplacement("swap helvetica with ..."), std::nullopt);
}

TEST(PlannerTest, PatternsThatDoNotCompileFindNothing) {
    // The opening parenthesis is never closed, so the expression is invalid. Construction still
    // succeeds, and both searches then answer as if nothing matched.
    const Planner::Pattern broken("(unclosed");
    EXPECT_TRUE(broken.allMatches("unclosed").empty());
    EXPECT_EQ(broken.firstMatch("unclosed"), std::nullopt);
    // The first group's text, skipping matches in which it took no part; else the whole match.
    const Planner::Pattern grouped("(a)|b");
    // Each "b" matches through the other branch, where the group takes no part, so only the two
    // "a" matches are listed.
    EXPECT_EQ(grouped.allMatches("b a b a"), (std::vector<std::string>{"a", "a"}));
    EXPECT_EQ(grouped.firstMatch("b a"), "a");
    // The parentheses here delimit the raw string and are not a group, so whole matches are
    // returned.
    EXPECT_EQ(Planner::Pattern(R"(\d+)").allMatches("1 22 333"), (std::vector<std::string>{"1", "22", "333"}));
}

}  // namespace
}  // namespace kestrune
