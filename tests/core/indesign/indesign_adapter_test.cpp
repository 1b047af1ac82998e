/*
 * Drives the adapter's three entry points, preview, apply and undo, with canned script replies and
 * compares the whole turn or record that comes back. The tables of skills, changes and restores
 * are walked as well, so a row without a function is checked for refusal as soon as it is added.
 * Fixture tests begin with InDesign closed, and start() has to run before any step that expects a
 * script to be sent. expectScripts then compares the scripts sent, in order, each with its number:
 * 90 for reads and undos, 120 for changes.
 */
#include "core/indesign/indesign_adapter.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/indesign/indesign_changes.h"
#include "core/indesign/indesign_reads.h"
#include "core/indesign/indesign_scripts.h"
#include "core/indesign/indesign_test_support.h"
#include "core/model/intent.h"

namespace kestrune {
namespace {

using namespace InDesignAdapter;

// Each entry point refuses in its own words: preview with the first sentence, apply with the
// second, undo with the third. Turns are compared by exact text, so rewording one in the adapter
// means rewording it here.
const std::string notHave = "Kestrune doesn't have that InDesign action.";
const std::string notKnow = "Kestrune doesn't know how to run that InDesign action.";
const std::string notUndoable = "That InDesign action can't be undone from here.";

TEST(InDesignAdapterTest, HasOnePreviewRowPerRegisteredSkill) {
    const auto& registered = registration();
    EXPECT_EQ(registered.adapterID, "indesign");
    EXPECT_EQ(registered.bundleIDs, std::vector<std::string>{"com.adobe.InDesign"});
    std::vector<std::string> tools;
    for (const auto& row : skills()) tools.emplace_back(row.tool);
    EXPECT_EQ(tools, registered.skillIDs);  // the same skills, in the same order
    // The comparison works both ways: it fails if the fill demands a running InDesign and also if
    // another skill stops demanding one. The next loop holds the change table to the same rule, so
    // preview and apply cannot disagree.
    for (const auto& row : skills()) EXPECT_EQ(row.needsInDesign, row.tool != "indesign.fill") << row.tool;
    for (const auto& row : changes()) EXPECT_EQ(row.needsInDesign, row.action != "fill") << row.action;
    // Every action names one row.
    const auto distinct = [](auto table, auto key) {
        // Sorting brings equal names together, which adjacent_find relies on: fill, bold, fill
        // becomes bold, fill, fill and gives false. Without the sort that duplicate would go
        // unseen.
        std::vector<std::string_view> names;
        for (const auto& row : table) names.push_back(row.*key);
        std::sort(names.begin(), names.end());
        return std::adjacent_find(names.begin(), names.end()) == names.end();
    };
    EXPECT_TRUE(distinct(changes(), &Change::action));
    EXPECT_TRUE(distinct(restores(), &Restore::action));
}

TEST_F(InDesignTest, PreviewsByToolAndWhetherInDesignRuns) {
    // What each tool answers while InDesign runs and replies "OK" with nothing found; with InDesign
    // closed every tool but the fill fails first, an unknown one too.
    struct Case { std::string tool; Turn running; };
    std::vector<Case> cases = {
        {"indesign.missingLinks", Turn::answer("Every linked image is in place.", "Spring.indd")},
        {"indesign.unusedStyles", Turn::answer("Every paragraph style is in use.", "")},
        {"indesign.nothing", Turn::failure(notHave)},
        {"indesign", Turn::failure(notHave)},
        {"indesign.program", Turn::failure(notHave)},  // the layout program is an adapter of its own
    };
    // A registered skill without a preview function has to answer just like a tool that is not
    // registered, so these rows join the table with the same sentence.
    for (const auto& row : skills())
        if (!row.preview) cases.push_back({std::string(row.tool), Turn::failure(notHave)});
    // One rule answers every script, so a tool that should not reach InDesign would still get a
    // reply here; the script list at the end is what catches it.
    fakes.scripts.rule([](std::string_view) { return ScriptReply::success("OK"); });
    // The closed pass goes first because nothing in the loop stops InDesign again after start().
    for (const bool running : {false, true}) {
        if (running) start();
        for (const auto& c : cases) {
            SCOPED_TRACE(c.tool + (running ? " running" : " closed"));
            const auto expected = running || c.tool == "indesign.fill" ? c.running : Turn::failure("InDesign isn't running.");
            EXPECT_EQ(preview({c.tool, {{"size", "9"}}, ""}, context("Spring.indd"), hosts), expected);
        }
    }
    // Only the two built reads looked at the document.
    expectScripts({{missingLinksScript(), 90}, {unusedStylesScript(), 90}});
}

TEST_F(InDesignTest, AppliesByActionThroughTheChangeProtocol) {
    start();
    // The reply is a status line, a count, then one row per landed change. The first row says
    // story 7, start 3, span 8 and old style Regular, which is all the restore needs.
    reply("OK\n2\n7" + sep("3") + sep("8") + sep("Regular") + "\n9" + sep("1") + sep("8") + sep("Italic"));
    // The title takes its 2 from the reply's count line; the plan's own 2 is the number expected,
    // which shows up only when nothing lands.
    const auto bold = apply(planFor("bold", JSONBox::encode(PhrasePayload{"Say \"Kestrune\""}), 2, "Make Say \"Kestrune\" bold."), hosts);
    EXPECT_EQ(successOf(bold).title, "2 instances of Say \"Kestrune\" made bold");
    ASSERT_TRUE(successOf(bold).undo);
    EXPECT_EQ(successOf(bold).undo->action, "italicize");  // bold is undone by the font-style restore
    EXPECT_EQ(successOf(bold).undo->summary, "Make Say \"Kestrune\" bold.");
    // The record keeps the reply's rows as they came, without the status and count lines.
    EXPECT_EQ(undoRowsOf(bold), (std::vector<std::string>{"7" + sep("3") + sep("8") + sep("Regular"), "9" + sep("1") + sep("8") + sep("Italic")}));

    struct Case { std::string action; std::string reply; std::string title; std::string undoAction; std::string script; };
    // Row shapes differ by change: four fields for a parenthetical, three for a price, five for an
    // image. Apply must accept each shape and hand it on, since only the matching restore reads
    // the fields. A count of 1 also checks the singular titles.
    const Case cases[] = {
        {"parentheses", "OK\n1\n4" + sep("2") + sep("6") + sep("Regular"), "1 parenthetical italicized", "italicize", parenthesesScript()},
        {"prices", "OK\n3\n4" + sep("2") + sep("$10.00"), "3 prices changed to whole dollars", "prices", pricesScript()},
        {"imageWidth", "OK\n1\n311" + sep("0") + sep("0") + sep("50") + sep("80"), "1 image set to the same width", "imageWidth",
         imageWidthScript()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        reply(c.reply);
        const auto turn = apply(planFor(c.action, "ignored, not read"), hosts);  // these plans carry no payload to read
        EXPECT_EQ(successOf(turn).title, c.title);
        ASSERT_TRUE(successOf(turn).undo);
        EXPECT_EQ(successOf(turn).undo->action, c.undoAction);
    }
    // A count of zero is a success with nothing to undo, and its title uses the plan's expected
    // count of 3.
    reply("OK\n0\n");
    EXPECT_EQ(apply(planFor("prices", "", 3), hosts), Turn::success("None of the 3 changes landed", ""));
    // After an ERR line the rest of the reply becomes the failure sentence unchanged.
    reply("ERR\nSelect the images first.");
    EXPECT_EQ(apply(planFor("imageWidth"), hosts), Turn::failure("Select the images first."));
    expectScripts({{boldScript("Say \"Kestrune\""), 120},
                   {parenthesesScript(), 120},
                   {pricesScript(), 120},
                   {imageWidthScript(), 120},
                   {pricesScript(), 120},
                   {imageWidthScript(), 120}});
}

TEST_F(InDesignTest, RefusesPlansItCannotRunWithoutAScript) {
    // A payload that decodes, so that a refusal in the cases using it comes from the closed
    // program or the missing function and not from the payload.
    const auto phrase = JSONBox::encode(PhrasePayload{"x"});
    struct Case { ActionPlan plan; bool running; std::string sentence; };
    std::vector<Case> cases = {
        {planFor("bold", phrase), false, "InDesign isn't running."},
        {planFor("prices"), false, "InDesign isn't running."},
        {planFor("program"), false, "InDesign isn't running."},
        {planFor("bold", R"({"phrase":3})"), true, "The plan is unreadable."},
        {planFor("bold", ""), true, "The plan is unreadable."},
        {planFor("bold", R"({"text":"x"})"), true, "The plan is unreadable."},
        {planFor("program"), true, notKnow},
        {planFor(""), true, notKnow},
        {planFor("fill"), false, "The plan is unreadable."},  // the fill needs no running InDesign
    };
    for (const auto& row : changes())
        if (!row.apply) cases.push_back({planFor(std::string(row.action), phrase), true, notKnow});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plan.action + (c.running ? " running" : " closed"));
        if (c.running) start();
        EXPECT_EQ(apply(c.plan, hosts), Turn::failure(c.sentence));
    }
    EXPECT_TRUE(fakes.scripts.calls().empty());
}

TEST_F(InDesignTest, UndoesByActionWithTheRangeRestores) {
    // The second style name holds quotes and a backslash, so the rows also carry characters that
    // need escaping on their way into a script.
    const std::vector<std::string> rows = {"7" + sep("3") + sep("8") + sep("Regular"), "7" + sep("20") + sep("4") + sep("Minion \"Pro\" \\ Bold")};
    // Not running: every record is refused before its payload is looked at.
    for (const auto* action : {"italicize", "font", "bold", "fill"}) {
        EXPECT_EQ(undo(recordFor(action, rows), hosts), Turn::failure("InDesign isn't running.")) << action;
    }
    start();
    struct Case { std::string action; std::string script; };
    // Italicize and styleShare both changed a font style and share one restore body, while font
    // puts back the applied font. Only the body differs; the loop around it is the same.
    const Case restored[] = {
        {"italicize", rangeUndo(rows, fontStyleBody())},
        {"styleShare", rangeUndo(rows, fontStyleBody())},
        {"font", rangeUndo(rows, appliedFontBody())},
    };
    for (const auto& c : restored) {
        reply("OK\n2\n");
        // The record's summary comes back as the detail, so the user sees which change was undone.
        EXPECT_EQ(undo(recordFor(c.action, rows, "Italicize the names."), hosts), Turn::success("Undone", "Italicize the names.")) << c.action;
    }
    // A record without rows runs a script that changes nothing.
    reply("OK\n0\n");
    EXPECT_EQ(undo(recordFor("italicize", {}), hosts), Turn::success("Undone", "Make the change."));
    // Every row failed: InDesign's sentence.
    reply("ERR\nInDesign got an error: Can't get story id 7.");
    EXPECT_EQ(undo(recordFor("italicize", rows), hosts), Turn::failure("InDesign got an error: Can't get story id 7."));
    expectScripts({{restored[0].script, 90},
                   {restored[1].script, 90},
                   {restored[2].script, 90},
                   {rangeUndo({}, fontStyleBody()), 90},
                   {restored[0].script, 90}});

    // The payload is read before the action is looked up: bold has no restore, yet with an empty
    // payload it is called unreadable, not impossible to undo. A row holding a number instead of a
    // string also makes the whole record unreadable.
    std::vector<std::pair<UndoRecord, std::string>> refused = {
        {recordFor("bold", rows), notUndoable},          // apply never writes one: bold is undone as "italicize"
        {recordFor("parentheses", rows), notUndoable},
        {recordFor("", rows), notUndoable},
        {UndoRecord{.id = "", .summary = "x", .adapter = "indesign", .action = "italicize", .payload = "[]"}, "The undo record is unreadable."},
        {UndoRecord{.id = "", .summary = "x", .adapter = "indesign", .action = "bold", .payload = ""}, "The undo record is unreadable."},
        {UndoRecord{.id = "", .summary = "x", .adapter = "indesign", .action = "font", .payload = R"({"rows":[1]})"}, "The undo record is unreadable."},
    };
    for (const auto& row : restores())
        if (!row.undo) refused.push_back({recordFor(std::string(row.action), rows), notUndoable});
    for (const auto& [record, sentence] : refused) EXPECT_EQ(undo(record, hosts), Turn::failure(sentence)) << record.action;
    // Still the five scripts from above, so none of the refusals reached InDesign.
    EXPECT_EQ(fakes.scripts.calls().size(), 5u);
}

}  // namespace
}  // namespace kestrune
