/*
 * Checks how Bench rates a request from its words, the application it is made in and three flags
 * on what is already known, and how it describes an application. The rating rests on the word
 * tests, which are checked again on their own, and the prepared requests are recognized after
 * normalizing case and white space. Most tests walk a table of cases and name the row in a trace,
 * so a failure points to its input. Several rows differ in a single flag or word, which shows
 * which rule wins when more than one fits.
 */
#include "core/learning/bench.h"

#include "core/learning/compatibility_lab.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kestrune {
namespace {

// Views instead of strings let the applications below be constexpr; they all point at literals, so
// they stay valid in the tables.
struct App {
    std::string_view name, bundleID;
};
constexpr App inDesign{"Adobe InDesign 2025", "com.adobe.InDesign"};
constexpr App keynote{"Keynote", "com.apple.iWork.Keynote"};
constexpr App finder{"Finder", "com.apple.finder"};
constexpr App safari{"Safari", "com.apple.Safari"};
constexpr App spotify{"Spotify", "com.spotify.client"};
constexpr App powerPoint{"Microsoft PowerPoint", "com.microsoft.Powerpoint"};

// The rows bear out this order: a vague request is P6 and a crossing one P5 whatever the flags
// say. A first visit to Safari or Spotify is P4, then promoted gives P0, familiar P1, compound
// wording P3, and the rest is P2. Moving a rule changes the rows in which two of them fit.
TEST(BenchTest, ClassifiesByWordsHostKindAndWhatTheEngineKnows) {
    struct Case {
        std::string prompt;
        App app;
        // The last flag changes the result only for Safari and Spotify here; in InDesign an empty
        // prompt is P2 with it or without it.
        bool familiar, promoted, encountered;
        std::string_view difficulty;
    };
    const auto& bench = Bench::tasks();
    // The prompts are given as a user would type them: "  clean UP!!" must be lower-cased and
    // stripped to "clean up" before it counts as vague. The word tests themselves do not
    // lower-case.
    const Case cases[] = {
        {"Clean this up.", inDesign, false, false, false, "P6"},
        {"  clean UP!!", inDesign, true, true, true, "P6"},                 // vagueness comes before every flag
        {"please clean this up", inDesign, false, false, false, "P2"},       // vague only as the whole request
        {"Make this presentation visually consistent.", powerPoint, false, false, false, "P6"},
        {"Open the keynote file in Preview", keynote, false, true, true, "P5"},
        {"Reset the password in the Finder window", finder, false, false, false, "P5"},  // "word" in "password"
        {"Export the keynote", keynote, false, false, false, "P2"},           // one application word
        {"Export the keynote", keynote, false, true, false, "P0"},
        {"Make it nicer", safari, false, false, false, "P4"},
        {"Make it nicer", safari, false, true, false, "P4"},                 // a first visit outweighs a promoted skill
        {"Make it nicer", safari, false, true, true, "P0"},
        {"Make it nicer", spotify, true, false, false, "P4"},
        {"Make it nicer", spotify, true, false, true, "P1"},
        {"Make it nicer", finder, false, false, false, "P2"},
        {"Prepare the printer proof", inDesign, false, false, false, "P3"},
        {"Prepare the printer proof", inDesign, true, false, false, "P1"},   // familiar comes before compound
        {"Prepare the printer proof", inDesign, true, true, false, "P0"},
        {bench[0].request, inDesign, false, false, false, "P2"},             // the bench's own label is "P3"
        {bench[8].request, keynote, true, true, true, "P5"},                 // folder, presentation and export
        {"", inDesign, false, false, false, "P2"},
        {"", inDesign, true, false, false, "P1"},
        {"", inDesign, false, true, false, "P0"},
        {"", inDesign, false, false, true, "P2"},
        {"", safari, true, true, false, "P4"},
        {"", safari, true, false, true, "P1"},
    };
    for (const auto& c : cases) {
        // Several rows share a prompt and an application, so the flags are needed in the trace to
        // tell them apart.
        SCOPED_TRACE(testing::Message() << "\"" << c.prompt << "\" in " << c.app.name << " " << c.familiar << c.promoted << c.encountered);
        EXPECT_EQ(Bench::classify(c.prompt, c.app.name, c.app.bundleID, c.familiar, c.promoted, c.encountered), c.difficulty);
    }
}

TEST(BenchTest, TheWordTestsCompareExactSubstrings) {
    struct Case {
        std::string text;
        bool ambiguous, crosses, compound;
    };
    // Trimming takes white space first and punctuation second, once each: "!! clean up" loses its
    // marks but keeps the space behind them, so it no longer equals the phrase. For crossing, two
    // different application words are enough, such as "keynote" and "preview", while "folder" and
    // "presentation" need "export" as a third.
    const Case cases[] = {
        {"something feels wrong here", true, false, false},
        {"\u3000clean up\u3002", true, false, false},            // ideographic space, then the ideographic full stop
        {"\"check this?\"\n", true, false, false},
        {"!! clean up", false, false, false},                    // the white space is trimmed before the punctuation only
        {"clean up the headers", false, false, false},
        {"CLEAN UP", false, false, false},                       // letter case counts: callers lower-case first
        {"open the keynote file in preview", false, true, false},
        {"keynote, then keynote again", false, false, false},    // one word counted once
        {"previewing the password", false, true, false},         // "preview" and "word" inside longer words
        {"Open Keynote in Preview", false, false, false},
        {"the folder into the presentation, then export", false, true, false},
        {"the folder into the presentation", false, false, false},
        {"reconcile the production catalog", false, false, true},
        {"Prepare", false, false, false},
        {"", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // All three tests run on every text, so a phrase meant for one of them is also shown not
        // to set off the others.
        EXPECT_EQ(Bench::ambiguous(c.text), c.ambiguous);
        EXPECT_EQ(Bench::crosses(c.text), c.crosses);
        EXPECT_EQ(Bench::compound(c.text), c.compound);
    }
}

TEST(BenchTest, TellsThePreparedRequestsFromTheUsersOwn) {
    struct Case {
        std::string request;
        bool authored;
    };
    // Both sides are compared in normalized form: "export   THIS pdf." and the prepared "Export
    // this PDF." both become "export this pdf.". A request that is empty or all white space
    // matches nothing and counts as the user's own.
    const Case cases[] = {
        {"export   THIS pdf.", true},
        {"\tExport this PDF.\u3000\n", true},
        {"Export this PDF", false},                              // punctuation stays
        {"Export this PDF.!", false},
        {"Rename these 1,800 files using artist, work title, year and dimensions.", true},  // the lab's Finder request
        {"", false},
        {" \n\u0085", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(Bench::authored(c.request), c.authored);
    }
    // Every request in both lists must be recognized, so one added to either is covered here
    // without a new row.
    for (const auto& task : Bench::tasks()) EXPECT_TRUE(Bench::authored(task.request)) << task.request;
    for (const auto& task : CompatibilityLab::tasks()) EXPECT_TRUE(Bench::authored(task.request)) << task.request;

    std::string labels;
    // Joining the labels pins their number and order in one comparison: 13 tasks of two characters
    // each. The order matters to the classification test too, which picks its prompts by position:
    // index 0 is labelled P3 and index 8 P5.
    for (const auto& task : Bench::tasks()) labels += task.difficulty;
    EXPECT_EQ(labels, "P3P6P3P3P3P2P2P4P5P0P6P6P6");
}

TEST(BenchTest, NormalizesCaseAndWhiteSpaceOnly) {
    // Each run of white space becomes one space, whether it is made of ideographic spaces or a
    // carriage return and line feed, and the ends are trimmed, here including a next-line
    // character.
    EXPECT_EQ(Bench::normalized("  Export\u3000\u3000THIS\r\npdf.\u0085"), "export this pdf.");
    // Lower-casing reaches beyond ASCII, so "É" becomes "é". The "ß" is not spelled out as "ss",
    // and the punctuation stays.
    EXPECT_EQ(Bench::normalized("ÉCOLE, «Straße»"), "école, «straße»");
    EXPECT_EQ(Bench::normalized(" \t\n"), "");
}

TEST(BenchTest, DescribesAnApplicationsGenome) {
    using Texts = std::vector<std::string>;
    // A list with nothing found holds this one text instead of being empty.
    const Texts none{"not observed"};
    struct Case {
        App app;
        bool dictionary, accessibility, hasDocument;
        ApplicationGenome genome;
    };
    // The flags add to the lists independently. A dictionary brings the document model and
    // scripting, accessibility brings its tree and its own channel, and a document brings the file
    // system and "file on disk" but no channel. The order within a list is fixed, because vectors
    // compare element by element. The bundle ID matches in any letter case, as the Chrome row
    // shows, and an empty name and ID give "unclassified" like any unknown application.
    const Case cases[] = {
        {{"Visual Studio Code", "com.microsoft.VSCode"}, false, false, false, {"Electron", none, none, "not observed", "not observed"}},
        {{"Google Chrome", "COM.GOOGLE.CHROME"}, false, false, false, {"web", none, none, "not observed", "not observed"}},
        {{"Brave Browser", "com.brave.Browser"}, false, false, false, {"web", none, none, "not observed", "not observed"}},
        {spotify, false, false, false, {"unclassified", none, none, "not observed", "not observed"}},  // its stack is "Minimal"
        {{"Blender", "org.blenderfoundation.blender"}, false, false, false, {"Qt", none, none, "not observed", "not observed"}},
        {{"Tool", "com.example.tool"}, false, false, false, {"unclassified", none, none, "not observed", "not observed"}},
        {{"", ""}, false, false, false, {"unclassified", none, none, "not observed", "not observed"}},
        {keynote, false, false, true, {"native", {"filesystem"}, none, "not observed", "file on disk"}},
        {keynote, false, true, false, {"native", {"accessibility tree"}, {"accessibility"}, "not observed", "not observed"}},
        {keynote, true, true, true,
         {"native", {"document model", "accessibility tree", "filesystem"}, {"scripting", "accessibility"}, "not observed", "file on disk"}},
        {inDesign, true, false, false, {"native", {"document model"}, {"scripting"}, "not observed", "not observed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.app.bundleID << " " << c.dictionary << c.accessibility << c.hasDocument);
        // The whole genome is compared at once, so a row also fixes the fields its flags should
        // leave at "not observed".
        EXPECT_EQ(Bench::genome(c.app.name, c.app.bundleID, c.dictionary, c.accessibility, c.hasDocument), c.genome);
    }
}

}  // namespace
}  // namespace kestrune
