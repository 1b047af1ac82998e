#include "core/session/live_session_adapters.h"

#include <filesystem>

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
// font table), which the Glyphs operations share, and temporary folders for the Finder.
class LiveSessionAdaptersTest : public WritingTest {
protected:
    LiveSessionAdapters adapters{fakes.hosts, fonts, tableReader({})};
};

TEST_F(LiveSessionAdaptersTest, FinderChangesReachTheDiskAndComeBack) {
    TempFolder temp;
    const auto first = temp.file("Work/a.pdf", "%PDF-1.4");
    const auto second = temp.file("Work/b.pdf", "%PDF-1.4");
    const auto work = (temp / "Work").string();

    const auto plan = planOf(adapters.finderPreviewCollect({first.string(), second.string()}, work, "PDFs"));
    EXPECT_EQ(plan.adapter, "finder");
    EXPECT_TRUE(std::filesystem::exists(first));        // a preview changes nothing

    const Turn applied = adapters.finderApply(plan, temp / "stash");
    EXPECT_TRUE(std::filesystem::exists(temp / "Work/PDFs/a.pdf"));
    EXPECT_TRUE(std::filesystem::exists(temp / "Work/PDFs/b.pdf"));
    EXPECT_FALSE(std::filesystem::exists(first));

    EXPECT_EQ(adapters.finderUndo(undoOf(applied), temp / "stash"), Turn::success("Undone", plan.title));
    EXPECT_TRUE(std::filesystem::exists(first));
    EXPECT_TRUE(std::filesystem::exists(second));
    EXPECT_FALSE(std::filesystem::exists(temp / "Work/PDFs"));
}

TEST_F(LiveSessionAdaptersTest, WritingRequestsReachTheFrontDocument) {
    start(textEdit);
    const auto context = contextOf(textEdit);
    // A fill needs no look at the document; a draft reads its type through a script.
    EXPECT_EQ(planOf(adapters.writingPreview({"writing.fill", {{"text", "One\n\nTwo"}}, ""}, context)).title, "Add 2 paragraphs.");
    EXPECT_TRUE(fakes.scripts.calls().empty());
    reply("OK\nGeorgia" + sep("12") + sep("Tides"));
    EXPECT_EQ(planOf(adapters.writingPreview({"writing.compose", {{"topic", "the sea"}}, ""}, context)).title,
              "4 paragraphs, in the type already in this document.");
    ASSERT_EQ(fakes.scripts.calls().size(), 1u);
    EXPECT_EQ(fakes.scripts.calls()[0].script, sent(WritingAdapter::sampleScript(textEdit), 30));
}

TEST_F(LiveSessionAdaptersTest, GlyphsRequestsTakeThePluginWhenThereIsOne) {
    const auto context = HostContext::make(std::string(glyphsBundleID), "Glyphs 3");
    FakeGlyphsTransport plugin;
    plugin.reply(GlyphsReport{.ok = false, .error = "No master is active."});
    EXPECT_EQ(adapters.glyphsMissingPreview(context, &plugin), Turn::failure("No master is active."));
    ASSERT_EQ(plugin.calls().size(), 1u);
    EXPECT_EQ(plugin.calls()[0].action, "anchors.missing");
    EXPECT_TRUE(fakes.scripts.calls().empty());

    // Without a link the script route is taken, and Glyphs is not running.
    EXPECT_EQ(adapters.glyphsMissingPreview(context, nullptr), Turn::failure(GlyphsAdapter::notAnswering("Glyphs 3")));
    EXPECT_EQ(adapters.glyphsUndo(UndoRecord{}, "Glyphs 3", glyphsBundleID, nullptr),
              GlyphsAdapter::undo(UndoRecord{}, "Glyphs 3", glyphsBundleID, nullptr, fakes.hosts));
    EXPECT_EQ(plugin.calls().size(), 1u);
}

TEST_F(LiveSessionAdaptersTest, InDesignRequestsReachTheOpenDocument) {
    auto context = HostContext::make("com.adobe.InDesign", "Adobe InDesign 2026");
    context.windowTitle = "Spring.indd";
    const Intent links{"indesign.missingLinks", {}, ""};
    EXPECT_EQ(adapters.indesignPreview(links, context), Turn::failure("InDesign isn't running."));
    ActionPlan prices;
    prices.adapter = "indesign";
    prices.action = "prices";
    UndoRecord italics;
    italics.adapter = "indesign";
    italics.action = "italicize";
    EXPECT_EQ(adapters.indesignApply(prices), Turn::failure("InDesign isn't running."));
    EXPECT_EQ(adapters.indesignUndo(italics), Turn::failure("InDesign isn't running."));
    // The fill starts InDesign itself, and finds nothing at its path.
    ActionPlan fill;
    fill.adapter = "indesign";
    fill.action = "fill";
    fill.payload = JSONBox::encode(InDesignFillPayload{1, {"Spring"}, false, {}});
    EXPECT_EQ(adapters.indesignApply(fill), Turn::failure("InDesign isn't installed."));
    EXPECT_TRUE(fakes.scripts.calls().empty());

    fakes.workspace.install("com.adobe.InDesign", InDesignAdapter::bundlePath);
    fakes.workspace.launch({600, "com.adobe.InDesign", InDesignAdapter::bundlePath, "Adobe InDesign 2026"});
    reply("OK\nCover.tif\nBack.psd");
    EXPECT_EQ(adapters.indesignPreview(links, context), Turn::answer("I found 2 images with missing links.", "Cover.tif, Back.psd"));
    ASSERT_EQ(fakes.scripts.calls().size(), 1u);
    EXPECT_EQ(fakes.scripts.calls()[0].script, sent(InDesignAdapter::missingLinksScript(), 90));
}

TEST_F(LiveSessionAdaptersTest, LayoutProgramsArePreviewedAppliedAndUndone) {
    const auto context = HostContext::make("com.adobe.InDesign", "Adobe InDesign 2026");
    const Intent intent{"indesign.program", {{"program", "for image\nif landscape\nresize image to 120 180\nend\nend"},
                                             {"summary", "Resized the wide image"}}, ""};
    EXPECT_EQ(adapters.programPreview(intent, context), Turn::failure("Open the document in InDesign."));
    EXPECT_TRUE(fakes.scripts.calls().empty());

    fakes.workspace.install("com.adobe.InDesign", InDesignAdapter::bundlePath);
    fakes.workspace.launch({600, "com.adobe.InDesign", InDesignAdapter::bundlePath, "Adobe InDesign 2026"});
    reply(InDesignProgramFixture::reply());
    const auto plan = planOf(adapters.programPreview(intent, context));
    EXPECT_EQ(plan.title, "Resized the wide image.");
    EXPECT_EQ(plan.detail, "1 change");
    const auto changes = JSONBox::decode<InDesignProgram::Job>(plan.payload).changes;

    reply("OK");
    const auto applied = adapters.programApply(plan);
    EXPECT_EQ(successOf(applied).title, "Resized the wide image.");
    EXPECT_EQ(adapters.programUndo(undoOf(applied)), Turn::success("Undone.", ""));

    const auto calls = fakes.scripts.calls();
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
    const ActionPlan plan;
    const UndoRecord record;
    struct Case { Turn live; Turn own; };
    const Case cases[] = {
        {adapters.performPreview(perform, context), PerformAdapter::preview(perform, context)},
        {adapters.keynotePreview(footer, context), KeynoteAdapter::preview(footer, context, fakes.hosts)},
        {adapters.photoshopPreview(edit, context), PhotoshopAdapter::preview(edit, context, fakes.hosts)},
        {adapters.keynoteApply(plan), KeynoteAdapter::apply(plan, fakes.hosts)},
        {adapters.performApply(plan), PerformAdapter::apply(plan, fakes.hosts)},
        {adapters.photoshopApply(plan), PhotoshopAdapter::apply(plan, fakes.hosts)},
        {adapters.performUndo(record), PerformAdapter::undo(record, fakes.hosts)},
        {adapters.photoshopUndo(record), PhotoshopAdapter::undo(record, fakes.hosts)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.live, c.own);
}

}  // namespace
}  // namespace kestrune
