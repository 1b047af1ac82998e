/*
 * Checks how JavaScript edits for Photoshop are vetted, proposed, run, undone, and how the open
 * image is described. An edit passes `rejection` and `preview` into a plan's payload; `apply`
 * wraps it in a guard script whose reply carries the history index from before the edit. That
 * index replaces the placeholder -1 in the undo record, and `undo` uses it to make the old state
 * current again. Replies start with "OK" or "ERR", and the tests queue them before the call that
 * consumes them. Where a call must be refused early, the list of sent scripts is checked to be
 * empty.
 */
#include "core/adapters/photoshop/photoshop_adapter.h"

#include <string>

#include <gtest/gtest.h>

#include "core/access/photoshop_script.h"
#include "core/adapters/adapter_test_support.h"
#include "core/model/host_context.h"
#include "core/model/intent.h"
#include "core/model/json_box.h"

namespace kestrune {
namespace {

// One sentence serves all the refusals for reaching outside the document, so the rows below don't
// tell which pattern matched.
const std::string refused = "Kestrune won't let the engine touch files or other applications.";

// The guard every edit runs in, written out line by line so that a change to it shows here.
std::string guardFor(const std::string& javascript) {
    // The order of the guard's lines matters. The document check comes first because
    // `activeDocument` fails without one, and the marker is taken before the edit adds its own
    // states. The edit sits in an inner function, so a `return` in it ends just the edit and the
    // outer function still reports the marker. A thrown error is turned into an "ERR" reply
    // instead of failing the script.
    return PhotoshopScript::tell("(function () {\n"
                                 "if (app.documents.length < 1) return \"ERR Open an image in Photoshop first.\";\n"
                                 "app.displayDialogs = DialogModes.NO;\n"
                                 "var doc = app.activeDocument;\n"
                                 "var marker = doc.historyStates.length - 1;\n"
                                 "try {\n"
                                 "(function () {\n" +
                                 javascript +
                                 "\n"
                                 "})();\n"
                                 "} catch (err) {\n"
                                 "return \"ERR \" + err.message;\n"
                                 "}\n"
                                 "return \"OK \" + marker;\n"
                                 "})()");
}

// Each test gets its own set of applications with Photoshop not running; a test that needs it must
// call `startPhotoshop` first.
class PhotoshopAdapterTest : public testing::Test {
protected:
    ScriptedApplications apps;

    void startPhotoshop() { apps.start("com.adobe.Photoshop", "/Applications/Adobe Photoshop 2025.app", "Adobe Photoshop 2025"); }

    static Intent editIntent(std::string code, std::string summary = "Brighten the sky") {
        return Intent{"photoshop.edit", {{"code", std::move(code)}, {"summary", std::move(summary)}}, ""};
    }
    // Encodes an edit directly into a plan, so `apply` can be tested with edits that never went
    // through `preview`.
    static ActionPlan planFor(const PhotoshopAdapter::Edit& edit) {
        ActionPlan plan;
        plan.adapter = "photoshop";
        plan.action = "edit";
        plan.payload = JSONBox::encode(edit);
        return plan;
    }
    // Varies just the marker, since that is what decides how an undo goes; the code "x" is a
    // filler that `undo` doesn't run.
    static UndoRecord recordFor(std::int64_t marker) {
        return UndoRecord{"id", "Brighten the sky.", "photoshop", "edit", JSONBox::encode(PhotoshopAdapter::Edit{"Brighten the sky.", "x", marker})};
    }
};

// Pins the identifiers by which the adapter is found; the skill name here must match the tool name
// that `preview` accepts.
TEST_F(PhotoshopAdapterTest, RegistersItsOneSkill) {
    const auto& row = PhotoshopAdapter::registration();
    EXPECT_EQ(row.adapterID, "photoshop");
    EXPECT_EQ(row.bundleIDs, std::vector<std::string>{"com.adobe.Photoshop"});
    EXPECT_EQ(row.skillIDs, std::vector<std::string>{"photoshop.edit"});
}

// `rejection` gives the sentence to show, or no value when the edit may run. It works on the text
// alone, so no application has to be started.
TEST_F(PhotoshopAdapterTest, RejectsEmptyLargeAndOutsideReachingScripts) {
    struct Case {
        std::string javascript;
        std::optional<std::string> sentence;
    };
    // The limit is 12,000 characters after trimming: 12,002 with the two line breaks still passes,
    // 12,001 letters don't. The row ending in "é" has 12,000 characters but 12,001 bytes in UTF-8,
    // so counting bytes would refuse it. The last rows hold near misses that must pass, such as
    // `colorProfileName`, where "file" appears inside a name but no parenthesis follows it.
    const Case cases[] = {
        {" \n\t ", "The engine didn't write the edit."},
        {"\n" + std::string(12'000, 'a') + "\n", std::nullopt},  // the limit counts the trimmed text
        {std::string(12'001, 'a'), "That edit is too large."},
        {std::string(11'999, 'a') + "é", std::nullopt},           // characters, not bytes
        {"doc.saveAs(new File('/tmp/x.psd'));", refused},
        {"app.open(FILE('/tmp/x.psd'));", refused},                // any letter case
        {"doc.saveAs(someFile('/tmp/x'));", refused},              // any name ending in file(
        {"var f = Folder('/Users');", refused},
        {"var f = File (p);", refused},                           // a space before the parenthesis
        {"var f = new\n\tFile(p);", refused},
        {"app . system('ls');", refused},                         // spaces around the dot
        {"system.callSystem('ls');", refused},
        {"var p = x.execute ();", refused},
        {"eval('1 + 1');", refused},
        {"$.evalFile('/tmp/a.jsx');", refused},
        {"var b = new BridgeTalk();", refused},
        {"var s = new Socket ();", refused},
        {"// do shell script\ndoc.flatten();", refused},          // comments are read too
        {"app.doScript('osascript');", refused},
        {"app.activeDocument.activeLayer.opacity = 50;", std::nullopt},
        {"var doc = app.activeDocument;\ndoc.resizeImage(UnitValue(800, 'px'));\ndoc.flatten();", std::nullopt},
        {"var profile = app.activeDocument.colorProfileName;", std::nullopt},
        {"app.activeDocument.artLayers.add().name = 'Notes';", std::nullopt},
    };
    for (const auto& c : cases) {
        // Shows the start of the failing script and leaves out the rest of the 12,000-character
        // rows.
        SCOPED_TRACE(c.javascript.substr(0, 60));
        EXPECT_EQ(PhotoshopAdapter::rejection(c.javascript), c.sentence);
    }
}

// Photoshop must be running for the proposal, yet nothing is sent to it until the edit is applied.
TEST_F(PhotoshopAdapterTest, ProposesTheEditWithItsHeadline) {
    startPhotoshop();
    auto context = HostContext::make("com.adobe.Photoshop", "Adobe Photoshop 2025");
    context.windowTitle = "sky.psd @ 50%";
    const std::string code = "  app.activeDocument.activeLayer.opacity = 80;\n";
    // The summary has two lines, and the title keeps the first: "Brighten the sky" with a full
    // stop added.
    const auto plan = planOf(PhotoshopAdapter::preview(editIntent(code, "Brighten the sky\nthen save"), context, apps.hosts));
    EXPECT_EQ(plan.title, "Brighten the sky.");
    EXPECT_EQ(plan.detail, "sky.psd @ 50%");
    EXPECT_EQ(plan.preview, "");
    EXPECT_EQ(plan.risk, Risk::document);
    EXPECT_EQ(plan.adapter, "photoshop");
    EXPECT_EQ(plan.action, "edit");
    EXPECT_EQ(plan.expectedCount, 1);
    // The code goes untrimmed, and the payload's keys come sorted.
    EXPECT_EQ(JSONBox::decode<PhotoshopAdapter::Edit>(plan.payload), (PhotoshopAdapter::Edit{"Brighten the sky.", code, -1}));
    EXPECT_TRUE(plan.payload.starts_with("{\"code\":"));

    // A blank summary and a missing window title each have their own fallback, so the plan never
    // shows an empty title or detail here.
    context.windowTitle.reset();
    const auto untitled = planOf(PhotoshopAdapter::preview(editIntent("doc.flatten();", " "), context, apps.hosts));
    EXPECT_EQ(untitled.title, "Update the image.");
    EXPECT_EQ(untitled.detail, "The open image.");
    EXPECT_TRUE(apps.scripts.calls().empty());
}

// Photoshop isn't started until late in this test, which shows the order of the checks: an empty
// edit is reported even while Photoshop is closed.
TEST_F(PhotoshopAdapterTest, PreviewRefusesOtherToolsScriptsAndAMissingPhotoshop) {
    const auto context = HostContext::make("com.adobe.Photoshop", "Adobe Photoshop 2025");
    Intent spaced = editIntent("doc.flatten();");
    // The trailing space makes this another tool: names are compared exactly, not trimmed.
    spaced.tool = "photoshop.edit ";
    EXPECT_EQ(failureSentence(PhotoshopAdapter::preview(spaced, context, apps.hosts)), "Kestrune doesn't have that Photoshop action.");
    EXPECT_EQ(failureSentence(PhotoshopAdapter::preview(Intent{"photoshop.edit", {}, ""}, context, apps.hosts)),
              "The engine didn't write the edit.");
    // The edit itself is acceptable here, so the sentence can come just from Photoshop not
    // running.
    EXPECT_EQ(failureSentence(PhotoshopAdapter::preview(editIntent("doc.flatten();"), context, apps.hosts)),
              "Open the image in Photoshop first.");
    startPhotoshop();
    EXPECT_EQ(failureSentence(PhotoshopAdapter::preview(editIntent("app.open(File('/x'));"), context, apps.hosts)), refused);
}

// Follows the marker through a run: -1 in the plan, 12 in the guard's reply, 12 in the undo
// record.
TEST_F(PhotoshopAdapterTest, ApplyRunsTheGuardAndKeepsTheMarkerItReports) {
    startPhotoshop();
    const std::string code = "app.activeDocument.activeLayer.opacity = 80;";
    // The trailing line break must be dropped before the number is read.
    apps.reply("OK 12\n");
    const auto success = successOf(PhotoshopAdapter::apply(planFor({"Dim the layer.", code, -1}), apps.hosts));
    // What is sent is the guard around the edit, not the edit alone; without it there would be no
    // marker to undo to.
    apps.expectScripts({{guardFor(code), 90}});
    EXPECT_EQ(success.title, "Dim the layer.");
    EXPECT_EQ(success.detail, "Undo puts the image back.");
    ASSERT_TRUE(success.undo);
    EXPECT_FALSE(success.undo->id.empty());
    EXPECT_EQ(success.undo->summary, "Dim the layer.");
    EXPECT_EQ(success.undo->adapter, "photoshop");
    EXPECT_EQ(success.undo->action, "edit");
    // Title, code and marker are compared together, so the reply may change the marker but nothing
    // else in the edit.
    EXPECT_EQ(JSONBox::decode<PhotoshopAdapter::Edit>(success.undo->payload), (PhotoshopAdapter::Edit{"Dim the layer.", code, 12}));
}

// The first word of the reply decides between success and failure, and the rest is either the
// marker or the reason.
TEST_F(PhotoshopAdapterTest, ApplyReadsEachKindOfReply) {
    startPhotoshop();
    struct Case {
        std::string reply;
        std::optional<std::int64_t> marker;  // none: the apply fails with `failure`
        std::string failure;
    };
    // A reply of "OK" without a readable number is still a success, because the edit has been
    // made; the marker stays -1. "ERR Bad layer" yields "Bad layer", while "ERR " has nothing
    // after it and gets a general sentence.
    const Case cases[] = {
        {"OK 12", 12, ""},
        {"OK", -1, ""},                      // no number: kept, but the undo will refuse
        {"OK twelve", -1, ""},
        {"ERR ", std::nullopt, "Photoshop couldn't make that edit."},
        {"ERR Bad layer", std::nullopt, "Bad layer"},
        {"ERR Open an image in Photoshop first.", std::nullopt, "Open an image in Photoshop first."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        apps.reply(c.reply);
        const auto turn = PhotoshopAdapter::apply(planFor({"Edit.", "doc.flatten();", -1}), apps.hosts);
        if (!c.marker) {
            EXPECT_EQ(failureSentence(turn), c.failure);
            // A failed turn has no undo record, so the checks below don't apply to it.
            continue;
        }
        const auto success = successOf(turn);
        ASSERT_TRUE(success.undo);
        EXPECT_EQ(JSONBox::decode<PhotoshopAdapter::Edit>(success.undo->payload).marker, *c.marker);
    }
}

// Goes through the refusals in turn: Photoshop closed, a payload that can't be decoded, then an
// edit that breaks the rules.
TEST_F(PhotoshopAdapterTest, ApplyFailsBeforeRunningWhatItCannotRun) {
    EXPECT_EQ(failureSentence(PhotoshopAdapter::apply(planFor({"Edit.", "doc.flatten();", -1}), apps.hosts)),
              "Open the image in Photoshop first.");
    startPhotoshop();
    // The payload is valid JSON but lacks the code and the marker, so there is no edit to run.
    ActionPlan garbled;
    garbled.payload = "{\"summary\":\"Edit.\"}";
    EXPECT_EQ(failureSentence(PhotoshopAdapter::apply(garbled, apps.hosts)), "Kestrune lost the image change.");
    // The rules are applied again at this point, so an edit placed directly in a plan is held to
    // them as well.
    EXPECT_EQ(failureSentence(PhotoshopAdapter::apply(planFor({"Edit.", "new Folder('/x').remove();", -1}), apps.hosts)), refused);
    EXPECT_TRUE(apps.scripts.calls().empty());
    // Here the script itself fails, unlike an "ERR" reply, which is a normal answer. The
    // application's message is passed on unchanged.
    apps.failScript("Adobe Photoshop got an error: General Photoshop error.");
    EXPECT_EQ(failureSentence(PhotoshopAdapter::apply(planFor({"Edit.", "doc.flatten();", -1}), apps.hosts)),
              "Adobe Photoshop got an error: General Photoshop error.");
}

// The record's marker goes into the undo script as it is: 12 stored means state 12 is made
// current.
TEST_F(PhotoshopAdapterTest, UndoMakesTheMarkedStateCurrent) {
    startPhotoshop();
    apps.reply("OK");
    EXPECT_EQ(PhotoshopAdapter::undo(recordFor(12), apps.hosts), Turn::success("Restored the image.", ""));
    apps.expectScripts({{PhotoshopScript::undoScript(12), 30}});
}

// First the cases where no script may be sent, then those where Photoshop answers but the undo
// still fails.
TEST_F(PhotoshopAdapterTest, UndoPassesOnWhatStopsIt) {
    EXPECT_EQ(failureSentence(PhotoshopAdapter::undo(recordFor(3), apps.hosts)), "Open Photoshop to undo that.");
    startPhotoshop();
    // A marker of -1 is what an "OK" without a number leaves behind. It names no history state, so
    // the undo is refused before anything is sent.
    EXPECT_EQ(failureSentence(PhotoshopAdapter::undo(recordFor(-1), apps.hosts)), "Kestrune can't undo that image change.");
    EXPECT_EQ(failureSentence(PhotoshopAdapter::undo(UndoRecord{"id", "", "photoshop", "edit", "not json"}, apps.hosts)),
              "Kestrune can't undo that image change.");
    EXPECT_TRUE(apps.scripts.calls().empty());

    apps.reply("ERR That image change is no longer in Photoshop's history.");
    EXPECT_EQ(failureSentence(PhotoshopAdapter::undo(recordFor(3), apps.hosts)), "That image change is no longer in Photoshop's history.");
    // An "ERR" without a reason falls back to the same sentence as a record that can't be undone.
    apps.reply("ERR");
    EXPECT_EQ(failureSentence(PhotoshopAdapter::undo(recordFor(3), apps.hosts)), "Kestrune can't undo that image change.");
    apps.failScript("Adobe Photoshop got an error: Not now.");
    EXPECT_EQ(failureSentence(PhotoshopAdapter::undo(recordFor(3), apps.hosts)), "Adobe Photoshop got an error: Not now.");
}

// The summary is extra information about the image, so every failure here gives no value instead
// of an error sentence.
TEST_F(PhotoshopAdapterTest, DocumentSummaryDescribesTheOpenImage) {
    EXPECT_EQ(PhotoshopAdapter::documentSummary(apps.hosts), std::nullopt);  // not running: nothing sent
    EXPECT_TRUE(apps.scripts.calls().empty());
    startPhotoshop();
    // The ASCII unit separator splits the fields. Names of files and layers may hold spaces and
    // commas, which would break a split on those.
    const std::string sep = "\x1f";
    // Seven fields: name, width, height, mode, layer count, active layer and its kind. White space
    // around the reply goes, and "DocumentMode.RGB" is shortened to "RGB".
    apps.reply("  harbour.psd" + sep + "4000" + sep + "3000" + sep + "DocumentMode.RGB" + sep + "3" + sep + "Background" + sep +
               "background\n");
    EXPECT_EQ(PhotoshopAdapter::documentSummary(apps.hosts),
              "harbour.psd, 4000×3000 px, RGB, 3 layers. The active layer \"Background\" is a background layer.");
    // Sizes are asked for in pixels and rounded, because the document may be set to another unit.
    // The "ERR" line keeps `activeDocument` from being read with nothing open.
    apps.expectScripts({{PhotoshopScript::tell("(function () {\n"
                                               "if (app.documents.length < 1) return \"ERR\";\n"
                                               "var doc = app.activeDocument;\n"
                                               "var layer = doc.activeLayer;\n"
                                               "return [doc.name, Math.round(doc.width.as(\"px\")), Math.round(doc.height.as(\"px\")), "
                                               "String(doc.mode), doc.layers.length, layer.name, layer.isBackgroundLayer ? \"background\" "
                                               ": \"layer\"].join(\"\x1f\");\n"
                                               "})()"),
                         20}});

    struct Case {
        std::string reply;
        std::optional<std::string> summary;
    };
    // The count isn't fitted to the noun, so one layer reads "1 layers", and an unnamed layer
    // keeps its empty quotes. An "ERR" or blank reply gives no summary.
    const Case cases[] = {
        {"a.psd" + sep + "10" + sep + "20" + sep + "DocumentMode.CMYK" + sep + "1" + sep + "" + sep + "layer",
         "a.psd, 10×20 px, CMYK, 1 layers. The active layer \"\" is a layer."},
        {"ERR", std::nullopt},
        {" \n", std::nullopt},
        {"a.psd" + sep + "10", "a.psd" + sep + "10"},  // too few fields: the reply as it came
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        apps.reply(c.reply);
        EXPECT_EQ(PhotoshopAdapter::documentSummary(apps.hosts), c.summary);
    }
    // A script error must not escape from the summary; it ends as no value, like a closed
    // Photoshop.
    apps.failScript("Adobe Photoshop got an error.");
    EXPECT_EQ(PhotoshopAdapter::documentSummary(apps.hosts), std::nullopt);
}

}  // namespace
}  // namespace kestrune
