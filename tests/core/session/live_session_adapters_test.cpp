/*
 * Drives the live adapters through their registry and checks both the turns that come back and the
 * effects on the fakes or the disk. A request usually passes through three steps: a tool name
 * finds the adapter that previews it, the resulting plan's adapter and action find the one that
 * applies it, and the undo record from that turn finds the one that reverses it. Scripts go to a
 * shared fake host, so a reply has to be set before the call that reads it, and the recorded calls
 * show which route was taken.
 */
#include "core/session/live_session_adapters.h"

#include <filesystem>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "core/adapters/finder/finder_test_support.h"
#include "core/adapters/glyphs/glyphs_adapter.h"
#include "core/adapters/keynote/keynote_adapter.h"
#include "core/adapters/perform/perform_adapter.h"
#include "core/adapters/photoshop/photoshop_adapter.h"
#include "core/adapters/writing/writing_compose.h"
#include "core/adapters/glyphs/fake_glyphs_transport.h"
#include "core/adapters/writing/writing_test_support.h"
#include "core/indesign/indesign_frame.h"
#include "core/indesign/indesign_payloads.h"
#include "core/indesign/indesign_program_fixture.h"
#include "core/indesign/indesign_program_read.h"
#include "core/indesign/indesign_program_skill.h"
#include "core/indesign/indesign_reads.h"
#include "core/model/bundle_ids.h"
#include "core/model/json_box.h"
#include "fakes/temp_folder.h"

namespace kestrune {
namespace {

// The live adapters over the writing adapter's fakes (a scripted script host, a workspace and a
// font table), which the Glyphs operations share, and temporary folders for the Finder; every
// call goes through the registry, as the session's do.
class LiveSessionAdaptersTest : public WritingTest {
protected:
    // Requests are looked up by tool name, while plans and undo records are looked up by adapter
    // and action, so a test can reach the same adapter by either way in.
    SkillAdapter& tool(std::string_view name) { return reached(adapters.registry().forTool(name), name); }
    SkillAdapter& plan(std::string_view adapter, std::string_view action) { return reached(adapters.registry().forPlan(adapter, action), action); }
    // Turns a lookup that found nothing into an exception naming the tool or action, so a missing
    // registration fails the running test with a readable message instead of dereferencing null.
    static SkillAdapter& reached(SkillAdapter* adapter, std::string_view name) {
        if (!adapter) throw std::logic_error("no adapter for " + std::string(name));
        return *adapter;
    }

    // The null pointer stands in the place of the Glyphs link, which leaves the script route, and
    // the empty optional in the place of the Finder's stash folder. The base class is constructed
    // first, so its hosts and fonts exist by the time this initializer uses them.
    LiveSessionAdapters adapters{fakes.hosts, fonts, nullptr, std::nullopt, tableReader({})};
};

TEST_F(LiveSessionAdaptersTest, FinderChangesReachTheDiskAndComeBack) {
    TempFolder temp;
    const auto first = temp.file("Work/a.pdf", "%PDF-1.4");
    const auto second = temp.file("Work/b.pdf", "%PDF-1.4");
    auto context = HostContext::make("com.apple.finder", "Finder");
    context.finderPaths = {first.string(), second.string()};
    context.finderDirectory = (temp / "Work").string();
    // The fixture's own adapters have no stash folder, so this test builds a set with one inside
    // the temporary folder. It is declared after temp and therefore destroyed before it.
    LiveSessionAdapters stashed{fakes.hosts, fonts, nullptr, temp / "stash", tableReader({})};
    auto& finder = *stashed.registry().find("finder");

    // The intent carries no arguments: the files to collect come from the Finder paths in the
    // context.
    const auto plan = planOf(finder.preview({"finder.collectPDFs", {}, ""}, context));
    EXPECT_EQ(plan.adapter, "finder");
    EXPECT_TRUE(std::filesystem::exists(first));        // a preview changes nothing

    const Turn applied = stashed.registry().forPlan(plan.adapter, plan.action)->apply(plan, context);
    EXPECT_TRUE(std::filesystem::exists(temp / "Work/PDFs/a.pdf"));
    EXPECT_TRUE(std::filesystem::exists(temp / "Work/PDFs/b.pdf"));
    // The originals must be gone as well as the copies present, which tells a move from a copy.
    EXPECT_FALSE(std::filesystem::exists(first));

    const auto record = undoOf(applied);
    // The record alone carries what the undo needs, and the answer repeats the plan's title as its
    // detail.
    EXPECT_EQ(stashed.registry().forPlan(record.adapter, record.action)->undo(record, context), Turn::success("Undone", plan.title));
    EXPECT_TRUE(std::filesystem::exists(first));
    EXPECT_TRUE(std::filesystem::exists(second));
    // Undoing also removes the PDFs folder that applying had created, so Work is left holding just
    // its two files.
    EXPECT_FALSE(std::filesystem::exists(temp / "Work/PDFs"));
}

TEST_F(LiveSessionAdaptersTest, WritingRequestsReachTheFrontDocument) {
    start(textEdit);
    const auto context = contextOf(textEdit);
    // A fill needs no look at the document; a draft reads its type through a script.
    EXPECT_EQ(planOf(tool("writing.fill").preview({"writing.fill", {{"text", "One\n\nTwo"}}, ""}, context)).title, "Add 2 paragraphs.");
    // Checked before any reply is set, so the single call counted further down can belong to the
    // draft alone.
    EXPECT_TRUE(fakes.scripts.calls().empty());
    // After the OK line come the font, its size and a sample of the text, the form in which the
    // draft's script reports the document's type.
    reply("OK\nGeorgia" + sep("12") + sep("Tides"));
    EXPECT_EQ(planOf(tool("writing.compose").preview({"writing.compose", {{"topic", "the sea"}}, ""}, context)).title,
              "4 paragraphs, in the type already in this document.");
    // An assertion rather than an expectation, because the next line indexes the first call.
    ASSERT_EQ(fakes.scripts.calls().size(), 1u);
    EXPECT_EQ(fakes.scripts.calls()[0].script, sent(WritingAdapter::sampleScript(textEdit), 30));
}

TEST_F(LiveSessionAdaptersTest, GlyphsRequestsTakeThePluginWhenThereIsOne) {
    const auto context = HostContext::make(std::string(glyphsBundleID), "Glyphs 3");
    const Intent missing{"glyphs.missingAnchors", {}, ""};
    // Declared before the adapters that keep a pointer to it, so it outlives them.
    FakeGlyphsTransport plugin;
    LiveSessionAdapters linked{fakes.hosts, fonts, &plugin};
    // A report that is not ok becomes a failed turn with the plugin's error as its sentence, word
    // for word.
    plugin.reply(GlyphsReport{.ok = false, .error = "No master is active."});
    EXPECT_EQ(linked.registry().forTool(missing.tool)->preview(missing, context), Turn::failure("No master is active."));
    ASSERT_EQ(plugin.calls().size(), 1u);
    EXPECT_EQ(plugin.calls()[0].action, "anchors.missing");
    // A refusal by the plugin is final: the request is not tried again as a script.
    EXPECT_TRUE(fakes.scripts.calls().empty());

    // Without a link the script route is taken, and Glyphs is not running.
    EXPECT_EQ(tool(missing.tool).preview(missing, context), Turn::failure(GlyphsAdapter::notAnswering("Glyphs 3")));
    const UndoRecord record{"R", "Moved anchors", "glyphs", "anchors", ""};
    // The expected turn comes from calling the adapter directly with a null link, so this holds
    // the registry's route to the same result without fixing its wording here.
    EXPECT_EQ(plan("glyphs", "anchors").undo(record, context), GlyphsAdapter::undo(record, "Glyphs 3", glyphsBundleID, nullptr, fakes.hosts));
    // Still the one call from the linked preview: the fixture's adapters have no path to this
    // plugin.
    EXPECT_EQ(plugin.calls().size(), 1u);
}

TEST_F(LiveSessionAdaptersTest, InDesignRequestsReachTheOpenDocument) {
    auto context = HostContext::make("com.adobe.InDesign", "Adobe InDesign 2026");
    context.windowTitle = "Spring.indd";
    const Intent links{"indesign.missingLinks", {}, ""};
    EXPECT_EQ(tool(links.tool).preview(links, context), Turn::failure("InDesign isn't running."));
    // These two carry no payload, yet the answer is that InDesign isn't running, so that refusal
    // comes before any complaint about an empty payload.
    ActionPlan prices;
    prices.adapter = "indesign";
    prices.action = "prices";
    UndoRecord italics;
    italics.adapter = "indesign";
    italics.action = "italicize";
    EXPECT_EQ(plan("indesign", "prices").apply(prices, context), Turn::failure("InDesign isn't running."));
    EXPECT_EQ(plan("indesign", "italicize").undo(italics, context), Turn::failure("InDesign isn't running."));
    // The fill starts InDesign itself, and finds nothing at its path.
    ActionPlan fill;
    fill.adapter = "indesign";
    fill.action = "fill";
    fill.payload = JSONBox::encode(InDesignFillPayload{1, {"Spring"}, false, {}});
    EXPECT_EQ(plan("indesign", "fill").apply(fill, context), Turn::failure("InDesign isn't installed."));
    // Covers all four refusals above: none of them got as far as sending a script.
    EXPECT_TRUE(fakes.scripts.calls().empty());

    fakes.workspace.install("com.adobe.InDesign", InDesignAdapter::bundlePath);
    fakes.workspace.launch({600, "com.adobe.InDesign", InDesignAdapter::bundlePath, "Adobe InDesign 2026"});
    // One file name per line after the OK. Two names give the count in the headline, and the
    // detail joins them with a comma.
    reply("OK\nCover.tif\nBack.psd");
    EXPECT_EQ(tool(links.tool).preview(links, context), Turn::answer("I found 2 images with missing links.", "Cover.tif, Back.psd"));
    ASSERT_EQ(fakes.scripts.calls().size(), 1u);
    EXPECT_EQ(fakes.scripts.calls()[0].script, sent(InDesignAdapter::missingLinksScript(), 90));
}

TEST_F(LiveSessionAdaptersTest, LayoutProgramsArePreviewedAppliedAndUndone) {
    const auto context = HostContext::make("com.adobe.InDesign", "Adobe InDesign 2026");
    const Intent intent{"indesign.program", {{"program", "for image\nif landscape\nresize image to 120 180\nend\nend"},
                                             {"summary", "Resized the wide image"}}, ""};
    auto& program = tool(intent.tool);
    // The adapter's id differs from the name its plans carry, which is why the lookup by plan is
    // checked separately below.
    EXPECT_EQ(program.id(), "indesign.program");
    EXPECT_EQ(program.preview(intent, context), Turn::failure("Open the document in InDesign."));
    EXPECT_TRUE(fakes.scripts.calls().empty());

    fakes.workspace.install("com.adobe.InDesign", InDesignAdapter::bundlePath);
    fakes.workspace.launch({600, "com.adobe.InDesign", InDesignAdapter::bundlePath, "Adobe InDesign 2026"});
    reply(InDesignProgramFixture::reply());
    const auto proposed = planOf(program.preview(intent, context));
    EXPECT_EQ(proposed.title, "Resized the wide image.");
    EXPECT_EQ(proposed.detail, "1 change");
    // Taken from the plan's payload so that the scripts expected at the end are built from the
    // very changes being applied.
    const auto changes = JSONBox::decode<InDesignProgram::Job>(proposed.payload).changes;

    // The plan and its record say "indesign" and "program", and reach the program all the same.
    reply("OK");
    // Compares addresses: the lookup must return the same adapter object, not merely one that
    // behaves alike.
    EXPECT_EQ(&plan(proposed.adapter, proposed.action), &program);
    const auto applied = program.apply(proposed, context);
    EXPECT_EQ(successOf(applied).title, "Resized the wide image.");
    const auto record = undoOf(applied);
    EXPECT_EQ(plan(record.adapter, record.action).undo(record, context), Turn::success("Undone.", ""));

    const auto calls = fakes.scripts.calls();
    // One script each for the preview's read, the apply and the undo, in that order. The last two
    // are built from the same list of changes, so the undo record has to preserve it.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].script, sent(InDesignProgram::readScript(), 60));
    EXPECT_EQ(calls[1].script, sent(InDesignProgram::applyScript(changes), 90));
    EXPECT_EQ(calls[2].script, sent(InDesignProgram::undoScript(changes), 90));
}

TEST_F(LiveSessionAdaptersTest, KeynotePhotoshopAndScriptsAnswerAsTheirAdapters) {
    const auto context = HostContext::make("com.example.app", "Example");
    const Intent perform{"perform", {{"code", "beep"}}, ""};
    const Intent footer{"keynote.moveFooter", {{"text", "Draft"}}, ""};
    const Intent edit{"photoshop.edit", {{"code", "app.activeDocument.flatten();"}}, ""};
    // Empty plans and records are enough, since the lookup uses the names given to plan() and not
    // the fields of what is passed on.
    const ActionPlan none;
    const UndoRecord record;
    // Pairs the turn from the registry's route with the turn from the adapter's own static
    // function, given the same input.
    struct Case { Turn live; Turn own; };
    const Case cases[] = {
        {tool("perform").preview(perform, context), PerformAdapter::preview(perform, context)},
        {tool("keynote.moveFooter").preview(footer, context), KeynoteAdapter::preview(footer, context, fakes.hosts)},
        {tool("photoshop.edit").preview(edit, context), PhotoshopAdapter::preview(edit, context, fakes.hosts)},
        {plan("keynote", "footer").apply(none, context), KeynoteAdapter::apply(none, fakes.hosts)},
        {plan("perform", "perform").apply(none, context), PerformAdapter::apply(none, fakes.hosts)},
        {plan("photoshop", "edit").apply(none, context), PhotoshopAdapter::apply(none, fakes.hosts)},
        {plan("perform", "perform").undo(record, context), PerformAdapter::undo(record, fakes.hosts)},
        {plan("photoshop", "edit").undo(record, context), PhotoshopAdapter::undo(record, fakes.hosts)},
        // A Keynote change is undone in Keynote, whatever the record.
        {plan("keynote", "footer").undo(record, context), Turn::failure("That Keynote change has to be undone in Keynote.")},
    };
    for (const auto& c : cases) EXPECT_EQ(c.live, c.own);
}

// Every row of the skill registry has its adapter registered, which takes each of the row's tools
// and planned actions and knows every one of its skills; the script adapter, without a row, is
// reached by its one tool and its own plans alone.
TEST_F(LiveSessionAdaptersTest, EveryRowIsRegisteredAndAnswersForItsSkillsAndActions) {
    const auto& registry = adapters.registry();
    // An app that isn't running can be refused for that reason alone, which would hide whether the
    // skill is known, so the apps are started first.
    for (const auto& app : bothApps) start(app);
    fakes.workspace.install("com.adobe.InDesign", InDesignAdapter::bundlePath);
    fakes.workspace.launch({600, "com.adobe.InDesign", InDesignAdapter::bundlePath, "Adobe InDesign 2026"});
    for (const auto& row : SkillRegistry::adapters()) {
        SCOPED_TRACE(row.adapterID);
        auto* registered = registry.find(row.adapterID);
        ASSERT_NE(registered, nullptr);
        EXPECT_EQ(registered->id(), row.adapterID);
        const auto context = HostContext::make(row.bundleIDs.front(), row.adapterID);
        for (const auto& skill : row.skillIDs) {
            SCOPED_TRACE(skill);
            EXPECT_EQ(registry.forTool(skill), registered);
            // With no arguments many previews may well fail, and that is accepted. What counts is
            // that the sentence isn't the one for an unknown tool, such as "Kestrune doesn't have
            // that Finder action."
            const auto headline = registered->preview(Intent{skill, {}, ""}, context).headline();
            EXPECT_EQ(headline.find("doesn't have that"), std::string::npos) << headline;
        }
        // Looked up under the name the row's plans carry, which can differ from the adapter's id:
        // the layout programs register as "indesign.program" but plan as "indesign".
        for (const auto& action : row.actions) EXPECT_EQ(registry.forPlan(row.plansAs(), action.action), registered) << action.action;
    }
    auto* perform = registry.find("perform");
    ASSERT_NE(perform, nullptr);
    // Having no row, this adapter is passed over by the loop above and needs its own checks.
    EXPECT_EQ(SkillRegistry::adapter("perform"), nullptr);
    EXPECT_EQ(registry.forTool("perform"), perform);
    EXPECT_EQ(registry.forPlan("perform", "perform"), perform);
    // Its tool name is matched whole. A dotted name such as "finder.copy" still reaches its
    // family's adapter, but this one finds nothing.
    EXPECT_EQ(registry.forTool("perform.run"), nullptr);
}

// The sentences of an adapter asked for a tool or an action of its family that it lacks.
TEST_F(LiveSessionAdaptersTest, AnAdapterRefusesWhatItLacksInItsOwnWords) {
    fakes.workspace.install("com.adobe.InDesign", InDesignAdapter::bundlePath);
    fakes.workspace.launch({600, "com.adobe.InDesign", InDesignAdapter::bundlePath, "Adobe InDesign 2026"});
    // Serves for the Finder and Glyphs cases too, whose refusals do not depend on which app is in
    // front.
    const auto context = HostContext::make("com.adobe.InDesign", "Adobe InDesign 2026");
    struct Case { std::string tool; std::string sentence; };
    const Case previews[] = {
        {"finder.copy", "Kestrune doesn't have that Finder action."},
        {"finder", "Kestrune doesn't have that Finder action."},
        {"finderCopy", "Kestrune doesn't have that Finder action."},  // a tool that begins with the family's name
        {"glyphs.kerning", "Kestrune doesn't have that Glyphs action."},
        {"glyphsKerning", "Kestrune doesn't have that Glyphs action."},
        {"indesign.kerning", "Kestrune doesn't have that InDesign action."},
    };
    // tool() throws when nothing is found, so each case also shows that an unknown name still
    // reaches its family's adapter, which then does the refusing.
    for (const auto& c : previews) EXPECT_EQ(tool(c.tool).preview(Intent{c.tool, {}, ""}, context), Turn::failure(c.sentence)) << c.tool;
    ActionPlan kerning;
    kerning.adapter = "indesign";
    kerning.action = "kerning";
    EXPECT_EQ(plan("indesign", "kerning").apply(kerning, context), Turn::failure("Kestrune doesn't know how to run that InDesign action."));
    // The raw string keeps the JSON quotes readable. The refusal is about the action, which the
    // adapter doesn't know how to undo.
    const UndoRecord record{"R", "Kerned", "indesign", "kerning", R"({"rows":[]})"};
    EXPECT_EQ(plan("indesign", "kerning").undo(record, context), Turn::failure("That InDesign action can't be undone from here."));
    // The plan is left empty: "copy" is an action the Finder adapter lacks, yet the lookup still
    // hands it over to be refused.
    EXPECT_EQ(plan("finder", "copy").apply(ActionPlan{}, context), Turn::failure("Kestrune doesn't know how to run that Finder action."));
}

}  // namespace
}  // namespace kestrune
