/*
 * Checks how a written AppleScript is vetted, proposed, run and undone by `PerformAdapter`. A
 * script goes through `rejection` to `preview`, which packs it into a plan's JSON payload; `apply`
 * decodes that payload, runs the script and returns an undo record carrying the same job, which
 * `undo` decodes in turn. The scripted applications stand in for the running programs: a test
 * queues replies first, then makes the calls, then compares the scripts that were sent. Photoshop
 * jobs differ in that a history marker is read before the script runs and decides which kind of
 * undo follows.
 */
#include "core/adapters/perform/perform_adapter.h"

#include <string>

#include <gtest/gtest.h>

#include "core/access/photoshop_script.h"
#include "core/adapters/adapter_test_support.h"
#include "core/model/host_context.h"
#include "core/model/intent.h"
#include "core/model/json_box.h"

namespace kestrune {
namespace {

const std::string shell = "Kestrune won't run a shell command.";
const std::string textEditScript = "tell application id \"com.apple.TextEdit\"\nset text of document 1 to \"Hello\"\nend tell";

// GoogleTest builds a new fixture for every test, so queued replies and recorded scripts never
// carry over from one test to the next.
class PerformAdapterTest : public testing::Test {
protected:
    ScriptedApplications apps;

    void startTextEdit() { apps.start("com.apple.TextEdit", "/System/Applications/TextEdit.app", "TextEdit"); }
    void startPhotoshop() { apps.start("com.adobe.Photoshop", "/Applications/Adobe Photoshop 2025.app", "Adobe Photoshop 2025"); }

    // Mirrors an engine answer: the script and its headline travel as the named arguments `code`
    // and `summary`. Both are moved, since the parameters are the helper's own copies.
    static Intent performIntent(std::string code, std::string summary) {
        return Intent{"perform", {{"code", std::move(code)}, {"summary", std::move(summary)}}, ""};
    }
    // Builds a plan straight from a job, skipping `preview`, so that a test can hand `apply` a job
    // that `preview` would have refused.
    static ActionPlan planFor(const PerformAdapter::Job& job) {
        ActionPlan plan;
        plan.adapter = "perform";
        plan.action = "perform";
        plan.payload = JSONBox::encode(job);
        return plan;
    }
    static UndoRecord recordFor(const PerformAdapter::Job& job) { return UndoRecord{"id", job.summary, "perform", "perform", JSONBox::encode(job)}; }
};

// The read of Photoshop's newest history state, taken before a Photoshop job runs.
const std::string markerScript = PhotoshopScript::tell(
    "(function () {\nif (app.documents.length < 1) return \"ERR\";\nreturn \"OK \" + (app.activeDocument.historyStates.length - 1);\n})()");

// `rejection` returns the sentence to show, or no value when the script may run. Each row pairs a
// script with one of these outcomes.
TEST_F(PerformAdapterTest, RejectsEmptyLargeAndShellReachingScripts) {
    struct Case {
        std::string script;
        std::optional<std::string> sentence;
    };
    // The size limit is 20,000 characters after trimming: the second row is 20,003 characters long
    // but trims to exactly 20,000 and passes, while 20,001 is one too many. The last two rows
    // guard against refusing too much: a plain edit passes, and so does a cell text holding "shell
    // script" without the "do" that makes it a command.
    const Case cases[] = {
        {" \n\r\t ", "The engine didn't write the edit."},
        {"\n\n" + std::string(20'000, 'a') + " \n", std::nullopt},  // the limit counts the trimmed text
        {std::string(20'001, 'a'), "That edit is too large."},
        {"DO SHELL SCRIPT \"ls\"", shell},
        {"-- osascript\nbeep", shell},                              // comments are read too
        {"do  shell\tscript \"ls\"", shell},                        // any white space between the words
        {"do\nshell\nscript \"ls\"", shell},
        {"do shell \u00ac\nscript \"ls\"", shell},              // a line continued by "¬"
        {"«event sysoexec» \"ls\"", shell},                        // the raw event of the same command
        {"<<event sysoexec>> \"ls\"", shell},
        {"run script \"beep\"", shell},
        {"set s to load script file \"x.scpt\"", shell},
        {"use framework \"Foundation\"\ncurrent application's NSTask's new()", shell},
        {textEditScript, std::nullopt},
        {"tell application \"Numbers\" to set value of cell \"A1\" of table 1 of sheet 1 of document 1 to \"shell script\"", std::nullopt},
    };
    for (const auto& c : cases) {
        // Names the failing row by the start of its script; the cut at 60 characters keeps the
        // 20,000-character rows out of the failure output.
        SCOPED_TRACE(c.script.substr(0, 60));
        EXPECT_EQ(PerformAdapter::rejection(c.script), c.sentence);
    }
}

// `preview` takes the target application from the context, not from the script, and keeps the
// headline to the summary's first line.
TEST_F(PerformAdapterTest, ProposesTheScriptForTheFrontApplication) {
    auto context = HostContext::make("com.apple.TextEdit", "TextEdit");
    context.windowTitle = "Notes.rtf";
    const std::string code = "  " + textEditScript + "\n";
    // The line break in the summary is where the title must end: "Wrote a greeting\nand saved"
    // becomes "Wrote a greeting" plus a full stop.
    const auto plan = planOf(PerformAdapter::preview(performIntent(code, "Wrote a greeting\nand saved"), context));
    EXPECT_EQ(plan.title, "Wrote a greeting.");
    EXPECT_EQ(plan.detail, "Notes.rtf");
    EXPECT_EQ(plan.preview, "");
    EXPECT_EQ(plan.risk, Risk::document);
    EXPECT_EQ(plan.adapter, "perform");
    EXPECT_EQ(plan.action, "perform");
    EXPECT_EQ(plan.expectedCount, 1);
    // The script is stored with its surrounding white space, so trimming serves the checks and
    // doesn't alter what will run. The marker is -1 because no history has been read yet.
    EXPECT_EQ(JSONBox::decode<PerformAdapter::Job>(plan.payload), (PerformAdapter::Job{"Wrote a greeting.", code, "com.apple.TextEdit", -1}));
    EXPECT_EQ(plan.payload.substr(0, 12), "{\"bundleID\":");  // keys sorted

    // With no window title the detail falls back to the application's name, and an empty summary
    // gives the title "Done."
    context.windowTitle.reset();
    const auto untitled = planOf(PerformAdapter::preview(performIntent(textEditScript, ""), context));
    EXPECT_EQ(untitled.title, "Done.");
    EXPECT_EQ(untitled.detail, "TextEdit");

    // A missing `code` argument must fail like an empty script instead of producing a plan with
    // nothing to run.
    EXPECT_EQ(failureSentence(PerformAdapter::preview(Intent{"perform", {}, ""}, context)), "The engine didn't write the edit.");
    EXPECT_EQ(failureSentence(PerformAdapter::preview(performIntent("do shell script \"ls\"", "List"), context)), shell);
    // Proposing must not touch the application: neither the good previews nor the refused ones may
    // send a script.
    EXPECT_TRUE(apps.scripts.calls().empty());
}

// Outside Photoshop no marker is read, so applying sends one script and undoing sends one more.
TEST_F(PerformAdapterTest, AppliesAJobAndUndoesItWithTheApplicationsUndo) {
    startTextEdit();
    const PerformAdapter::Job job{"Wrote a greeting.", textEditScript, "com.apple.TextEdit", -1};
    // The script's own result doesn't matter to `apply`: any text that comes back without an error
    // counts as success.
    apps.reply("ignored reply");
    const auto success = successOf(PerformAdapter::apply(planFor(job), apps.hosts));
    EXPECT_EQ(success.title, "Wrote a greeting.");
    EXPECT_EQ(success.detail, textEditScript);
    ASSERT_TRUE(success.undo);
    EXPECT_FALSE(success.undo->id.empty());
    EXPECT_EQ(success.undo->summary, "Wrote a greeting.");
    EXPECT_EQ(success.undo->adapter, "perform");
    EXPECT_EQ(success.undo->action, "perform");
    // The undo payload is the whole job, so `undo` can find the application again from the record
    // alone.
    EXPECT_EQ(JSONBox::decode<PerformAdapter::Job>(success.undo->payload), job);

    EXPECT_EQ(PerformAdapter::undo(*success.undo, apps.hosts), Turn::success("Undone.", ""));
    apps.expectScripts({{textEditScript, 90}, {"tell application id \"com.apple.TextEdit\"\nundo\nend tell", 20}});
}

// The marker has to be read before the job runs, because the job itself may add history states and
// move the newest index.
TEST_F(PerformAdapterTest, APhotoshopJobReadsItsMarkerFirstAndUndoesThroughHistory) {
    startPhotoshop();
    const std::string code = "tell application id \"com.adobe.Photoshop\" to do javascript \"app.activeDocument.flatten();\"";
    // Replies are used in the order they are queued: "OK 7" answers the marker read, the empty one
    // answers the job. Index 7 is the newest of eight states, as the script returns the length
    // minus one.
    apps.reply("OK 7");
    apps.reply("");
    const auto success = successOf(PerformAdapter::apply(planFor({"Flattened.", code, "com.adobe.Photoshop", -1}), apps.hosts));
    ASSERT_TRUE(success.undo);
    EXPECT_EQ(JSONBox::decode<PerformAdapter::Job>(success.undo->payload).marker, 7);

    apps.reply("OK");
    EXPECT_EQ(PerformAdapter::undo(*success.undo, apps.hosts), Turn::success("Undone.", ""));
    // The same record is undone a second time, now with the state gone from the history. The text
    // after "ERR " becomes the failure sentence.
    apps.reply("ERR That image change is no longer in Photoshop's history.");
    EXPECT_EQ(failureSentence(PerformAdapter::undo(*success.undo, apps.hosts)), "That image change is no longer in Photoshop's history.");
    apps.expectScripts({{markerScript, 20}, {code, 90}, {PhotoshopScript::undoScript(7), 30}, {PhotoshopScript::undoScript(7), 30}});
}

// When no marker can be read the job still runs, and its undo becomes the application's plain undo
// command.
TEST_F(PerformAdapterTest, APhotoshopJobWithoutAMarkerFallsBackToUndo) {
    startPhotoshop();
    const std::string code = "tell application id \"com.adobe.Photoshop\" to do javascript \"1\"";
    apps.reply("ERR");  // no document open: no marker
    // The job comes in with marker 4 so that the test can tell a fresh reading from a copied one:
    // a failed read must leave -1, not 4.
    const auto success = successOf(PerformAdapter::apply(planFor({"Ran.", code, "com.adobe.Photoshop", 4}), apps.hosts));
    ASSERT_TRUE(success.undo);
    EXPECT_EQ(JSONBox::decode<PerformAdapter::Job>(success.undo->payload).marker, -1);  // the proposal's marker is not trusted
    EXPECT_EQ(PerformAdapter::undo(*success.undo, apps.hosts), Turn::success("Undone.", ""));
    apps.expectScripts({{markerScript, 20}, {code, 90}, {"tell application id \"com.adobe.Photoshop\"\nundo\nend tell", 20}});
}

// Covers failures before anything is sent, then failures reported by the application itself.
TEST_F(PerformAdapterTest, FailuresCarryTheirSentencesAndSendNothingMore) {
    startTextEdit();
    ActionPlan garbled;
    // Valid JSON, but without the script and the application, so decoding it as a job has to fail.
    garbled.payload = "{\"summary\":\"Ran.\"}";
    EXPECT_EQ(failureSentence(PerformAdapter::apply(garbled, apps.hosts)), "Kestrune lost that edit.");
    // `apply` checks the script again by itself; a plan that didn't come through `preview` gets
    // the same refusal.
    EXPECT_EQ(failureSentence(PerformAdapter::apply(planFor({"Ran.", "osascript", "com.apple.TextEdit", -1}), apps.hosts)), shell);
    // An array parses as JSON but isn't a job, so the undo is refused before a script is built.
    EXPECT_EQ(failureSentence(PerformAdapter::undo(UndoRecord{"id", "", "perform", "perform", "[]"}, apps.hosts)), "Kestrune can't undo that.");
    // An identifier that could close the script's quotes never reaches a script.
    for (const std::string bundleID : {"com.apple.TextEdit\"\ndo shell script \"ls", "", "com apple"}) {
        SCOPED_TRACE(bundleID);
        EXPECT_EQ(failureSentence(PerformAdapter::undo(recordFor({"Ran.", textEditScript, bundleID, -1}), apps.hosts)),
                  "Kestrune can't undo that.");
    }
    // This has to stand before the scripted failures below, because those calls do reach the
    // application.
    EXPECT_TRUE(apps.scripts.calls().empty());

    // An error from the application reaches the user word for word, both from `apply` and from
    // `undo`.
    apps.failScript("TextEdit got an error: Can't get document 1.");
    EXPECT_EQ(failureSentence(PerformAdapter::apply(planFor({"Ran.", textEditScript, "com.apple.TextEdit", -1}), apps.hosts)),
              "TextEdit got an error: Can't get document 1.");
    apps.failScript("TextEdit got an error: Nothing to undo.");
    EXPECT_EQ(failureSentence(PerformAdapter::undo(recordFor({"Ran.", textEditScript, "com.apple.TextEdit", -1}), apps.hosts)),
              "TextEdit got an error: Nothing to undo.");
}

}  // namespace
}  // namespace kestrune
