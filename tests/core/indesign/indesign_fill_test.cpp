/*
 * Checks how generated text is laid out on InDesign pages, from grouping its paragraphs to
 * proposing, applying and undoing the fill. The plain tests compare helper results and script
 * text; the fixture tests queue replies for a scripted InDesign, run preview, apply or undo, and
 * then compare the turn and the scripts sent. Applying runs a prepare script, a page script and,
 * when names are wanted, an italicize script, so replies must be queued in that order. The rows in
 * the last two replies become the undo record, which undo sorts back into frames and styled ranges
 * by their number of fields.
 */
#include "core/indesign/indesign_fill.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/indesign/indesign_adapter.h"
#include "core/indesign/indesign_scripts.h"
#include "core/indesign/indesign_test_support.h"
#include "core/model/intent.h"
#include "platform/text.h"

namespace kestrune {
namespace {

using namespace InDesignAdapter;

// What apply answers when a payload does not decode, for a fill and for an italicize plan alike.
const std::string unreadable = "The plan is unreadable.";

// Paragraphs "P1" … "Pn".
std::vector<std::string> numbered(int count) {
    // A count of 0 gives an empty list, for which pageChunks still has to return one chunk, the
    // empty string.
    std::vector<std::string> paragraphs;
    for (int index = 1; index <= count; ++index) paragraphs.push_back("P" + std::to_string(index));
    return paragraphs;
}

// The expected groups follow from paragraphs divided by pages, rounded up. 5 on 4 gives two a
// page, so three pages use up the text and the fourth repeats the last chunk; 12 on 5 gives three
// a page, four full chunks and again one repeat. A single paragraph is the exception: it is not
// repeated on the other pages.
TEST(InDesignFillTest, GroupsParagraphsIntoOneChunkAPage) {
    struct Case { int paragraphs; std::int64_t pages; std::vector<std::string> chunks; };
    const Case cases[] = {
        {1, 3, {"P1"}},                                        // one paragraph fills one page only
        {5, 4, {"P1\rP2", "P3\rP4", "P5", "P5"}},
        {2, 5, {"P1", "P2", "P2", "P2", "P2"}},
        {12, 5, {"P1\rP2\rP3", "P4\rP5\rP6", "P7\rP8\rP9", "P10\rP11\rP12", "P10\rP11\rP12"}},
        {0, 4, {""}},
        {3, 1, {"P1\rP2\rP3"}},
        {4, 2, {"P1\rP2", "P3\rP4"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.paragraphs << " on " << c.pages);
        // Paragraphs within a chunk are joined by a carriage return, with none after the last one.
        EXPECT_EQ(pageChunks(numbered(c.paragraphs), c.pages), c.chunks);
    }
}

// The page count is held between 1 and 12: "20" reads as 12, "0" and "-3" as 1. A word, a
// fraction, an empty text and a missing argument all give 1, so a bad count never fails the fill.
TEST(InDesignFillTest, ReadsThePageCountAndTheNamesFlag) {
    struct Pages { std::optional<std::string> text; std::int64_t pages; };
    const Pages pages[] = {
        {std::nullopt, 1}, {"", 1}, {"abc", 1}, {"1.5", 1}, {"0", 1}, {"-3", 1}, {"20", 12}, {"12", 12}, {"+4", 4}, {"3", 3},
    };
    for (const auto& c : pages) {
        SCOPED_TRACE(c.text.value_or("(none)"));
        std::map<std::string, std::string> arguments;
        // An absent text leaves the key out of the map, so a missing argument is tested apart from
        // an empty one.
        if (c.text) arguments["pages"] = *c.text;
        EXPECT_EQ(pagesArgument(arguments), c.pages);
    }
    // Letter case is ignored but the text must match as a whole: " true" is not trimmed and "01"
    // is not read as the number 1. Whatever is not recognised, or missing, means off.
    struct Flag { std::optional<std::string> text; bool on; };
    const Flag flags[] = {
        {"TRUE", true}, {"true", true}, {"Yes", true}, {"1", true},
        {"y", false}, {"on", false}, {"2", false}, {" true", false}, {"01", false}, {"", false}, {std::nullopt, false},
    };
    for (const auto& c : flags) {
        SCOPED_TRACE(c.text.value_or("(none)"));
        std::map<std::string, std::string> arguments;
        if (c.text) arguments["italicizeNames"] = *c.text;
        EXPECT_EQ(italicizeArgument(arguments), c.on);
    }
}

TEST(InDesignFillTest, LaysEachChunkAsOneInstructionLine) {
    const auto script = fillPagesScript({"A", "B\rC"});
    // An instruction is the page number, a separator and the chunk. Between instructions stands a
    // backslash and an n, written "\\n" here, which AppleScript turns into a line feed; inside a
    // chunk the raw carriage return stays.
    EXPECT_NE(script.find("\tset instructions to \"1" + sep("A") + "\\n2" + sep("B\rC") + "\"\n"), std::string::npos);
    // A line feed inside a paragraph is a forced line break in the frame, and a unit separator of
    // the text would split its instruction: neither reaches the script as such.
    const auto lines = fillPagesScript({"one\ntwo\r\nthree", "x\x1fy\x1f", "\"quoted\" \\ text"});
    // Each line feed becomes U+2028 while a carriage return is kept, so "\r\n" ends up as "\r"
    // followed by U+2028 and not as a single break. The second chunk loses both of its separators
    // and arrives as "xy".
    EXPECT_NE(lines.find("\tset instructions to \"1" + sep("one\u2028two\r\u2028three") + "\\n2" + sep("xy") +
                         "\\n3" + sep("\\\"quoted\\\" \\\\ text") + "\"\n"),
              std::string::npos);
    // The first raw line feed after the start of the list must directly follow the closing quote.
    // One left inside a chunk would be found earlier, and the two positions would no longer differ
    // by exactly one.
    EXPECT_EQ(lines.find('\n', lines.find("set instructions to")), lines.find("\"\n", lines.find("set instructions to")) + 1);
    EXPECT_NE(script.find("make new page at end of pages of doc\n"), std::string::npos);
    EXPECT_NE(script.find("set tf to make new text frame at beginning of thePage with properties {geometric bounds:frameBounds, "
                          "contents:pageText}\n"),
              std::string::npos);
    // The names change: every name a literal of the list, whole words in their own letter case.
    const auto names = italicizeScript({"Ada Lovelace", "O\"Brien \\ Smith"});
    // The escapes are doubled for C++: what the script holds is \" and \\, which AppleScript reads
    // as one quote and one backslash.
    EXPECT_NE(names.find("\tset phraseList to {\"Ada Lovelace\", \"O\\\"Brien \\\\ Smith\"}\n"), std::string::npos);
    // Find text takes its options from the preferences, so both lines have to stand before the
    // search.
    EXPECT_NE(names.find("\t\tset whole word of find text preferences to true\n"
                         "\t\tset case sensitive of find text preferences to true\n"
                         "\t\ttell doc to set hits to find text\n"),
              std::string::npos);
    // A range whose old style's name would split its row is left as it is.
    EXPECT_NE(names.find("\t\t\t\tif oldValue does not contain linefeed and oldValue does not contain sep then\n"
                         "\t\t\t\t\tset storyID to id of parent story of h\n"),
              std::string::npos);
    EXPECT_NE(names.find("set font style of h to \"Italic\"\n"), std::string::npos);
    // A frame id is the whole instruction here, so the list has line breaks and no separators.
    EXPECT_NE(fillUndoScript({"812", "813"}).find("\tset instructions to \"812\\n813\"\n"), std::string::npos);
}

// The plan the fill's preview makes.
ActionPlan fillPlan(std::string title, std::string detail, std::string preview, InDesignFillPayload payload, std::int64_t expected) {
    // Tests compare whole plans, so a preview must match the encoded payload and the expected
    // count as well as the visible text. Risk, adapter and action are the same for every fill.
    return ActionPlan{.title = std::move(title),
                      .detail = std::move(detail),
                      .preview = std::move(preview),
                      .risk = Risk::document,
                      .adapter = "indesign",
                      .action = "fill",
                      .payload = JSONBox::encode(payload),
                      .expectedCount = expected};
}

// A preview is worked out from the arguments alone. The two passes differ in the title and in
// nothing else, and neither sends a script, so proposing a fill does not touch a document.
TEST_F(InDesignTest, PreviewsTheFillWhetherOrNotInDesignRuns) {
    const std::string text = "Ada Lovelace met Charles Babbage.\n\nAda Lovelace wrote the notes.\n\nThe end.";
    // Three paragraphs on two pages round up to two for the first page, which leaves one for the
    // second. The blank lines between them drop out; single line feeds separate paragraphs too, as
    // "the tea\nis\ncold" shows with its three.
    const std::vector<std::string> chunks = {"Ada Lovelace met Charles Babbage.\rAda Lovelace wrote the notes.", "The end."};
    const std::vector<std::string> names = {"Ada Lovelace", "Charles Babbage"};
    // The preview text is the first paragraph, cut after 180 characters. At 180 it is shown whole;
    // at 181 it is cut to 180 and an ellipsis, while the chunk in the payload keeps all 181.
    const std::string a180(180, 'a');
    // The turn is written for a closed InDesign; the title for a running one is derived from it in
    // the loop.
    struct Case { std::string name; std::map<std::string, std::string> arguments; Turn closed; };
    // The expected count is the pages plus the name occurrences: 2 with the flag off, 2 + 3 = 5
    // with names found. With the flag on and no name in the text one more is still expected, so
    // one page gives 1 + 1 = 2.
    const Case cases[] = {
        {"flag off", {{"text", text}, {"pages", "2"}, {"italicizeNames", "on"}},
         Turn::proposal(fillPlan("Open InDesign and fill 2 pages.", "2 pages · 3 paragraphs", "Ada Lovelace met Charles Babbage.",
                                 {2, chunks, false, {}}, 2))},
        // Three occurrences of the two names in the placed chunks.
        {"names found", {{"text", text}, {"pages", "2"}, {"italicizeNames", "Yes"}},
         Turn::proposal(fillPlan("Open InDesign and fill 2 pages.", "2 pages · 3 paragraphs\nThen italicize 2 names.",
                                 "Ada Lovelace met Charles Babbage.", {2, chunks, true, names}, 5))},
        {"no names", {{"text", "the tea\nis\ncold"}, {"italicizeNames", "TRUE"}},
         Turn::proposal(fillPlan("Open InDesign and fill 1 page.", "1 page · 3 paragraphs\nThen look for names to italicize.", "the tea",
                                 {1, {"the tea\ris\rcold"}, true, {}}, 2))},
        {"180 characters", {{"text", a180 + "\n\nnext"}, {"pages", "20"}},
         Turn::proposal(fillPlan("Open InDesign and fill 12 pages.", "12 pages · 2 paragraphs", a180,
                                 {12, {a180, "next", "next", "next", "next", "next", "next", "next", "next", "next", "next", "next"}, false, {}},
                                 12))},
        {"181 characters", {{"text", "  " + a180 + "b  "}},
         Turn::proposal(fillPlan("Open InDesign and fill 1 page.", "1 page · 1 paragraph", a180 + "…", {1, {a180 + "b"}, false, {}}, 1))},
        {"no text", {{"pages", "3"}}, Turn::failure("The model didn't write any text.")},
        {"blank text", {{"text", " \n\n\t\r\n "}}, Turn::failure("The model didn't write any text.")},
    };
    // The closed pass has to come first, since both passes share one fixture and nothing here
    // closes InDesign after start().
    for (const bool running : {false, true}) {
        if (running) start();
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name + (running ? " running" : " closed"));
            auto expected = c.closed;
            // The cases without text expect a failure, which holds no plan, so their turn stays
            // the same in both passes.
            if (auto* plan = std::get_if<ActionPlan>(&expected.value); plan && running)
                plan->title.replace(0, std::string("Open InDesign and fill").size(), "Fill");
            EXPECT_EQ(preview({"indesign.fill", c.arguments, ""}, context(), hosts), expected);
        }
    }
    EXPECT_TRUE(fakes.scripts.calls().empty());
}

const std::vector<std::string> frameRows = {"812", "813"};
// A range row holds the story, the start index, the length and the old font style: "Ada Lovelace"
// has 12 characters, "Charles Babbage" 15. Its four fields tell it from a frame row, which is a
// bare id.
const std::vector<std::string> rangeRows = {"7" + sep("1") + sep("12") + sep("Regular"), "7" + sep("40") + sep("12") + sep("Regular"),
                                            "9" + sep("5") + sep("15") + sep("Bold")};

std::string payloadOf(std::vector<std::string> chunks, bool italicize, std::vector<std::string> names = {}) {
    // The size must be read before the chunks are moved into the payload on the next line.
    const auto pages = static_cast<std::int64_t>(chunks.size());
    return JSONBox::encode(InDesignFillPayload{pages, std::move(chunks), italicize, std::move(names)});
}

TEST_F(InDesignTest, FillsThePagesThenItalicizesTheNames) {
    start();
    const std::vector<std::string> chunks = {"Ada Lovelace met Charles Babbage.", "Ada Lovelace wrote."};
    const std::vector<std::string> names = {"Ada Lovelace", "Charles Babbage"};
    reply("OK");
    // After OK come the count and one row for each frame. The empty line between the two ids must
    // not turn into an undo row, which the comparison of the rows below would show.
    reply("OK\n2\n812\n\n813\n");
    reply("OK\n3\n" + Text::join(rangeRows, "\n"));
    // The plan expects 5 changes and the replies report 2 pages and 3 names. Since 2 + 3 meets the
    // plan, the title names what was done instead of saying how much of it landed.
    const auto turn = apply(planFor("fill", payloadOf(chunks, true, names), 5, "Fill 2 pages."), hosts);
    EXPECT_EQ(successOf(turn).title, "2 pages filled · 3 names italicized");
    EXPECT_EQ(successOf(turn).detail, "");
    ASSERT_TRUE(successOf(turn).undo);
    EXPECT_EQ(successOf(turn).undo->action, "fill");
    EXPECT_EQ(successOf(turn).undo->adapter, "indesign");
    EXPECT_EQ(successOf(turn).undo->summary, "Fill 2 pages.");
    auto rows = frameRows;
    rows.insert(rows.end(), rangeRows.begin(), rangeRows.end());
    EXPECT_EQ(undoRowsOf(turn), rows);                      // the frames first
    expectScripts({{fillPrepareScript(), 45}, {fillPagesScript(chunks), 120}, {italicizeScript(names), 120}});
    // InDesign already runs, so apply never has to wait for it.
    EXPECT_EQ(pauses, 0);
}

// The title follows the counts in the replies, added up and held against the plan, while the undo
// follows the rows. The two are independent, so either can be missing without the other.
TEST_F(InDesignTest, CountsWhatLandedAgainstThePlan) {
    start();
    // Each case: the plan's payload and expected count, the fill's and the names' replies (none when
    // the names are not looked for), the title, and whether the success can be undone.
    struct Case { std::string name; std::string payload; std::optional<std::int64_t> expected; std::string filled;
                  std::optional<std::string> italicized; std::string title; bool undoable; };
    // In "no count" the text "abc" counts as 0, so nothing is said to have landed, yet the two ids
    // after it still make the fill undoable. "nothing recorded" is the reverse: 1 + 1 meets the
    // plan, but without rows there is nothing to undo. In "no names anywhere" one page of two
    // expected changes lands, and no names script is sent.
    const Case cases[] = {
        {"one page of three", payloadOf({"P1"}, false), 3, "OK\n1\n812", std::nullopt, "1 of 3 changes landed", true},
        {"no frames", payloadOf({"P1", "P2"}, false), 2, "OK\n0\n", std::nullopt, "None of the 2 changes landed", false},
        {"no count", payloadOf({"P1", "P2"}, false), 2, "OK\nabc\n812\n813", std::nullopt, "None of the 2 changes landed", true},
        {"no expectation", payloadOf({"P1"}, false), std::nullopt, "OK\n1\n812", std::nullopt, "1 page filled", true},
        {"no names landed", payloadOf({"Ada Lovelace"}, true, {"Ada Lovelace"}), std::nullopt, "OK\n1\n812", "OK\n0\n",
         "1 page filled · No names italicized", true},
        {"one name", payloadOf({"Ada Lovelace"}, true, {"Ada Lovelace"}), 2, "OK\n1\n812", "OK\n1\n" + rangeRows[0],
         "1 page filled · 1 name italicized", true},
        {"names again", payloadOf({"Grace Hopper wrote.", "Ada Lovelace too."}, true), std::nullopt, "OK\n2\n812\n813",
         "OK\n2\n" + rangeRows[0], "2 pages filled · 2 names italicized", true},
        {"no names anywhere", payloadOf({"the tea is cold"}, true), 2, "OK\n1\n812", std::nullopt, "1 of 2 changes landed", true},
        {"nothing recorded", payloadOf({"Ada Lovelace"}, true, {"Ada Lovelace"}), 2, "OK\n1\n", "OK\n1\n", "1 page filled · 1 name italicized",
         false},
    };
    // The scripts of all cases pile up on one fixture, so they are gathered here and compared
    // once, in order, after the loop.
    std::vector<std::pair<std::string, int>> scripts;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reply("OK");
        reply(c.filled);
        // The third reply is queued just for cases that send a names script; one left over would
        // shift the replies of the next case.
        if (c.italicized) reply(*c.italicized);
        const auto turn = apply(planFor("fill", c.payload, c.expected), hosts);
        EXPECT_EQ(successOf(turn).title, c.title);
        EXPECT_EQ(successOf(turn).undo.has_value(), c.undoable);
        const auto payload = JSONBox::decode<InDesignFillPayload>(c.payload);
        scripts.push_back({fillPrepareScript(), 45});
        scripts.push_back({fillPagesScript(payload.chunks), 120});
        if (c.italicized) {
            // Without names in the plan they are looked for in the chunks it placed.
            const auto names = payload.names.empty() ? std::vector<std::string>{"Grace Hopper", "Ada Lovelace"} : payload.names;
            // "names again" is the one case that gets here without names in its plan, so the two
            // names written out above are those of its chunks, in the order they appear.
            scripts.push_back({italicizeScript(names), 120});
        }
    }
    expectScripts(scripts);
}

TEST_F(InDesignTest, StartsInDesignForTheFillOrSaysWhyNot) {
    const auto payload = payloadOf({"P1"}, false);
    // runsAtPause is the pause during which InDesign comes up. Pauses are counted from 1, so 0
    // never matches and stands for an application that does not start.
    struct Case { std::string name; bool installed; int runsAtPause; Turn turn; int pauses; };
    const Case cases[] = {
        {"not installed", false, 0, Turn::failure("InDesign isn't installed."), 0},
        {"never runs", true, 0, Turn::failure("InDesign didn't open."), 50},
        {"runs at the third pause", true, 3, Turn::success("1 page filled", ""), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own applications, because a launch or an unused reply must not carry
        // over to the next one.
        ScriptedApplications fresh;
        if (c.installed) fresh.workspace.install(std::string(bundleID), bundlePath);
        int paused = 0;
        // The pause callback counts and returns at once, so waiting takes no time. It also
        // launches InDesign from inside the wait, which is how the third case succeeds after
        // exactly 3 pauses while the second gives up after 50.
        const Hosts own{fresh.hosts, [&](std::chrono::milliseconds) {
                            if (++paused == c.runsAtPause)
                                fresh.workspace.launch({77, std::string(bundleID), std::nullopt, "Adobe InDesign 2026"});
                        }};
        fresh.reply("OK");
        // The reply has a count but no frame id, so the success has no undo and equals the plain
        // one in the table.
        fresh.reply("OK\n1\n");
        EXPECT_EQ(apply(planFor("fill", payload), own), c.turn);
        EXPECT_EQ(paused, c.pauses);
        // An installed InDesign is asked to open once, even when it never comes up; one that is
        // not installed is not asked at all.
        EXPECT_EQ(fresh.workspace.openedApplications().size(), c.installed ? 1u : 0u);
        if (c.runsAtPause) {
            fresh.expectScripts({{fillPrepareScript(), 45}, {fillPagesScript({"P1"}), 120}});
        } else {
            EXPECT_TRUE(fresh.scripts.calls().empty());
        }
    }
    // A payload that does not read is refused before InDesign is looked for.
    for (const auto* bytes : {"", "{}", R"({"pages":1,"chunks":["P1"],"names":[]})", R"({"pages":1.5,"chunks":[],"italicizeNames":false,"names":[]})"}) {
        // In turn: no JSON at all, no fields, a missing italicizeNames, and a page count that is
        // not whole.
        EXPECT_EQ(apply(planFor("fill", bytes), hosts), Turn::failure(unreadable)) << bytes;
    }
    // InDesign is not started on the fixture's own hosts, so looking for it first would have left
    // a pause or an opened application here.
    EXPECT_EQ(pauses, 0);
    EXPECT_TRUE(fakes.workspace.openedApplications().empty());
}

TEST_F(InDesignTest, FailsTheFillAtTheFirstStepThatFails) {
    start();
    const std::vector<std::string> chunks = {"Ada Lovelace met Charles Babbage.", "Ada Lovelace wrote."};
    const auto payload = payloadOf(chunks, true, {"Ada Lovelace"});
    // Each case lists the steps it gets to, and the scripts compared at the end show that none
    // after the failing one ran, apart from the clean-up.
    const std::pair<std::string, int> prepare{fillPrepareScript(), 45}, fill{fillPagesScript(chunks), 120},
        names{italicizeScript({"Ada Lovelace"}), 120}, cleanUp{fillUndoScript(frameRows), 90};
    struct Step { bool fails; std::string text; };  // a failed run with its sentence, or a reply
    struct Case { std::string name; std::vector<Step> steps; std::string sentence; std::vector<std::pair<std::string, int>> scripts; };
    // A run that throws and a reply that begins with ERR are told alike, the latter by the text
    // after its first line. The clean-up is built from the frame ids of the page reply, so with 0
    // frames it is not sent.
    const Case cases[] = {
        {"prepare throws", {{true, "InDesign got an error: Can't make document."}}, "InDesign got an error: Can't make document.", {prepare}},
        {"no page laid", {{false, "OK"}, {false, "ERR\nInDesign got an error: Can't get page 1."}}, "InDesign got an error: Can't get page 1.",
         {prepare, fill}},
        // The names fail after the frames were made: the frames go again before the failure is told,
        // and a clean-up that fails itself does not change what is told.
        {"names throw", {{false, "OK"}, {false, "OK\n2\n812\n813"}, {true, "The application took too long to answer."}, {false, "OK\n2\n"}},
         "The application took too long to answer.", {prepare, fill, names, cleanUp}},
        {"names answer ERR", {{false, "OK"}, {false, "OK\n2\n812\n813"}, {false, "ERR\nNo document is open."}, {true, "Can't get page item."}},
         "No document is open.", {prepare, fill, names, cleanUp}},
        {"no frame to clean", {{false, "OK"}, {false, "OK\n0\n"}, {false, "ERR\nNo document is open."}}, "No document is open.",
         {prepare, fill, names}},
    };
    std::vector<std::pair<std::string, int>> scripts;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& step : c.steps) step.fails ? failScript(step.text) : reply(step.text);
        EXPECT_EQ(apply(planFor("fill", payload, 4), hosts), Turn::failure(c.sentence));
        scripts.insert(scripts.end(), c.scripts.begin(), c.scripts.end());
    }
    expectScripts(scripts);
}

// An italicize plan applied on its own sends one script and takes its title from the number of
// hits, not of names: two names give "3 names italicized".
TEST_F(InDesignTest, AppliesAnItalicizePlanThroughTheChangeProtocol) {
    start();
    const std::vector<std::string> names = {"Ada Lovelace", "Alan Turing"};
    const auto payload = JSONBox::encode(NamePayload{names});
    struct Case { std::string reply; std::string title; std::vector<std::string> rows; };
    const Case cases[] = {
        {"OK\n3\n" + Text::join(rangeRows, "\n"), "3 names italicized", rangeRows},
        {"OK\n1\n" + rangeRows[0], "1 name italicized", {rangeRows[0]}},
        {"OK\n0\n", "No whole-word matches", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        reply(c.reply);
        const auto turn = apply(planFor("italicize", payload, std::nullopt, "Italicize 3 names."), hosts);
        EXPECT_EQ(successOf(turn).title, c.title);
        // Undone by the font-style restore; with nothing italicised there is nothing to undo.
        EXPECT_EQ(successOf(turn).undo.has_value(), !c.rows.empty());
        if (!c.rows.empty()) {
            EXPECT_EQ(successOf(turn).undo->action, "italicize");
            EXPECT_EQ(undoRowsOf(turn), c.rows);
        }
    }
    // A single text where a list is needed is refused before a script is sent, so just the three
    // runs of the loop are expected below.
    EXPECT_EQ(apply(planFor("italicize", R"({"names":"Ada"})"), hosts), Turn::failure(unreadable));
    expectScripts({{italicizeScript(names), 120}, {italicizeScript(names), 120}, {italicizeScript(names), 120}});
}

TEST_F(InDesignTest, UndoesTheFillStylesFirstThenFrames) {
    start();
    // Fields are counted without the empty ones: "813" and a separator is a frame, a row of two or
    // three fields is passed over.
    const std::vector<std::string> rows = {"812", "3" + sep("45") + sep("12") + sep("Regular"), "3" + sep("45"), "813" + sep(),
                                           "3" + sep("45") + sep("12"), sep("7") + sep() + sep("1") + sep("5") + sep("Italic")};
    // The last row is rebuilt from its non-empty fields: it came with a leading separator and an
    // empty field, and goes into the script as a plain row of four.
    const std::vector<std::string> ranges = {"3" + sep("45") + sep("12") + sep("Regular"), "7" + sep("1") + sep("5") + sep("Italic")};
    const std::vector<std::string> frames = {"812", "813"};
    struct Case { std::string name; std::vector<std::string> rows; std::vector<std::string> replies; Turn turn;
                  std::vector<std::pair<std::string, int>> scripts; };
    // Styles are restored first, while the frames of the fill still hold the text their ranges
    // point into. If that fails the frames are left alone, and the failure is told. A kind without
    // rows sends no script, so a record with nothing usable still ends in "Undone".
    const Case cases[] = {
        {"both", rows, {"OK\n2\n", "OK\n2\n"}, Turn::success("Undone", "Fill 2 pages."),
         {{rangeUndo(ranges, fontStyleBody()), 90}, {fillUndoScript(frames), 90}}},
        {"styles fail", rows, {"ERR\nInDesign got an error: Can't get story id 3."}, Turn::failure("InDesign got an error: Can't get story id 3."),
         {{rangeUndo(ranges, fontStyleBody()), 90}}},
        {"frames only", frames, {"ERR\nNo document is open."}, Turn::failure("No document is open."), {{fillUndoScript(frames), 90}}},
        {"styles only", {ranges[1]}, {"OK\n1\n"}, Turn::success("Undone", "Fill 2 pages."), {{rangeUndo({ranges[1]}, fontStyleBody()), 90}}},
        {"nothing to undo", {"3" + sep("45"), ""}, {}, Turn::success("Undone", "Fill 2 pages."), {}},
        {"no rows", {}, {}, Turn::success("Undone", "Fill 2 pages."), {}},
    };
    std::vector<std::pair<std::string, int>> scripts;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& text : c.replies) reply(text);
        EXPECT_EQ(undo(recordFor("fill", c.rows, "Fill 2 pages."), hosts), c.turn);
        scripts.insert(scripts.end(), c.scripts.begin(), c.scripts.end());
    }
    expectScripts(scripts);
}

}  // namespace
}  // namespace kestrune
