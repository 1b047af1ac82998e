/*
 * Runs single tool calls through ModelPlanner::step and checks both what the model gets back and
 * what the call does to the RunState. The fixture takes its surroundings from ToolBench: fake
 * applications, a real browser bridge on a loopback port, and a helper that answers the bridge as
 * the extension would. step changes `state` in place, so the tests set it anew before each call
 * and compare all of it afterwards. One test covers handing a step to the user; the other is a
 * table with a row for each call and its expected state.
 */
#include "core/planning/tool_loop/tool_dispatch.h"

#include "core/model/tool_result.h"

#include "tool_bench.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

using ModelPlanner::RunState;
using ModelPlanner::ToolArguments;
using ModelPlanner::ToolResult;

// ToolBench is a base rather than a member so that the tests can use its fakes directly. Bases are
// built before members, so the bench is ready when the members below are initialised.
class ToolDispatchTest : public testing::Test, protected ToolBench {
protected:
    // Gives read_file and list_folder something real to find on disk.
    ToolDispatchTest() { files.file("notes.txt", "plain words"); }

    // Everything but the three arguments comes from the fixture, so a test steers a call by
    // setting `state` or `continues` beforehand.
    ToolResult step(std::string_view name, const ToolArguments& arguments, const HostContext& context) {
        return ModelPlanner::step(name, arguments, context, state, observe, handoff, progress, services);
    }
    // The trail gets only its bundle identifier and otherwise keeps its defaults, which stands for
    // a run that has not yet run a script.
    static RunState runState(bool verified, bool changed, std::int64_t excuses) {
        RunState made;
        made.trail.bundleID = std::string(textEdit);
        made.verified = verified;
        made.changed = changed;
        made.excuses = excuses;
        return made;
    }

    RunState state = runState(false, false, 0);
    bool continues = true;
    std::vector<std::string> asked;
    // Stands in for the user: it keeps the sentence shown and answers with `continues`. It reads
    // that flag when called, so a test can switch between accepting and declining without building
    // a new handoff.
    ModelPlanner::Handoff handoff = [this](std::string_view sentence) {
        asked.emplace_back(sentence);
        return continues;
    };
};

// A question that is missing, empty or blank falls back to the standard sentence, and any other is
// trimmed. The outcome is the same in an application and in a browser, hence the run through both
// contexts.
TEST_F(ToolDispatchTest, AskHandsTheStepToTheUser) {
    struct Case { ToolArguments arguments; std::string sentence; };
    const Case cases[] = {
        {{}, "Finish this step, and I'll continue."},
        {{{"question", ""}}, "Finish this step, and I'll continue."},
        {{{"question", " \n\t\n "}}, "Finish this step, and I'll continue."},
        {{{"question", "  Sign in to your bank, then continue.\n"}}, "Sign in to your bank, then continue."},
    };
    for (const auto& context : {textEditHost(), chromeHost()}) {
        for (const bool accepted : {true, false}) {
            for (const auto& c : cases) {
                SCOPED_TRACE(context.bundleID + (accepted ? " accepted " : " declined ") + c.sentence);
                // Starts with nothing at its default, so that a call that reset any of the three
                // values would show in the comparison below.
                state = runState(true, true, 1);
                // The handoff and the progress callback only append, so both lists must be emptied
                // or the sentences of earlier rows would be compared too.
                asked.clear();
                lines.clear();
                continues = accepted;
                const auto result = step("ask", c.arguments, context);
                if (accepted) {
                    EXPECT_EQ(result, (ToolResult{"status: ok\noutput: The user finished that step. Inspect the page and continue.",
                                                  false, std::nullopt}));
                } else {
                    // Declining is not a failure: the flag stays false and the text empty, and the
                    // turn in the result closes the run as cancelled.
                    EXPECT_EQ(result, (ToolResult{"", false, Turn::answer("Cancelled.", "")}));
                }
                EXPECT_EQ(asked, std::vector<std::string>{c.sentence});
                EXPECT_EQ(lines, std::vector<std::string>{"Waiting for you"});
                EXPECT_EQ(state, runState(true, true, 1));
            }
        }
    }
    // Asking never reaches the browser.
    EXPECT_EQ(bridge.bundleID(), "");
}

// The table shows four patterns. A successful look sets verified and leaves changed alone. A
// successful page action sets both, as its reply brings the new page along. A press, typed text or
// script in an application clears verified, so another look is needed. A failed call leaves the
// state exactly as it was.
TEST_F(ToolDispatchTest, EachCallChangesTheRunStateAsItsToolSays) {
    // Never installed or launched in the bench. Reading its selection or window therefore fails,
    // while inspect_app and search_docs still give a result.
    const auto missing = host("com.example.Missing", HostKind::other);
    const auto safari = host("com.apple.Safari", HostKind::browser);
    // Lists one element, number 2, which the page actions below refer to. A click on 7 fails
    // without reaching the extension, because the remembered page has no such element.
    const nlohmann::json page = {{"ok", true}, {"page", "https://shop.example/\nPAGE\nShop\n[2] button \"Buy now\""}};
    // The extension's own refusal, as opposed to a call stopped before it is sent. The click it
    // answers must count as failed and set neither flag.
    const nlohmann::json refused = {{"ok", false}, {"error", "The page didn't respond."}};
    const auto notes = (files / "notes.txt").string();
    // The state one successful script leaves behind: one step and the script's text in the trail,
    // with verified false. `changed` stays false as well; in this table only page actions set it,
    // and a script shows in the trail instead.
    const auto changedTrail = [] {
        auto made = runState(false, false, 0);
        made.trail = {std::string(textEdit), -1, 1, "set a to 1", "undo", "", ""};
        return made;
    }();

    struct Case {
        std::string name;
        ToolArguments arguments;
        HostContext context;
        RunState before;
        std::optional<nlohmann::json> extension;  // the extension's answer, when the call reaches it
        RunState after;
        bool failed;
        // True when the result must carry a turn, which closes the run.
        bool ends = false;
    };
    // In the fifth column `{}` is an empty optional, meaning that no extension answers, not an
    // empty JSON reply. The rows for done show when a run may close. "Not supported" with nothing
    // done is counted as an excuse and the run goes on. "Checked" after a script that was not
    // looked at again also goes on. "Bolded it" with an empty trail ends the run.
    const Case cases[] = {
        {"ask", {{"question", "Log in."}}, textEditHost(), runState(false, true, 1), {}, runState(false, true, 1), false},
        // Looks at the page.
        {"observe", {}, chromeHost(), runState(false, false, 0), page, runState(true, false, 0), false},
        {"screenshot", {}, chromeHost(), runState(false, true, 0), page, runState(true, true, 0), false},
        {"wait", {{"ms", "10"}}, chromeHost(), runState(false, false, 0), page, runState(true, false, 0), false},
        {"scroll", {}, chromeHost(), runState(false, false, 0), page, runState(true, false, 0), false},
        // Changes to the page.
        {"click", {{"element", "2"}}, chromeHost(), runState(false, false, 0), page, runState(true, true, 0), false},
        {"type", {{"element", "2"}, {"text", "Ada"}}, chromeHost(), runState(false, false, 0), page, runState(true, true, 0), false},
        {"select", {{"element", "2"}, {"value", "L"}}, chromeHost(), runState(false, false, 0), page, runState(true, true, 0), false},
        {"navigate", {{"url", "https://a.example/"}}, chromeHost(), runState(false, false, 0), page, runState(true, true, 0), false},
        {"back", {}, chromeHost(), runState(false, false, 0), page, runState(true, true, 0), false},
        // Browser calls that fail.
        {"click", {{"element", "2"}}, chromeHost(), runState(false, false, 0), refused, runState(false, false, 0), true},
        {"observe", {}, safari, runState(false, false, 0), {}, runState(false, false, 0), true},
        {"click", {{"element", "7"}}, chromeHost(), runState(true, false, 0), {}, runState(true, false, 0), true},
        // Looks at the application.
        {"inspect_app", {}, missing, runState(false, true, 0), {}, runState(true, true, 0), false},
        {"inspect_selection", {}, textEditHost(), runState(false, false, 0), {}, runState(true, false, 0), false},
        {"inspect_selection", {}, missing, runState(false, false, 0), {}, runState(false, false, 0), true},
        {"inspect_document", {}, textEditHost(), runState(false, false, 0), {}, runState(true, false, 0), false},
        {"inspect", {{"code", "get name of document 1"}}, textEditHost(), runState(false, false, 0), {}, runState(true, false, 0), false},
        {"inspect", {{"code", "delete document 1"}}, textEditHost(), runState(false, false, 0), {}, runState(false, false, 0), true},
        {"inspect_page", {}, textEditHost(), runState(false, false, 0), {}, runState(true, false, 0), false},
        {"inspect_page", {}, missing, runState(false, false, 0), {}, runState(false, false, 0), true},
        // Reads of the disk and the dictionary never touch the state.
        {"read_file", {{"path", notes}}, textEditHost(), runState(false, true, 0), {}, runState(false, true, 0), false},
        {"read_file", {{"path", notes + ".gone"}}, textEditHost(), runState(true, false, 0), {}, runState(true, false, 0), true},
        {"list_folder", {{"path", files.root().string()}}, textEditHost(), runState(true, false, 0), {}, runState(true, false, 0), false},
        {"list_folder", {}, textEditHost(), runState(false, false, 0), {}, runState(false, false, 0), true},
        {"search_docs", {{"topic", "paragraph"}}, missing, runState(true, false, 0), {}, runState(true, false, 0), false},
        // Acting on the window or the document makes the last look stale.
        {"press", {{"label", "Save"}}, textEditHost(), runState(true, false, 0), {}, runState(false, false, 0), false},
        {"press", {{"label", "Print"}}, textEditHost(), runState(true, false, 0), {}, runState(true, false, 0), true},
        {"type_text", {{"label", "Name"}, {"text", "Ada"}}, textEditHost(), runState(true, false, 0), {}, runState(false, false, 0), false},
        {"execute_script", {{"code", "set a to 1"}}, textEditHost(), runState(true, false, 0), {}, changedTrail, false},
        {"execute_script", {{"code", "do shell script \"ls\""}}, textEditHost(), runState(true, false, 0), {}, runState(true, false, 0), true},
        {"undo", {}, textEditHost(), changedTrail, {}, changedTrail, false},
        {"revert", {}, textEditHost(), changedTrail, {}, changedTrail, false},
        // Closing the run.
        {"done", {{"summary", "That property is not supported."}}, textEditHost(), runState(false, false, 0), {}, runState(false, false, 1), false},
        {"done", {{"summary", "Checked"}}, textEditHost(), changedTrail, {}, changedTrail, false},
        {"done", {{"summary", "Bolded it"}}, textEditHost(), runState(false, false, 0), {}, runState(false, false, 0), false, true},
        // Unknown names, a page action off the browser among them.
        {"click", {{"element", "2"}}, textEditHost(), runState(true, true, 0), {}, runState(true, true, 0), true},
        {"teleport", {}, chromeHost(), runState(false, false, 0), {}, runState(false, false, 0), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " on " + c.context.bundleID + " " + testing::PrintToString(c.arguments));
        // Put back for every row, because an earlier row may have replaced the remembered page,
        // and the element numbers are checked against it.
        browser.remember(page.at("page").get<std::string>());
        state = c.before;
        std::optional<ToolResult> result;
        // The call waits for the extension's reply, so the reply has to come from another thread
        // while step runs on this one.
        if (c.extension) whileExtensionAnswers(*c.extension, [&] { result = step(c.name, c.arguments, c.context); });
        else result = step(c.name, c.arguments, c.context);
        EXPECT_EQ(result->failed, c.failed) << result->text;
        EXPECT_EQ(result->turn.has_value(), c.ends);
        EXPECT_EQ(state, c.after);
        // The flag and the text must agree, since Runtime::failed judges by the text alone. This
        // is checked in one direction only, for the rows that fail.
        if (c.failed) {
            EXPECT_TRUE(Runtime::failed(result->text)) << result->text;
        }
    }
}

}  // namespace
}  // namespace kestrune
