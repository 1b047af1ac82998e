/*
 * Pins down how a request to restyle certain phrases or names becomes a plan for the front
 * document. The first tests take the steps one at a time: reading style words and phrase lines,
 * finding occurrences, thinning a list of names, and cutting a stretch at font run boundaries. The
 * fixture tests then send arguments through editPreview and namesPreview against scripted replies.
 * A successful preview uses two replies in a fixed order, first the document's text and then its
 * runs, so each test has to queue them that way. Finders count positions from 0, while the slices
 * in a payload count from 1.
 */
#include "core/adapters/writing/writing_phrases.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/adapters/writing/writing_scripts.h"
#include "core/adapters/writing/writing_style.h"
#include "core/adapters/writing/writing_test_support.h"
#include "core/model/json_box.h"

namespace kestrune {

namespace WritingAdapter {
// GoogleTest finds PrintTo through the namespace of its argument, so both printers have to sit in
// WritingAdapter, not in the anonymous namespace. An edit without an occurrence number prints as
// "every", because it applies to each match.
inline void PrintTo(const PhraseEdit& edit, std::ostream* out) {
    *out << "{" << edit.style << ", " << (edit.occurrence ? std::to_string(*edit.occurrence) : "every") << ", "
         << testing::PrintToString(edit.phrase) << "}";
}
// Prints start and length, so {8, 5} shows as {8+5}. The run boundary test also uses this text to
// label its cases.
inline void PrintTo(const Stretch& stretch, std::ostream* out) {
    *out << "{" << stretch.location << "+" << stretch.length << "}";
}
}  // namespace WritingAdapter

namespace {

using namespace WritingAdapter;

// The whole field has to be a style word once trimmed and lowercased: " Bold\n" counts, "bold
// face" doesn't. That keeps a phrase which merely starts with a style word from being taken as a
// style.
TEST(WritingPhrasesTest, ReadsStyleWords) {
    struct Case { std::string_view word; std::optional<std::string> style; };
    const Case cases[] = {
        {"italic", "Italic"}, {" Bold\n", "Bold"}, {"REGULAR", "Regular"}, {"roman", "Regular"},
        {"underline", std::nullopt}, {"", std::nullopt}, {"bold face", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(namedStyle(c.word), c.style);
    }
}

// Each line is one edit with tab-separated fields: an optional style word, an optional occurrence
// number, then the phrase. The order matters, since a word or number is read as a style or an
// occurrence only when something is left after it to be the phrase.
TEST(WritingPhrasesTest, ReadsThePhrasesOfAnEditRequest) {
    struct Case { std::string style, phrases; std::vector<PhraseEdit> edits; };
    // Trace of the third case: the argument makes Bold the default, "2\tthe end" gives occurrence
    // 2, and "3" stands alone on its line, so it is the phrase and applies to every occurrence.
    // Fields left over after the style and number are joined again with a tab, as in
    // "0\tzero\tfields".
    const Case cases[] = {
        {"", "bold\t2\tthe end", {{"Bold", 2, "the end"}}},                     // a style word first, then which occurrence
        {"", "bold\t2024", {{"Bold", std::nullopt, "2024"}}},                   // a number that is the last field is the phrase
        {"bold", "2\tthe end\n3", {{"Bold", 2, "the end"}, {"Bold", std::nullopt, "3"}}},  // the default style from the argument
        {"underline", "the end", {{"Italic", std::nullopt, "the end"}}},        // no style word: Italic
        {" Roman ", "  Italic \t the  end \t", {{"Italic", std::nullopt, "the  end"}}},  // fields trimmed, inner spaces kept
        {"", "roman\t0\tzero\t\tfields", {{"Regular", std::nullopt, "0\tzero\tfields"}}},  // 0 is no occurrence; empty fields go
        {"", "2\tbold\tx", {{"Italic", 2, "bold\tx"}}},                         // a style word only counts first
        {"", "\n  \n\t\nbold\n\nfirst\n", {{"Italic", std::nullopt, "first"}}},   // blank lines and a lone style word give nothing
        {"", "one\r\ntwo\rthree", {{"Italic", std::nullopt, "one"}, {"Italic", std::nullopt, "two"}, {"Italic", std::nullopt, "three"}}},
        {"", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.phrases));
        EXPECT_EQ(phraseEdits(c.style, c.phrases), c.edits);
    }
}

// A search resumes after the end of the last match: "aaaaa" gives matches at 0 and 2, and the
// fifth letter is too short for another. An empty phrase matches nothing rather than everywhere.
TEST(WritingPhrasesTest, FindsOccurrencesInCharacters) {
    struct Case { std::string text, phrase; std::vector<Stretch> found; };
    // In the emoji case the thumb with its skin tone is one character and the family of three
    // joined by zero-width joiners is another, which puts the two words at 2 and 9. Counting bytes
    // or code points would shift the slices that are later sent to the application.
    const Case cases[] = {
        {"the end of the end of the end", "the end", {{0, 7}, {11, 7}, {22, 7}}},
        {"aaaaa", "aa", {{0, 2}, {2, 2}}},                         // no overlaps
        {"The End", "the end", {}},                                // case-sensitive
        {"👍🏽 café 👩‍👩‍👧 café", "café", {{2, 4}, {9, 4}}},          // positions count characters, not bytes
        {"", "x", {}},
        {"text", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " / " + c.phrase);
        EXPECT_EQ(phraseOccurrences(c.text, c.phrase), c.found);
    }
}

TEST(WritingPhrasesTest, PicksEveryOtherName) {
    // Each match holds the name, its start counted from 0 and its length.
    const std::vector<NameFinder::NameMatch> five = {
        {"Anna Smith", 0, 10}, {"Bob Jones", 15, 9}, {"Carl Berg", 30, 9}, {"Dana White", 41, 10}, {"Eve Stone", 56, 9}};
    struct Case { std::string_view which; std::vector<NameFinder::NameMatch> chosen; };
    // Picking starts with the second name, so five names give indexes 1 and 3. The wording is
    // compared without case or spaces, and a wording that doesn't ask for alternation keeps the
    // whole list.
    const Case cases[] = {
        {"every other", {five[1], five[3]}},
        {"Every Second One", {five[1], five[3]}},
        {"alternate", {five[1], five[3]}},
        {"every oth er", {five[1], five[3]}},  // spaces are removed first
        {"all", five},
        {"", five},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.which);
        EXPECT_EQ(everyOther(five, c.which), c.chosen);
    }
    // A single name leaves nothing to pick. namesPreview has a failure sentence of its own for
    // this result.
    EXPECT_TRUE(everyOther({five[0]}, "every other").empty());
}

// Stretches start at 0 and slices at 1, so this step also shifts the base. {8, 5} covers
// characters 9 to 13: the first run ends at 10 and takes two of them, and the second takes the
// other three from 11 on.
TEST(WritingPhrasesTest, CutsAStretchAtTheRunBoundaries) {
    FakeFontStyler fonts;
    fonts.face("Georgia", FontStyle::bold, "Georgia-Bold");
    fonts.face("Times", FontStyle::bold, "Times-Bold");
    // A run is a font, a size and a length. It has no start of its own, so its position follows
    // from the lengths before it: these two cover 1 to 10 and 11 to 30.
    const std::vector<StyleRun> runs = {{"Georgia", 24, 10}, {"Times", 12, 20}};
    struct Case { Stretch stretch; std::vector<WritingStyleSlice> slices; };
    const Case cases[] = {
        {{8, 5}, {{9, 2, "Georgia", 24, "Georgia-Bold"}, {11, 3, "Times", 12, "Times-Bold"}}},  // across two runs
        {{0, 10}, {{1, 10, "Georgia", 24, "Georgia-Bold"}}},
        {{29, 1}, {{30, 1, "Times", 12, "Times-Bold"}}},
        {{30, 3}, {}},                                                                             // past the runs
        {{3, 0}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.stretch));
        EXPECT_EQ(stretchSlices(c.stretch, runs, "Bold", fonts), c.slices);
    }
}

// "Tea Time" set in Georgia 24 over a line of Times 12: 9 characters, then 35.
const std::string teaText = "Tea Time\nWe drink tea at the end of the day.";
// The shape of a measure reply: a status line, the total count, then one line per run with font,
// size and length. The heading's 9 characters include the line break, and 9 + 35 gives the total
// of 44.
const std::string teaRuns = "OK\n44\nGeorgia" + sep("24") + sep("9") + "\nTimes" + sep("12") + sep("35");

// Both fonts have bold and italic faces here, so the face name in a slice shows which run the
// slice was cut from.
class PhrasePreviewTest : public WritingTest {
protected:
    void SetUp() override {
        fonts.face("Georgia", FontStyle::bold, "Georgia-Bold");
        fonts.face("Georgia", FontStyle::italic, "Georgia-Italic");
        fonts.face("Times", FontStyle::bold, "Times-Bold");
        fonts.face("Times", FontStyle::italic, "Times-Italic");
        fonts.face("Times", FontStyle::regular, "Times-Roman");
    }
    // The reply to the first script: the font and size of the first character, then the text. That
    // type is what the slices fall back on where the runs are unknown.
    void document(const std::string& text, std::string font = "Georgia", std::string size = "24") {
        reply("OK" + sep(font) + sep(size) + sep(text));
    }
    // An empty style stands for an argument that names none, so phrases without a style word of
    // their own come out Italic.
    Turn edit(std::string phrases, std::string style = "") {
        return editPreview({{"phrases", std::move(phrases)}, {"style", std::move(style)}}, contextOf(textEdit), hosts);
    }
    Turn names(std::map<std::string, std::string> arguments) { return namesPreview(arguments, contextOf(textEdit), hosts); }
};

// Each phrase keeps its own run's font and size: a body phrase made italic stays Times 12 instead
// of taking the heading's type from the first character.
TEST_F(PhrasePreviewTest, RestylesPhrasesInTheirOwnType) {
    start(textEdit);
    document(teaText);
    reply(teaRuns);
    // Six lines give two matches. "the end" occurs once, so asking for its second occurrence
    // counts as not found and is listed beside the absent phrases. The list stops after three,
    // which drops "missing four".
    const auto plan = planOf(edit("bold\tTea Time\nthe end\nmissing one\n2\tthe end\nmissing three\nmissing four"));
    EXPECT_EQ(plan.title, "Bold 2 passages.");
    EXPECT_EQ(plan.detail, "Tea Time\nthe end\nCouldn't find missing one, the end, missing three");
    EXPECT_EQ(plan.preview, "Tea Time\nthe end");
    EXPECT_EQ(plan.risk, Risk::document);
    EXPECT_EQ(plan.adapter, "writing");
    EXPECT_EQ(plan.action, "styleShare");
    // The count is in characters, not passages: 8 for the heading plus 7 for the body phrase.
    EXPECT_EQ(plan.expectedCount, 15);
    // The body phrase begins 16 characters into its line, after the 9 of the heading, so it lies
    // at 25 from 0 and at 26 in the slice. The payload's style is Bold although this slice is
    // italic, because each slice carries its own next font.
    EXPECT_EQ(JSONBox::decode<WritingStylePayload>(plan.payload),
              (WritingStylePayload{"com.apple.TextEdit", "Bold", 44,
                                   {{1, 8, "Georgia", 24, "Georgia-Bold"}, {26, 7, "Times", 12, "Times-Italic"}}}));
    expectScripts({{plainScript(textEdit), 30}, {styleMeasureScript(textEdit), 30}});
}

TEST_F(PhrasePreviewTest, CountsPassagesAndSlicesApart) {
    start(textEdit);
    // "the day" crosses from the Times run into a Georgia one; the title still counts one passage.
    document(teaText);
    // The runs now cover 1 to 9, 10 to 40 and 41 to 44. "the day" covers 37 to 43, so four
    // characters fall in the second run and three in the last.
    reply("OK\n44\nGeorgia" + sep("24") + sep("9") + "\nTimes" + sep("12") + sep("31") + "\nGeorgia" + sep("12") + sep("4"));
    const auto plan = planOf(edit("the day", "bold"));
    EXPECT_EQ(plan.title, "Bold 1 passage.");
    EXPECT_EQ(plan.expectedCount, 7);
    EXPECT_EQ(JSONBox::decode<WritingStylePayload>(plan.payload).slices,
              (std::vector<WritingStyleSlice>{{37, 4, "Times", 12, "Times-Bold"}, {41, 3, "Georgia", 12, "Georgia-Bold"}}));

    // Every occurrence without a number; the first eight phrases found are shown.
    document("a b c d e f g h i a");
    reply("OK\n19\nTimes" + sep("12") + sep("19"));
    // Nine phrases give ten passages because "a" matches twice. The detail names it once and stops
    // at the eighth phrase, yet "i" is still restyled and counted.
    const auto many = planOf(edit("a\nb\nc\nd\ne\nf\ng\nh\ni", "roman"));
    EXPECT_EQ(many.title, "Regular 10 passages.");
    EXPECT_EQ(many.detail, "a\nb\nc\nd\ne\nf\ng\nh");
    EXPECT_EQ(many.expectedCount, 10);
}

// The measurement is optional for phrases: whatever goes wrong with it, the plan is still made
// from the type in the first reply. stylePreview differs, since it fails without a count.
TEST_F(PhrasePreviewTest, KeepsTheFirstCharactersTypeWhenTheRunsCannotBeRead) {
    start(textEdit);
    const std::vector<WritingStyleSlice> firstCharacter = {{1, 8, "Georgia", 24, "Georgia-Bold"}, {26, 7, "Georgia", 24, "Georgia-Italic"}};
    struct Case { std::string name; std::optional<std::string> measure; std::vector<WritingStyleSlice> slices; };
    // In the last case the runs cover 9 + 20 = 29 characters while "the end" covers 26 to 32. The
    // first four take the second run's type, and 30 to 32 fall back on the first character's.
    const Case cases[] = {
        {"the script fails", std::nullopt, firstCharacter},
        {"an error reply", "ERR\nThere's no text to change.", firstCharacter},
        {"no count", "OK", firstCharacter},
        {"a count but no runs", "OK\n44", firstCharacter},
        // Runs that stop short leave the rest of the text in the first character's type.
        {"runs that stop short", "OK\n44\nGeorgia" + sep("24") + sep("9") + "\nTimes" + sep("12") + sep("20"),
         {{1, 8, "Georgia", 24, "Georgia-Bold"}, {26, 4, "Times", 12, "Times-Italic"}, {30, 3, "Georgia", 24, "Georgia-Italic"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        document(teaText);
        if (c.measure) reply(*c.measure);
        else failScript("TextEdit got an error: Can't get attribute runs.");
        const auto plan = planOf(edit("bold\tTea Time\nthe end"));
        EXPECT_EQ(JSONBox::decode<WritingStylePayload>(plan.payload).slices, c.slices);
        EXPECT_EQ(plan.expectedCount, 15);
    }
}

TEST_F(PhrasePreviewTest, FailsWithoutADocumentOrAnyPhraseInIt) {
    EXPECT_EQ(failureSentence(editPreview({{"phrases", "x"}}, contextOf("com.example.Notes", "Notes"), hosts)),
              "Open the document in Pages or TextEdit, then ask again.");
    // install without start stands for an application that is present but not running. The preview
    // neither launches it nor sends it a script.
    install(textEdit);
    EXPECT_EQ(failureSentence(edit("x")), "TextEdit didn't return the document.");  // not running: no script
    EXPECT_TRUE(fakes.scripts.calls().empty());

    start(textEdit);
    struct Case { std::optional<std::string> document; std::string phrases; std::string failure; };
    // The third case holds only blank lines and a lone style word, so no edit is left. The fourth
    // has three edits that all miss: wrong case, an occurrence beyond the last, and an absent
    // word. The two sentences keep an empty request apart from an unmatched one.
    const Case cases[] = {
        {"ERR\nThere's no text in the document.", "x", "TextEdit didn't return the document."},
        {std::nullopt, "x", "TextEdit didn't return the document."},
        {"OK" + sep("Georgia") + sep("12") + sep(teaText), "\n \t\nbold\n", "The model didn't choose any text to change."},
        {"OK" + sep("Georgia") + sep("12") + sep(teaText), "tea time\n2\tTea Time\nabsent", "Those words aren't in the document."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        if (c.document) reply(*c.document);
        else failScript("TextEdit got an error.");
        EXPECT_EQ(failureSentence(edit(c.phrases)), c.failure);
    }
    // Only the document was read: with nothing found, the runs are never measured.
    EXPECT_EQ(fakes.scripts.calls().size(), std::size(cases));
}

const std::string fiveNames = "Anna Smith met Bob Jones, then Carl Berg, Dana White and Eve Stone.";

TEST_F(PhrasePreviewTest, RestylesTheChosenNames) {
    start(textEdit);
    struct Case { std::map<std::string, std::string> arguments; std::string title; std::string shown; std::vector<WritingStyleSlice> slices; };
    const Case cases[] = {
        {{}, "Italic 5 names.", "Anna Smith\nBob Jones\nCarl Berg\nDana White\nEve Stone",
         {{1, 10, "Times", 12, "Times-Italic"}, {16, 9, "Times", 12, "Times-Italic"}, {32, 9, "Times", 12, "Times-Italic"},
          {43, 10, "Times", 12, "Times-Italic"}, {58, 9, "Times", 12, "Times-Italic"}}},
        // Underline has no face of its own: the names turn italic while the title and payload say Underline.
        {{{"style", "underline"}, {"which", "every other"}}, "Underline 2 names.", "Bob Jones\nDana White",
         {{16, 9, "Times", 12, "Times-Italic"}, {43, 10, "Times", 12, "Times-Italic"}}},
        {{{"style", " bold "}, {"which", "all"}}, "Bold 5 names.", "Anna Smith\nBob Jones\nCarl Berg\nDana White\nEve Stone",
         {{1, 10, "Times", 12, "Times-Bold"}, {16, 9, "Times", 12, "Times-Bold"}, {32, 9, "Times", 12, "Times-Bold"},
          {43, 10, "Times", 12, "Times-Bold"}, {58, 9, "Times", 12, "Times-Bold"}}},
        {{{"style", "REGULAR"}, {"which", "alternate"}}, "Regular 2 names.", "Bob Jones\nDana White",
         {{16, 9, "Times", 12, "Times-Roman"}, {43, 10, "Times", 12, "Times-Roman"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        document(fiveNames);
        reply("OK\n67\nTimes" + sep("12") + sep("67"));
        const auto plan = planOf(names(c.arguments));
        EXPECT_EQ(plan.title, c.title);
        EXPECT_EQ(plan.detail, c.shown);
        EXPECT_EQ(plan.preview, c.shown);
        EXPECT_EQ(plan.action, "styleShare");
        const auto payload = JSONBox::decode<WritingStylePayload>(plan.payload);
        // The style is the first word of the title, so the expected payload takes it from there.
        EXPECT_EQ(payload, (WritingStylePayload{"com.apple.TextEdit", c.title.substr(0, c.title.find(' ')), 67, c.slices}));
        // The expected count is the sum of the name lengths, without the text between them: 47 for
        // all five names and 19 for the two alternate ones.
        std::int64_t spans = 0;
        for (const auto& slice : c.slices) spans += slice.span;
        EXPECT_EQ(plan.expectedCount, spans);
    }
    // The calls of all four cases pile up in one list. The first two belong to the first case and
    // show the text being read before the runs are measured.
    const auto calls = fakes.scripts.calls();
    EXPECT_EQ(calls.at(0).script, sent(plainScript(textEdit), 30));
    EXPECT_EQ(calls.at(1).script, sent(styleMeasureScript(textEdit), 30));
}

// Finding no names and picking none from a list that is too short give different sentences. An ERR
// reply is reported in the preview's own words, not the script's.
TEST_F(PhrasePreviewTest, FailsWithoutEnoughNames) {
    start(textEdit);
    document("no names here at all.");
    EXPECT_EQ(failureSentence(names({})), "Kestrune didn't find any names in this document.");
    document("here is Anna Smith.");
    EXPECT_EQ(failureSentence(names({{"which", "every second"}})), "There aren't enough names to take every second one.");
    reply("ERR\nOpen a document first.");
    EXPECT_EQ(failureSentence(names({})), "TextEdit didn't return the document.");
    EXPECT_EQ(failureSentence(namesPreview({}, contextOf("com.example.Notes", "Notes"), hosts)),
              "Open the document in Pages or TextEdit, then ask again.");
}

}  // namespace
}  // namespace kestrune
