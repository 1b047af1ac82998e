#include "core/planning/tool_loop/tool_gate.h"

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/access/browser_bridge.h"
#include "core/access/browser_environment.h"
#include "core/runtime/script_checks.h"
#include "fakes/fake_application_hosts.h"
#include "fakes/fake_clock.h"
#include "fakes/scoped_variable.h"
#include "fakes/temp_data_home.h"
#include "platform/files.h"

namespace kestrune {
namespace {

using ModelPlanner::Arguments;

std::optional<PlanResult> refusal(std::string sentence) {
    return PlanResult{PlanResult::Failure{std::move(sentence)}};
}

TEST(ToolGateTest, ValidateRefusesArgumentsThatCannotWork) {
    struct Case {
        std::string tool;
        Arguments arguments;
        std::optional<std::string> refusal;
    };
    const Case cases[] = {
        {"inspect_page", {}, std::nullopt},
        {"wait", {}, std::nullopt},
        {"search_docs", {{"topic", " \n"}}, "Say which word to look up."},
        {"search_docs", {{"topic", "paragraph style"}}, std::nullopt},
        {"read_file", {}, "Say which path to look at."},
        {"list_folder", {{"path", "~/Desktop"}}, std::nullopt},
        {"inspect", {{"code", "tell application id \"com.apple.TextEdit\" to get name of front document"}}, std::nullopt},
        {"execute_script", {{"code", "tell application id \"com.apple.TextEdit\" to set text of front document to \"x\""}}, std::nullopt},
        {"press", {{"label", "\t"}}, "Say which control to press."},
        {"click", {{"element", "7"}}, std::nullopt},
        {"click", {{"element", "-3"}}, std::nullopt},
        {"click", {{"element", "+12"}}, std::nullopt},
        {"click", {{"element", "7a"}}, "Say which numbered control."},
        {"click", {}, "Say which numbered control."},
        {"click", {{"element", "+"}}, "Say which numbered control."},
        {"click", {{"element", "12 "}}, "Say which numbered control."},
        {"click", {{"element", "\u0661\u0662"}}, "Say which numbered control."},  // digits of another script
        {"click", {{"element", "9223372036854775807"}}, std::nullopt},
        {"click", {{"element", "9223372036854775808"}}, "Say which numbered control."},
        {"type", {{"element", "4"}, {"text", " "}}, std::nullopt},
        {"type", {{"element", "4"}, {"text", ""}}, "Say which field and what to type."},
        {"type", {{"text", "hello"}}, "Say which field and what to type."},
        {"select", {{"element", "2"}, {"value", " "}}, "Say which menu and which choice."},
        {"select", {{"element", "2"}, {"value", "Large"}}, std::nullopt},
        {"navigate", {{"url", "HTTPS://shop.example"}}, std::nullopt},
        {"navigate", {{"url", "http://shop.example"}}, std::nullopt},
        {"navigate", {{"url", "shop.example"}}, "Only a web address can be opened."},
        {"navigate", {{"url", " https://shop.example"}}, "Only a web address can be opened."},
        {"type_text", {{"label", "Name"}}, std::nullopt},  // nothing to type is allowed: it clears the field
        {"type_text", {{"text", "Ann"}}, "Say which field to type in."},
        {"rename_layer", {}, "Kestrune has no saved command for that. The engine writes the edit in Pages."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool + " " + testing::PrintToString(c.arguments));
        ASSERT_TRUE(!c.refusal || !c.refusal->empty());
        EXPECT_EQ(ModelPlanner::validate(c.tool, c.arguments, HostKind::writing, "Pages"),
                  c.refusal ? refusal(*c.refusal) : std::optional<PlanResult>());
    }

    // Scripts the runtime would refuse come back with the runtime's own sentence.
    struct Script {
        std::string tool, code;
        Runtime::Use use;
    };
    const Script scripts[] = {
        {"inspect", "tell application id \"com.apple.TextEdit\" to set name of front document to \"x\"", Runtime::Use::read},
        {"execute_script", "do shell script \"rm -rf ~\"", Runtime::Use::change},
        {"execute_script", "  ", Runtime::Use::change},
    };
    for (const auto& c : scripts) {
        SCOPED_TRACE(c.code);
        const auto sentence = Runtime::refusal(c.code, c.use);
        ASSERT_TRUE(sentence);
        EXPECT_EQ(ModelPlanner::validate(c.tool, {{"code", c.code}}, HostKind::writing, "Pages"), refusal(*sentence));
    }
}

TEST(ToolGateTest, ProposalWordsTheQuestion) {
    struct Case {
        std::string summary, prompt, app, question;
    };
    const std::string hundred(100, 'x');
    const Case cases[] = {
        {"", "  make the title bold\n", "Pages", "make the title bold in Pages."},
        {" \n", "Tidy the PAGES document", "Pages", "Tidy the PAGES document"},  // named in another case
        {"Export the file", "ignored", "", "Export the file in ."},            // an empty name is never contained
        {hundred, "", "Pages", std::string(89, 'x') + "… in Pages."},
        {std::string(90, 'y'), "", "Pages", std::string(90, 'y') + " in Pages."},
        {"one\n\ntwo\nthree", "", "Pages", "one\ntwo in Pages."},
    };
    for (const auto& c : cases) EXPECT_EQ(ModelPlanner::proposal(c.summary, c.prompt, c.app), c.question) << c.summary;
}

// A gate over fake application stand-ins, a browser environment that has seen one page, and a
// permit callback that records each question and answers the queued answers (yes when none).
class ToolGateRunTest : public testing::Test {
protected:
    ToolGateRunTest() {
        fake.workspace.install("com.apple.iWork.Pages", "/Applications/Pages.app");
        browser.remember(
            "PAGE\nShop\n[3] combobox \"Size\"\n[4] button \"Buy now\"\n[5] link \"Help\"\n[6] textbox \"Card number\"\n[7] textbox \"Search\"\n"
            "[8] checkbox \"Gift\"");
    }
    std::optional<Turn> authorize(std::string_view name, Arguments arguments, std::string_view prompt = "make the title bold",
                                  PermissionMode mode = PermissionMode::autoSafe, const HostContext* host = nullptr) {
        return ModelPlanner::authorize(name, arguments, host ? *host : pages, prompt, mode, grants, permit, browser, fake.hosts);
    }
    static Arguments script(std::string code, std::string summary = "Sets the title") {
        return {{"code", std::move(code)}, {"summary", std::move(summary)}};
    }

    FakeApplicationHosts fake;
    FakeClock clock;
    BrowserBridge bridge{0, "chrome-extension://kestrunetestextension", clock};
    BrowserEnvironment browser{bridge};
    HostContext pages = HostContext::make("com.apple.iWork.Pages", "Pages");
    ModelPlanner::Grants grants;
    std::vector<std::string> questions;
    std::deque<bool> answers;
    ModelPlanner::Permit permit = [this](std::string_view question) {
        questions.emplace_back(question);
        if (answers.empty()) return true;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    };
};

const std::string setTitle = "tell application id \"com.apple.iWork.Pages\" to set font of body text of front document to \"Helvetica\"";
const std::string readTitle = "tell application id \"com.apple.iWork.Pages\" to get name of front document";
const std::string deleteParagraph = "tell application id \"com.apple.iWork.Pages\" to delete paragraph 3 of body text of front document";
const std::string exportPDF = "tell application id \"com.apple.iWork.Pages\" to export front document to file \"/tmp/a.pdf\" as PDF";
const std::string sendMessage = "tell application id \"com.apple.mail\" to send message 1 of outbox";
const Turn cancelled = Turn::answer("Cancelled.", "");

TEST_F(ToolGateRunTest, DocumentChangesAskOncePerRunUnderTheModesThatAsk) {
    for (const auto mode : {PermissionMode::askAlways, PermissionMode::autoSafe, PermissionMode::agent}) {
        SCOPED_TRACE(rawValue(mode));
        grants = {};
        questions.clear();
        EXPECT_EQ(authorize("execute_script", script(setTitle), "make the title bold", mode), std::nullopt);
        EXPECT_EQ(authorize("execute_script", script(setTitle), "make the title bold", mode), std::nullopt);
        // A plain document change is described by the request, not the model's summary.
        EXPECT_EQ(questions, mode == PermissionMode::agent ? std::vector<std::string>{}
                                                           : std::vector<std::string>{"make the title bold in Pages."});
        EXPECT_EQ(grants.items, std::set<std::string>{"com.apple.iWork.Pages|document"});
    }
    grants = {};
    answers = {false};
    EXPECT_EQ(authorize("execute_script", script(setTitle)), cancelled);
    EXPECT_TRUE(grants.items.empty());
}

TEST_F(ToolGateRunTest, DestructiveAndFileScriptsAskUnderEveryModeAndReadsAskNothing) {
    struct Case {
        std::string name, code, summary;
        std::size_t asked;
        std::set<std::string> keys;
    };
    const Case cases[] = {
        // One deletion allowed is not the next: each asks, and none is granted.
        {"a deletion", deleteParagraph, "Deletes a paragraph", 2, {}},
        // Exporting and saving use no changing verb, yet write a file.
        {"an export", exportPDF, "Exports a PDF", 1, {"com.apple.iWork.Pages|file"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        grants = {};
        questions.clear();
        EXPECT_EQ(authorize("execute_script", script(c.code, c.summary), "tidy up", PermissionMode::agent), std::nullopt);
        EXPECT_EQ(authorize("execute_script", script(c.code, c.summary), "tidy up", PermissionMode::agent), std::nullopt);
        EXPECT_EQ(questions, std::vector<std::string>(c.asked, c.summary + " in Pages."));
        EXPECT_EQ(grants.items, c.keys);
    }
    grants = {};
    questions.clear();
    EXPECT_EQ(authorize("execute_script", script(readTitle), "what is the title", PermissionMode::askAlways), std::nullopt);
    EXPECT_EQ(authorize("execute_script", script("display dialog (do shell script \"ls\")"), "x", PermissionMode::askAlways), std::nullopt);
    EXPECT_TRUE(questions.empty());
    EXPECT_TRUE(grants.items.empty());
}

TEST_F(ToolGateRunTest, ExternalStepsAskEveryTimeAndAreNeverGranted) {
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(authorize("execute_script", script(sendMessage, "Sends the invoice"), "send it", PermissionMode::agent), std::nullopt);
    EXPECT_EQ(authorize("press", {{"label", "Pay now"}}, "pay the bill", PermissionMode::agent), std::nullopt);
    EXPECT_EQ(questions, (std::vector<std::string>{"This can't be undone. Sends the invoice in Pages.",
                                                   "This can't be undone. Sends the invoice in Pages.",
                                                   "This can't be undone. pay the bill in Pages."}));
    EXPECT_TRUE(grants.items.empty());
    answers = {false};
    EXPECT_EQ(authorize("type_text", {{"label", "Password"}, {"text", "x"}}), cancelled);

    // A control that only edits the document is a document change.
    questions.clear();
    EXPECT_EQ(authorize("press", {{"label", "Bold"}}, "make it bold", PermissionMode::askAlways), std::nullopt);
    EXPECT_EQ(authorize("type_text", {{"label", "Title"}}, "make it bold", PermissionMode::askAlways), std::nullopt);
    EXPECT_EQ(authorize("press", {{"label", " "}}), std::nullopt);
    EXPECT_EQ(questions, std::vector<std::string>{"make it bold in Pages."});
}

TEST_F(ToolGateRunTest, LongDocumentChangesAskTheCountOncePerApplication) {
    fake.scripts.whenContains("count of selection", ScriptReply::success("12"));
    EXPECT_EQ(authorize("execute_script", script(setTitle), "make every heading bold", PermissionMode::agent), std::nullopt);
    EXPECT_EQ(authorize("execute_script", script(setTitle), "make every heading bold", PermissionMode::agent), std::nullopt);
    EXPECT_EQ(questions, std::vector<std::string>{"12 items."});
    EXPECT_EQ(grants.items, (std::set<std::string>{"counted|com.apple.iWork.Pages", "com.apple.iWork.Pages|document"}));

    // Without a count the question speaks of the whole document; a read asks no count.
    FakeApplicationHosts silent;
    ModelPlanner::Grants fresh;
    questions.clear();
    answers = {true, false};
    EXPECT_EQ(ModelPlanner::authorize("execute_script", script(readTitle), pages, "list all headings", PermissionMode::agent, fresh, permit,
                                      browser, silent.hosts),
              std::nullopt);
    EXPECT_EQ(ModelPlanner::authorize("execute_script", script(deleteParagraph), pages, "delete all empty paragraphs", PermissionMode::agent,
                                      fresh, permit, browser, silent.hosts),
              cancelled);
    EXPECT_EQ(questions, (std::vector<std::string>{"This changes the whole document.", "Sets the title in Pages."}));
}

TEST_F(ToolGateRunTest, ReadsAskOncePerFolderTheirPathReaches) {
    TempDataHome home;
    const auto user = home.root() / "ann";
    Files::ensureFolder(user / "Desktop" / "Projects");
    ScopedVariable homeVariable("HOME", user.string());

    EXPECT_EQ(authorize("read_file", {{"path", " ~/Desktop/notes.txt "}}, "read it", PermissionMode::agent), std::nullopt);
    EXPECT_EQ(authorize("list_folder", {{"path", "~/Desktop/Projects/"}}, "x", PermissionMode::agent), std::nullopt);
    EXPECT_EQ(authorize("read_file", {{"path", (user / "Desktop" / "other.txt").string()}}), std::nullopt);
    EXPECT_EQ(questions, std::vector<std::string>{"Kestrune needs access to notes.txt."});
    EXPECT_EQ(grants.items, std::set<std::string>{"file|" + (user / "Desktop").string()});

    // A path whose text looks like it is inside the Desktop but reaches further needs its own yes.
    questions.clear();
    answers = {false};
    EXPECT_EQ(authorize("list_folder", {{"path", "~/Desktop/.."}}), cancelled);
    EXPECT_EQ(authorize("read_file", {{"path", "~/Desktop/Projects/../../secret.txt"}}), std::nullopt);
    EXPECT_EQ(questions, (std::vector<std::string>{"Kestrune needs access to ann.", "Kestrune needs access to secret.txt."}));
    EXPECT_EQ(grants.items, (std::set<std::string>{"file|" + (user / "Desktop").string(), "file|" + user.string()}));

    // Private paths are refused by the read itself and empty ones by validation.
    questions.clear();
    EXPECT_EQ(authorize("read_file", {{"path", "~/.ssh/id_ed25519"}}), std::nullopt);
    EXPECT_EQ(authorize("read_file", {{"path", " "}}), std::nullopt);
    EXPECT_TRUE(questions.empty());
}

TEST_F(ToolGateRunTest, BrowserStepsAskByControlEveryTime) {
    const auto chrome = HostContext::make("com.google.Chrome", "Google Chrome");
    struct Case {
        std::string name;
        Arguments arguments;
        std::optional<std::string> question;
    };
    const Case cases[] = {
        {"select", {{"element", "3"}, {"value", "Large"}}, "Size in Google Chrome."},
        {"select", {{"element", "+3"}, {"value", "Large"}, {"summary", "Choose size L"}}, "Choose size L in Google Chrome."},
        {"click", {{"element", "4"}}, "Buy now in Google Chrome."},
        {"click", {{"element", "8"}, {"summary", "tick gift wrap"}}, "tick gift wrap in Google Chrome."},
        {"click", {{"element", "5"}}, std::nullopt},
        {"click", {{"element", "5"}, {"summary", "Submit the order"}}, "Submit the order in Google Chrome."},
        {"click", {{"element", "99"}}, std::nullopt},  // a control the last page did not list
        {"type", {{"element", "7"}, {"text", "red shoes"}}, std::nullopt},
        {"type", {{"element", "6"}, {"text", "4111"}}, "Card number in Google Chrome."},
        // Typing is judged as a field, with what is typed: a search box can still take a password.
        {"type", {{"element", "7"}, {"text", "my password"}}, "Search in Google Chrome."},
        {"navigate", {{"url", "https://shop.example"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " " + testing::PrintToString(c.arguments));
        questions.clear();
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(ModelPlanner::authorize(c.name, c.arguments, chrome, "buy shoes", PermissionMode::agent, grants, permit, browser, fake.hosts),
                      std::nullopt);
        const auto expected = c.question ? std::vector<std::string>{*c.question, *c.question} : std::vector<std::string>();
        EXPECT_EQ(questions, expected);
    }
    EXPECT_TRUE(grants.items.empty());

    answers = {false};
    EXPECT_EQ(ModelPlanner::browserGate("click", {{"element", "4"}}, chrome, "buy shoes", PermissionMode::agent, permit, browser), cancelled);
    // Outside the browser the same call asks nothing.
    questions.clear();
    EXPECT_EQ(ModelPlanner::browserGate("click", {{"element", "4"}}, pages, "buy shoes", PermissionMode::agent, permit, browser), std::nullopt);
    EXPECT_TRUE(questions.empty());
}

TEST_F(ToolGateRunTest, ArmTakesOneCheckpointBeforeTheFirstAcceptedChange) {
    TempDataHome home;
    const auto document = home.root() / "Report.pages";
    Files::writeAtomically(document, "contents");
    const std::optional<std::string> path = document.string();
    struct Step {
        std::string name;
        Arguments arguments;
        bool enabled;
    };
    const Step untouched[] = {
        {"execute_script", script(setTitle), false},                    // checkpoints off
        {"execute_script", script("do shell script \"ls\""), true},     // refused by the runtime
        {"inspect", {{"code", readTitle}}, true},                       // a read tool
    };
    auto trail = Runtime::Trail{"com.apple.iWork.Pages", -1, 0, "", "", "", ""};
    for (const auto& step : untouched) {
        ModelPlanner::arm(trail, step.name, step.arguments, step.enabled, path, fake.hosts);
        EXPECT_EQ(trail.strategy, "") << step.name;
    }
    ModelPlanner::arm(trail, "execute_script", script(setTitle), true, path, fake.hosts);
    EXPECT_EQ(trail.strategy, "file");
    EXPECT_EQ(trail.sourcePath, document.string());
    ASSERT_FALSE(trail.copyPath.empty());
    EXPECT_EQ(Files::read(trail.copyPath), "contents");
    const auto armed = trail;
    ModelPlanner::arm(trail, "execute_script", script(setTitle), true, std::nullopt, fake.hosts);
    EXPECT_EQ(trail, armed);
}

}  // namespace
}  // namespace kestrune
