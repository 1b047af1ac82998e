/*
 * Checks that the tool tables, the code that runs the tools and the declarations sent to the model
 * agree with each other. The first group of tests compares the application and browser tables with
 * names, parameters and texts written out here, so a rename or a reorder in a table fails until
 * both sides change. The second group walks from rows to runners, from runners back to rows, and
 * from declarations to rows, because a gap in one direction does not show in the others. Lookups
 * return pointers into the shared tables, so a test that needs to alter a row copies it first.
 */
#include "core/planning/tool_loop/tool_specs.h"

#include "core/planning/tool_loop/application_tools.h"
#include "core/planning/tool_loop/browser_tools.h"
#include "core/planning/tool_loop/prompt.h"
#include "core/planning/tool_loop/tool_dispatch.h"

#include "tool_bench.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kestrune {
namespace {

// Keeps table order and duplicates, so comparing the result with a literal list also catches a
// moved, repeated or extra row.
std::vector<std::string> names(const std::vector<ToolSpec>& tools) {
    std::vector<std::string> found;
    for (const auto& tool : tools) found.push_back(tool.name);
    return found;
}

// Searches only the table passed in, unlike ToolSpec::find, which takes just a name. That is what
// lets a test tell the application row of "ask" from the browser row. The pointer refers into the
// caller's vector and is null when no row has the name.
const ToolSpec* find(const std::vector<ToolSpec>& tools, std::string_view name) {
    for (const auto& tool : tools)
        if (tool.name == name) return &tool;
    return nullptr;
}

TEST(ToolSpecTest, BrowserKindGetsTheBrowserTableAndEveryOtherKindTheApplicationTable) {
    const std::vector<std::string> application = {"inspect_app", "inspect_selection", "inspect_document", "inspect",
                                                  "read_file", "list_folder", "search_docs", "inspect_page",
                                                  "execute_script", "press", "type_text", "ask", "done"};
    const std::vector<std::string> browser = {"observe", "click", "type", "select", "scroll", "navigate",
                                              "back", "wait", "screenshot", "ask", "done"};
    // Names come first because a mismatch prints as a readable list; the next check then compares
    // whole rows.
    EXPECT_EQ(names(ToolSpec::specs(HostKind::browser)), browser);
    EXPECT_EQ(ToolSpec::specs(HostKind::browser), ToolSpec::browser());
    // The kinds are listed by hand, so a new HostKind is not covered until it is added here.
    for (HostKind kind : {HostKind::glyphs, HostKind::indesign, HostKind::photoshop, HostKind::finder,
                          HostKind::writing, HostKind::keynote, HostKind::other}) {
        SCOPED_TRACE(std::string(rawValue(kind)));
        EXPECT_EQ(names(ToolSpec::specs(kind)), application);
        EXPECT_EQ(ToolSpec::specs(kind), ToolSpec::all());
    }
    // The tables are built once: every read hands out the same table.
    EXPECT_EQ(&ToolSpec::all(), &ToolSpec::specs(HostKind::finder));
}

TEST(ToolSpecTest, ParametersAreNamedInOrder) {
    // The table is held by reference, so each case reads the shared table itself rather than a
    // copy.
    struct Case { const std::vector<ToolSpec>& table; std::string_view name; std::vector<std::string> parameters; };
    const Case cases[] = {
        {ToolSpec::all(), "inspect_app", {}},
        {ToolSpec::all(), "inspect_selection", {}},
        {ToolSpec::all(), "inspect_document", {}},
        {ToolSpec::all(), "inspect_page", {}},
        {ToolSpec::all(), "inspect", {"code"}},
        {ToolSpec::all(), "read_file", {"path"}},
        {ToolSpec::all(), "list_folder", {"path"}},
        {ToolSpec::all(), "search_docs", {"topic"}},
        {ToolSpec::all(), "execute_script", {"summary", "code"}},
        {ToolSpec::all(), "press", {"label", "summary"}},
        {ToolSpec::all(), "type_text", {"label", "text", "summary"}},
        {ToolSpec::all(), "ask", {"question"}},
        {ToolSpec::all(), "done", {"summary"}},
        {ToolSpec::browser(), "observe", {}},
        {ToolSpec::browser(), "back", {}},
        {ToolSpec::browser(), "click", {"element", "summary"}},
        {ToolSpec::browser(), "type", {"element", "text", "summary"}},
        {ToolSpec::browser(), "select", {"element", "value", "summary"}},
        {ToolSpec::browser(), "scroll", {"element"}},
        {ToolSpec::browser(), "wait", {"ms"}},
        {ToolSpec::browser(), "navigate", {"url"}},
        {ToolSpec::browser(), "screenshot", {}},
        {ToolSpec::browser(), "ask", {"question"}},
        {ToolSpec::browser(), "done", {"summary"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        const ToolSpec* tool = find(c.table, c.name);
        // A fatal check, because the next line dereferences the pointer. It ends the whole test,
        // so later cases do not run after a missing row.
        ASSERT_NE(tool, nullptr);
        // Order counts: "press" must give label before summary, and the same two names swapped
        // would fail.
        EXPECT_EQ(tool->parameters, c.parameters);
    }
}

TEST(ToolSpecTest, AskAndDoneStandInBothTablesWithTheirOwnDescriptions) {
    // The full text is compared. Adjacent literals join with nothing between them, so the space
    // that ends each piece is part of the expected description.
    EXPECT_EQ(find(ToolSpec::all(), "done")->description,
              "Stop when the change is done, or when it cannot be done safely. summary is the change, in a few words. "
              "A script that succeeds already ended the task, so do not call this after it. Never explain scripting "
              "or an unsupported property.");
    EXPECT_EQ(find(ToolSpec::browser(), "done")->description,
              "The outcome is visible on the page. summary is one short line. Observe the page after the last change "
              "before calling this.");
    EXPECT_EQ(find(ToolSpec::browser(), "ask")->description,
              "Hand a step back only when the user has to finish it, such as a login, a code, or a captcha. question "
              "is one sentence. They continue, and you resume.");
    EXPECT_NE(*find(ToolSpec::all(), "ask"), *find(ToolSpec::browser(), "ask"));
}

TEST(ToolSpecTest, EqualOnlyWhenNameDescriptionAndParameterOrderAllAgree) {
    // Only the first three fields are given; the remaining ones keep their defaults in every row
    // built here, so they cannot cause a difference.
    const ToolSpec base{"press", "Press.", {"label", "summary"}};
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_EQ(base, (ToolSpec{"press", "Press.", {"label", "summary"}}));
    EXPECT_NE(base, (ToolSpec{"click", "Press.", {"label", "summary"}}));
    EXPECT_NE(base, (ToolSpec{"press", "Press!", {"label", "summary"}}));
    // Holds the same two names as base in the other order, so a comparison that ignored order
    // would fail here.
    EXPECT_NE(base, (ToolSpec{"press", "Press.", {"summary", "label"}}));
    EXPECT_NE(base, (ToolSpec{"press", "Press.", {"label"}}));
}

// Every tool the model is offered has one row, and every row one runner: a row whose runner is
// missing would answer the model "There is no saved command named …", and a runner without a row
// would be refused by the gate and never run.
TEST(ToolRowsTest, EveryRowHasARunnerAndEveryRunnerARow) {
    const auto& applicationTools = ModelPlanner::applicationTools();
    const auto& pageActions = ModelPlanner::pageActions();
    ToolBench bench;
    for (const auto* table : {&ToolSpec::all(), &ToolSpec::browser()}) {
        for (const auto& tool : *table) {
            SCOPED_TRACE(tool.name);
            // Compares only the name, since "ask" and "done" stand in both tables and the lookup
            // by name may return the row of the other one.
            EXPECT_EQ(ToolSpec::find(tool.name)->name, tool.name);
            switch (tool.runner) {
            case ToolRunner::application:
                EXPECT_TRUE(applicationTools.contains(tool.name));
                break;
            case ToolRunner::page:
                EXPECT_TRUE(pageActions.contains(tool.name));
                break;
            // Hand-off tools are not looked up in either map. The test runs a real step with a
            // recording callback instead.
            case ToolRunner::handoff: {
                // A hand-off is carried out by asking the user, whatever the host.
                std::vector<std::string> asked;
                ModelPlanner::RunState state;
                const auto result = ModelPlanner::step(tool.name, {{"question", "Log in."}}, ToolBench::chromeHost(), state,
                                                       bench.observe, [&](std::string_view question) {
                                                           // Stores an owned string, because the view is only
                                                           // sure to be valid during the call. Returning false
                                                           // stands for the user declining, which is what leads
                                                           // to the "Cancelled." headline below.
                                                           asked.emplace_back(question);
                                                           return false;
                                                       },
                                                       bench.progress, bench.services);
                // Comparing the whole list proves the question was asked exactly once and reached
                // the user unchanged.
                EXPECT_EQ(asked, std::vector<std::string>{"Log in."});
                ASSERT_TRUE(result.turn);
                EXPECT_EQ(result.turn->headline(), "Cancelled.");
                break;
            }
            }
            // An argument the tool cannot work without is one the model is told about.
            for (const auto& rule : tool.required)
                EXPECT_NE(std::find(tool.parameters.begin(), tool.parameters.end(), rule.name), tool.parameters.end()) << rule.name;
            // Every check but the script checks answers the row's sentence, so there is one.
            const bool byScript = std::any_of(tool.required.begin(), tool.required.end(), [](const ToolArgument& rule) {
                return rule.check == ToolArgument::Check::readScript || rule.check == ToolArgument::Check::changeScript;
            });
            // The two sides must match. A row with one required argument and no script check gives
            // false on the right, so it needs a refusal; with a script check the right is true and
            // the refusal must be empty. The required.empty() term is needed because any_of over
            // no rules is false.
            EXPECT_EQ(tool.refusal.empty(), tool.required.empty() || byScript);
        }
    }
    // "undo" and "revert" answer that the run holds its checkpoint; no table offers them, so the
    // gate refuses them in a run.
    const std::set<std::string_view> unoffered = {"undo", "revert"};
    // The reverse direction: starting from the runners finds an entry that no row names, which the
    // loop over the tables cannot see.
    for (const auto& [name, runner] : applicationTools) {
        SCOPED_TRACE(std::string(name));
        const auto* tool = ToolSpec::find(name);
        if (unoffered.contains(name)) {
            EXPECT_EQ(tool, nullptr);
            continue;
        }
        ASSERT_NE(tool, nullptr);
        // Also catches a name registered here while its row points to another kind of runner.
        EXPECT_EQ(tool->runner, ToolRunner::application);
    }
    for (const auto& [name, action] : pageActions) {
        SCOPED_TRACE(std::string(name));
        const auto* tool = ToolSpec::find(name);
        ASSERT_NE(tool, nullptr);
        EXPECT_EQ(tool->runner, ToolRunner::page);
    }
}

TEST(ToolRowsTest, EveryDeclaredToolHasARowAndAskAndDoneAgreeInBothTables) {
    // Eight kinds with both values of fast and controls make 32 declaration sets, so a tool
    // declared only under one combination is still checked.
    for (const auto kind : {HostKind::glyphs, HostKind::indesign, HostKind::photoshop, HostKind::finder, HostKind::writing,
                            HostKind::browser, HostKind::keynote, HostKind::other}) {
        HostContext context;
        context.kind = kind;
        for (const bool fast : {false, true})
            for (const bool controls : {false, true})
                for (const auto& declaration : Prompt::declarations(context, fast, controls)) {
                    const auto name = declaration.at("name").get<std::string>();
                    const auto* tool = ToolSpec::find(name);
                    ASSERT_NE(tool, nullptr) << name;
                    // Finding a row by name alone is not enough. "click" declared for finder would
                    // pass the check above through its browser row, but it is absent from the
                    // application table and fails here.
                    const auto& table = ToolSpec::specs(kind);
                    EXPECT_NE(std::find_if(table.begin(), table.end(), [&](const ToolSpec& row) { return row.name == name; }),
                              table.end())
                        << name;
                }
    }
    // The loop finds one row per name, so the two rows of a shared name must say the same of it.
    for (const auto name : {"ask", "done"}) {
        SCOPED_TRACE(name);
        // Both rows are copied by value, so blanking the descriptions leaves the shared tables
        // intact for other tests.
        auto application = *find(ToolSpec::all(), name);
        auto browser = *find(ToolSpec::browser(), name);
        // The descriptions differ between the tables on purpose, so they are emptied to let the
        // comparison judge the rest of the row.
        application.description = browser.description = "";
        EXPECT_EQ(application, browser);
    }
}

}  // namespace
}  // namespace kestrune
