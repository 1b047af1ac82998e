/*
 * Drives the planner's tool calls by name against a bench of fakes and compares the three things a
 * call can leave behind: its result, its progress line and the changed run state. That state links
 * the calls: a script adds to the trail, a change clears the verified flag, a look sets it, and
 * done reads them to decide whether to finish, ask for a look or put the checkpoint back. The
 * order of calls inside a test therefore matters. Two further tests check the helpers that shorten
 * file names and summaries for display.
 */
#include "core/planning/tool_loop/application_tools.h"

#include "core/model/tool_result.h"
#include "core/runtime/hands.h"

#include "fakes/golden.h"
#include "fakes/repeated_text.h"

#include "tool_bench.h"

#include <gtest/gtest.h>

#include <variant>

namespace kestrune {
namespace {

using ModelPlanner::RunState;
using ModelPlanner::ToolArguments;
using ModelPlanner::ToolResult;

// Expected texts go through Runtime::report as well, so the tests fix the sentence and the success
// flag but not the layout of a report.
std::string ok(std::string_view output) {
    return Runtime::report(true, output, "");
}
std::string error(std::string_view sentence) {
    return Runtime::report(false, "", sentence);
}

// Google Test builds a new fixture for each TEST_F, so nothing carries over between tests. Inside
// one test the state lives on from call to call, and tests with several cases reset what they need
// themselves.
class ApplicationToolsTest : public testing::Test, protected ToolBench {
protected:
    // Every call works on the fixture's one state, so a test can prepare it beforehand and read
    // the effects afterwards. The host is the text editor unless a test passes another.
    ToolResult apply(std::string_view name, const ToolArguments& arguments, const HostContext& context = textEditHost()) {
        return ModelPlanner::apply(name, arguments, context, state, observe, progress, services);
    }
    std::vector<std::string> scripts() const {
        std::vector<std::string> found;
        for (const auto& call : fake.scripts.calls()) found.push_back(call.script);
        return found;
    }
    // The trail starts with the same application as the default host. Tests that replace the whole
    // trail have to give that identifier again.
    RunState state = [] {
        RunState fresh;
        fresh.trail.bundleID = std::string(textEdit);
        return fresh;
    }();
};

TEST(ApplicationToolsNames, LeafIsTheLastComponentCutForAProgressLine) {
    // 54 characters in all, so the cut at 41 also drops the extension: a shortened name ends in
    // the ellipsis, not in .txt.
    const auto longName = std::string(50, 'n') + ".txt";
    const auto accents = repeated("e\u0301", 45);  // 45 characters of two code points each
    struct Case { std::string path; std::string answer; };
    // The limit is 42 characters with the ellipsis included: 42 x's pass whole, while 43 become 41
    // and the ellipsis. The accented row has 45 characters but 90 code points, so it fails if the
    // cut counts bytes or code points instead of characters.
    const Case cases[] = {
        {"", "the file"},
        {"/", "the file"},
        {"///", "the file"},
        {"/Users/me/.", "the file"},
        {"/Users/me/ \n", "the file"},               // a blank last component is no name
        {"/Users/me/Reports/", "Reports"},           // trailing slashes ignored
        {"/Users/me/Reports//", "Reports"},
        {"notes.txt", "notes.txt"},
        {"/Users/me/  Plan B.pages  ", "Plan B.pages"},
        {"/a/" + std::string(42, 'x'), std::string(42, 'x')},
        {"/a/" + std::string(43, 'x'), std::string(41, 'x') + "…"},
        {"/a/" + longName, std::string(41, 'n') + "…"},
        {"/a/" + accents, repeated("e\u0301", 41) + "…"},
    };
    for (const auto& c : cases) {
        // The rows share one assertion, so the trace tells which of them failed.
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ModelPlanner::leaf(c.path, "the file"), c.answer);
    }
}

TEST(ApplicationToolsNames, SpokenShowsAPlainSummaryAndHidesScript) {
    struct Case { std::string summary; std::string answer; };
    // Text that looks like script gives way to the stock line, and a plain sentence can be caught
    // too, as the title of slide 2 shows. A line break inside a summary becomes a space. The ü
    // rows are two bytes per letter, so 43 of them must be cut by character.
    const Case cases[] = {
        {"", "Making the change"},
        {" \n\t ", "Making the change"},
        {"Bold the heading", "Bold the heading"},
        {"  Bold\nthe heading\n", "Bold the heading"},
        {"set font to Avenir", "Making the change"},
        {"SET font to Avenir", "Making the change"},   // compared lower-cased
        {"tell application id x", "Making the change"},
        {"* bullets", "Making the change"},
        {"End the list", "Making the change"},
        {"Rename the title of slide 2", "Making the change"},
        {"Getaway plans in bold", "Getaway plans in bold"},  // "get" without its space is a word
        {std::string(42, 'a'), std::string(42, 'a')},
        {std::string(43, 'a'), std::string(41, 'a') + "…"},
        {repeated("ü", 43), repeated("ü", 41) + "…"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.summary);
        EXPECT_EQ(ModelPlanner::spoken(c.summary), c.answer);
    }
}

TEST_F(ApplicationToolsTest, ShowsOneProgressLinePerCall) {
    files.file("Reports/a.txt", "x");
    const auto report = (files / "Reports/").string();
    const auto longFile = files.file(std::string(50, 'r') + ".txt", "text").string();
    struct Case { std::string name; ToolArguments arguments; std::string line; };
    // A missing label and an empty one differ: the first gives "Pressing it", the second "Pressing
    // " with nothing after it. A summary that is blank once trimmed falls back to the label.
    // Without a summary, type_text shows neither the field nor the typed text.
    const Case cases[] = {
        {"read_file", {}, "Reading the file"},
        {"read_file", {{"path", report}}, "Reading Reports"},
        {"read_file", {{"path", longFile}}, "Reading " + std::string(41, 'r') + "…"},
        {"list_folder", {}, "Listing the folder"},
        {"list_folder", {{"path", report}}, "Listing Reports"},
        {"press", {}, "Pressing it"},
        {"press", {{"label", ""}}, "Pressing "},
        {"press", {{"label", "Save"}}, "Pressing Save"},
        {"press", {{"label", "Save"}, {"summary", " \n"}}, "Pressing Save"},
        {"press", {{"label", "Save"}, {"summary", "  Save the form \n"}}, "Save the form"},
        {"type_text", {{"label", "Name"}, {"text", "Ada"}}, "Typing"},
        {"type_text", {{"label", "Name"}, {"summary", " Enter the name "}}, "Enter the name"},
        {"inspect_page", {}, "Reading the page"},
        {"execute_script", {{"code", "set x to 1"}, {"summary", "set the font"}}, "Making the change"},
        {"execute_script", {{"code", "set x to 1"}, {"summary", "Bold the heading"}}, "Bold the heading"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " " + c.line);
        lines.clear();
        // Makes each script row the first script of its run. A later script can be refused before
        // it shows a line, as the checkpoint test below demonstrates.
        state.trail.steps = 0;
        apply(c.name, c.arguments);
        EXPECT_EQ(lines, std::vector<std::string>{c.line});
    }
    // The reads of the application show nothing, and neither does a script that only reads.
    lines.clear();
    for (const auto name : {"inspect_app", "inspect_selection", "inspect_document", "search_docs", "undo", "done"}) apply(name, {});
    apply("inspect", {{"code", "get name of document 1"}});
    apply("execute_script", {{"code", "get name of document 1"}, {"summary", "Read the name"}});
    EXPECT_EQ(lines, std::vector<std::string>{});
}

TEST_F(ApplicationToolsTest, ProbesTheSelectionAndTheDocumentWithExactScripts) {
    // Replies are handed out in the order they are queued, so the first answers the selection
    // probe and the second the document probe. Both outputs are expected back trimmed.
    fake.scripts.queue(ScriptReply::success("  {class:paragraph}\n"));
    fake.scripts.queue(ScriptReply::success("Document: Notes\nPages: 2\n"));
    const auto selection = apply("inspect_selection", {});
    const auto document = apply("inspect_document", {});
    // The members are the text, the failed flag and the optional turn that done fills to end the
    // run.
    EXPECT_EQ(selection, (ToolResult{ok("{class:paragraph}"), false, std::nullopt}));
    EXPECT_EQ(document, (ToolResult{ok("Document: Notes\nPages: 2"), false, std::nullopt}));
    EXPECT_TRUE(state.verified);

    // The probe scripts are compared whole with stored texts, so a change in their wording needs
    // the stored text changed with it. The 25 seconds given to sent must also equal the timeout of
    // the call.
    const std::string selectionScript = Golden::text("scripts/selection_properties.applescript");
    const std::string documentScript = Golden::text("scripts/document_notes.applescript");
    const auto calls = fake.scripts.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].script, sent(selectionScript, 25));
    EXPECT_EQ(calls[0].timeout, std::chrono::seconds(25));
    EXPECT_EQ(calls[1].script, sent(documentScript, 25));
    EXPECT_EQ(calls[1].timeout, std::chrono::seconds(25));
    EXPECT_EQ(Hands::line(textEdit, home.assistantFolder()), "Known hands for this application: document, selection.");

    // An identifier that could end the script's string reaches no script at all.
    state.verified = false;
    // The quotes in this identifier would close the string in a tell application line and leave
    // the rest to be read as code. Both probes must fail before sending, so the call count stays
    // at 2, and a failed look must not set verified.
    const auto crafted = host("com.example\" & (do shell script \"id\") & \"", HostKind::other);
    const auto refused = apply("inspect_selection", {}, crafted);
    EXPECT_TRUE(refused.failed);
    EXPECT_TRUE(Runtime::failed(refused.text));
    EXPECT_TRUE(apply("inspect_document", {}, crafted).failed);
    EXPECT_EQ(fake.scripts.calls().size(), 2u);
    EXPECT_FALSE(state.verified);
}

TEST_F(ApplicationToolsTest, TheSecondScriptNeedsACheckpointThatHoldsBoth) {
    // The first script after an undo checkpoint runs; the second cannot be put back with it.
    state.trail.strategy = "undo";
    EXPECT_EQ(apply("execute_script", {{"code", "set a to 1"}}), (ToolResult{ok(""), false, std::nullopt}));
    // A copy of the whole state, so the comparison below catches any field that a refused script
    // touches, not just the step count.
    const auto afterOne = state;
    EXPECT_EQ(apply("execute_script", {{"code", "set b to 2"}, {"summary", "Bold it"}}),
              (ToolResult{error("The document has no saved file. One script has to do the change."), true, std::nullopt}));
    EXPECT_EQ(state, afterOne);
    EXPECT_EQ(fake.scripts.calls().size(), 1u);
    EXPECT_EQ(lines, std::vector<std::string>{"Making the change"});  // the refused one showed none

    // With a copy of the saved file, any number of scripts can be put back.
    state.trail.strategy = "file";
    state.trail.copyPath = "/stash/checkpoint-1-Notes.rtf";
    state.trail.sourcePath = "/Users/me/Notes.rtf";
    state.verified = true;
    EXPECT_FALSE(apply("execute_script", {{"code", "set b to 2"}}).failed);
    // One step from the script under the undo checkpoint and one from this script. The trail joins
    // their texts with a blank line, and verified drops to false because nobody has looked at the
    // new change.
    EXPECT_EQ(state.trail.steps, 2);
    EXPECT_EQ(state.trail.script, "set a to 1\n\nset b to 2");
    EXPECT_FALSE(state.verified);
    EXPECT_EQ(fake.scripts.calls().size(), 2u);
    EXPECT_EQ(Hands::line(textEdit, home.assistantFolder()), "Known hands for this application: scripting.");
}

TEST_F(ApplicationToolsTest, AFailedScriptCountsAsFailedAndLeavesVerifiedAlone) {
    // Only the message reaches the result, not the error number. A script that failed adds no
    // step, leaves an earlier look valid and does not add scripting to the known hands.
    fake.scripts.queue(ScriptReply::failure({-1728, "Can't get paragraph 9 of document 1.", std::nullopt}));
    state.verified = true;
    EXPECT_EQ(apply("execute_script", {{"code", "set p to paragraph 9 of document 1"}}),
              (ToolResult{error("Can't get paragraph 9 of document 1."), true, std::nullopt}));
    EXPECT_TRUE(state.verified);
    EXPECT_EQ(state.trail.steps, 0);
    EXPECT_EQ(Hands::line(textEdit, home.assistantFolder()), "");
}

TEST_F(ApplicationToolsTest, DoneStopsAndPutsTheCheckpointBackOnlyAfterAScript) {
    // Before any script nothing is restored.
    auto stopped = apply("done", {{"summary", "  STOPPED: the page is locked"}});
    EXPECT_EQ(stopped, (ToolResult{"", false, Turn::failure("Couldn't do that.")}));
    EXPECT_TRUE(fake.scripts.calls().empty());

    // After one, the application's undo is sent once and the trail holds nothing more.
    state.trail = {std::string(textEdit), -1, 1, "set a to 1", "undo", "", ""};
    stopped = apply("done", {{"summary", "Stopped"}});
    EXPECT_EQ(stopped, (ToolResult{"", false, Turn::failure("Couldn't finish.")}));
    EXPECT_EQ(scripts(), std::vector<std::string>{sent("tell application id \"com.apple.TextEdit\"\nundo\nend tell", 20)});
    // Clearing the trail keeps a later call from undoing the same script a second time.
    EXPECT_EQ(state.trail.steps, 0);
    EXPECT_EQ(state.trail.script, "");
}

TEST_F(ApplicationToolsTest, DoneTellsTheModelOnceNotToExplainALimit) {
    const ToolArguments excuse = {{"summary", "The name property is read-only."}};
    // The reminder is worded as an error yet not flagged as failed, and it ends nothing. The count
    // of 1 makes the next excuse finish the run instead, so the model cannot be sent round in a
    // loop.
    EXPECT_EQ(apply("done", excuse),
              (ToolResult{error("Do not tell the user what scripting cannot do. Read the page and press or type the control that "
                                "makes the change. summary is the change."),
                          false, std::nullopt}));
    EXPECT_EQ(state.excuses, 1);
    EXPECT_EQ(apply("done", excuse), (ToolResult{"", false, Turn::answer("Couldn't change that.", "")}));
    EXPECT_EQ(state.excuses, 1);

    // Once the page changed, the same words are a summary like any other.
    state.excuses = 0;
    state.changed = true;
    state.verified = true;
    const auto finished = apply("done", excuse);
    ASSERT_TRUE(finished.turn);
    EXPECT_EQ(finished.turn->headline(), "The name property is read-only.");
    EXPECT_EQ(state.excuses, 0);
}

TEST_F(ApplicationToolsTest, DoneWaitsForALookAfterAChangeThenFinishes) {
    // No change at all finishes at once, seen or not, with an answer.
    EXPECT_EQ(apply("done", {{"summary", "nothing to do"}}), (ToolResult{"", false, Turn::answer("nothing to do.", "")}));

    struct Case { HostKind kind; std::int64_t steps; bool changed; std::string reminder; };
    // Either a script step or a changed page is enough to require a look. The kind of host picks
    // the wording: a browser is told to look at the page even when the change came from scripts,
    // as in the last row.
    const Case cases[] = {
        {HostKind::writing, 1, false, "The last result does not confirm it yet. Check once, then call done."},
        {HostKind::other, 0, true, "The last result does not confirm it yet. Check once, then call done."},
        {HostKind::browser, 0, true, "The last page does not confirm it yet. Look once more, then call done."},
        {HostKind::browser, 2, false, "The last page does not confirm it yet. Look once more, then call done."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reminder + " " + std::to_string(c.steps));
        state.trail = {std::string(textEdit), -1, c.steps, c.steps ? "set a to 1" : "", "file", "/stash/c", "/doc"};
        state.changed = c.changed;
        state.verified = false;
        const auto context = host(textEdit, c.kind);
        EXPECT_EQ(apply("done", {{"summary", "Bolded the title"}}, context), (ToolResult{error(c.reminder), false, std::nullopt}));

        // The same call with only this flag changed now finishes, which shows that the reminder
        // depends on the look and on nothing else.
        state.verified = true;
        const auto finished = apply("done", {{"summary", "Bolded the title"}}, context);
        EXPECT_EQ(finished.text, "");
        EXPECT_FALSE(finished.failed);
        ASSERT_TRUE(finished.turn);
        // A change made without scripts ends in a plain answer. With at least one script the turn
        // is a success that carries the script as its detail and offers an undo.
        if (c.steps == 0) {
            EXPECT_EQ(finished.turn, Turn::answer("Bolded the title.", ""));
        } else {
            const auto* success = std::get_if<Turn::Success>(&finished.turn->value);
            ASSERT_NE(success, nullptr);
            EXPECT_EQ(success->title, "Bolded the title.");
            EXPECT_EQ(success->detail, "set a to 1");
            ASSERT_TRUE(success->undo);
            EXPECT_EQ(success->undo->adapter, "runtime");
        }
    }
    EXPECT_TRUE(fake.scripts.calls().empty());
}

TEST_F(ApplicationToolsTest, SearchDocsRemembersOnlyADictionaryThatAnswered) {
    const std::string mail = "com.example.ToolsMail";
    // The workspace is given the application folder, so three steps up lead from Mail.sdef through
    // Resources and Contents to Mail.app.
    fake.workspace.install(mail, files.file("Mail.app/Contents/Resources/Mail.sdef",
                                            "<dictionary><class name=\"message\"><property name=\"subject\"/></class></dictionary>")
                                     .parent_path()
                                     .parent_path()
                                     .parent_path());
    const auto context = host(mail, HostKind::other);

    // Neither an empty topic nor one without a match counts as failed, and their sentences come
    // back plain, without the report around them. Neither may record docs as a known hand.
    for (const auto& [topic, start] : {std::pair<std::string, std::string>{"", "Say which object or command to look up."},
                                       {"zebra", "Nothing in the scripting dictionary matches zebra."}}) {
        const auto answer = apply("search_docs", {{"topic", topic}}, context);
        EXPECT_EQ(answer, (ToolResult{start, false, std::nullopt}));
    }
    EXPECT_EQ(Hands::line(mail, home.assistantFolder()), "");
    const auto none = apply("search_docs", {{"topic", "message"}}, host("com.example.NoSuchApp", HostKind::other));
    EXPECT_EQ(none, (ToolResult{"This application has no scripting dictionary Kestrune can read.", false, std::nullopt}));
    EXPECT_EQ(Hands::line("com.example.NoSuchApp", home.assistantFolder()), "");

    const auto found = apply("search_docs", {{"topic", "message"}}, context);
    EXPECT_FALSE(found.failed);
    EXPECT_NE(found.text.find("message"), std::string::npos);
    EXPECT_FALSE(Runtime::failed(found.text));
    EXPECT_EQ(Hands::line(mail, home.assistantFolder()), "Known hands for this application: docs.");
}

TEST_F(ApplicationToolsTest, PressAndTypeReachTheNamedControls) {
    state.verified = true;
    EXPECT_EQ(apply("press", {{"label", "Save"}}).failed, false);
    EXPECT_FALSE(state.verified);
    EXPECT_EQ(fake.accessibility.pressed().size(), 1u);

    state.verified = true;
    // An empty label is refused before anything is pressed, so the earlier look still holds. The
    // successful press above and the typing below do clear it.
    const auto empty = apply("press", {{"label", ""}});
    EXPECT_EQ(empty, (ToolResult{error("Say which control to press."), true, std::nullopt}));
    EXPECT_TRUE(state.verified);
    EXPECT_EQ(apply("type_text", {}), (ToolResult{error("Say which field to type in."), true, std::nullopt}));
    EXPECT_TRUE(state.verified);

    EXPECT_FALSE(apply("type_text", {{"label", "Name"}, {"text", "Ada"}}).failed);
    EXPECT_FALSE(state.verified);
}

TEST_F(ApplicationToolsTest, AnUnknownNameIsAnsweredWithoutReachingAnything) {
    // Names must match exactly: a capital letter or a stray space makes a known tool unknown. The
    // reply repeats the name as given, and the summary is not shown as progress.
    for (const auto name : {"click", "Done", " done", "inspect_app ", "run_shortcut"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(apply(name, {{"summary", "x"}}),
                  (ToolResult{error("There is no saved command named " + std::string(name) + ". Write a script and run it."), true,
                              std::nullopt}));
    }
    EXPECT_TRUE(fake.scripts.calls().empty());
    EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace kestrune
