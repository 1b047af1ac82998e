/*
 * Pins the system text, opening message and tool declarations that Prompt builds for the model.
 * Whole outputs are compared with golden files, and short literals pin the spacing and fallbacks
 * that a golden file alone would not explain. Most tests vary a HostContext and the two flags,
 * fast then controls, which decide between them which text and which tools come out. The known
 * hands reach the text through disk: a test records them in the temporary data home before it asks
 * for the system text.
 */
#include "core/planning/tool_loop/prompt.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/runtime/hands.h"
#include "fakes/golden.h"
#include "fakes/temp_data_home.h"

namespace kestrune {
namespace {

// The whole texts the model receives (each case's system text, the declarations) are golden files.
std::string golden(std::string_view name) {
    return Golden::text("prompt/" + std::string(name));
}

HostContext finder() {
    return HostContext::make("com.apple.finder", "Finder", HostKind::finder);
}

HostContext chrome() {
    return HostContext::make("com.google.Chrome", "Google Chrome", HostKind::browser);
}

// Keeps the declarations' order, so the comparisons below pin the sequence of the tools as well as
// their presence. A declaration without a name makes `at` throw, which fails the test.
std::vector<std::string> names(const std::vector<nlohmann::json>& declarations) {
    std::vector<std::string> found;
    for (const auto& declaration : declarations) found.push_back(declaration.at("name").get<std::string>());
    return found;
}

class PromptTest : public testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so hands recorded in one test are not known
    // in the next.
    TempDataHome home_;  // hands.json is read from here
};

TEST_F(PromptTest, SystemTextWithNothingRememberedKeepsTheEmptyLines) {
    const std::string text = Prompt::system(finder(), false, false);
    EXPECT_EQ(text, golden("system_application.txt"));
    // The hands line and the remembered session each keep their own line when empty. The line
    // break before the hands, the one after them and the one after the session then meet, which
    // gives the three in a row.
    EXPECT_NE(text.find("continue there.\n\n\nWhen a layout is listed"), std::string::npos);
    EXPECT_FALSE(text.ends_with("\n"));
}

TEST_F(PromptTest, SystemTextCarriesFocusWindowHandsAndTrimmedSession) {
    // Recorded as scripting, then app, but expected below as "app, scripting": the text does not
    // follow the order of recording.
    Hands::record("com.apple.finder", "scripting", home_.assistantFolder());
    Hands::record("com.apple.finder", "app", home_.assistantFolder());
    HostContext context = finder();
    context.focus = "the Name column";
    context.windowTitle = "Invoices";
    // Blank space is trimmed at both ends only; the line break between the two remembered lines
    // has to survive.
    context.session = " \n User: rename these by date\nKestrune: Renamed 3 files.\n\n ";

    const std::string session =
        "This document, oldest first:\nUser: rename these by date\nKestrune: Renamed 3 files.\nWhen they say the "
        "same, the others, or refer to what just happened, continue that intent in this document. A note from another "
        "document is included only when they name that document. Keep the facts from these lines, such as names, "
        "sizes, and folders.";
    EXPECT_EQ(Prompt::remembered(context), session);
    const std::string text = Prompt::system(context, true, false);
    EXPECT_EQ(text, golden("system_application_fast.txt"));
    // The golden file already holds these lines. This check names the rule by itself: the hands
    // come directly before the session, each on its own line.
    EXPECT_NE(text.find("\nKnown hands for this application: app, scripting.\n" + session + "\n"), std::string::npos);
}

// What counts for focus and window title is whether they are set, not whether they hold text. Set
// to empty strings, they still replace "the front window" and leave the bare "in . Window: ."
// behind. A session of nothing but blank space, in contrast, is treated as no session.
TEST_F(PromptTest, PresentButEmptyFocusAndWindowAreStillWritten) {
    HostContext context = finder();
    context.focus = "";
    context.windowTitle = "";
    context.session = " \n\t\n ";
    EXPECT_EQ(Prompt::remembered(context), "");
    // The text without them, but for the situation line.
    std::string expected = golden("system_application.txt");
    const std::string_view frontWindow = "The user is in Finder, in the front window.";
    const auto at = expected.find(frontWindow);
    // Must stop the test here: `replace` throws when given npos as its position.
    ASSERT_NE(at, std::string::npos);
    expected.replace(at, frontWindow.size(), "The user is in Finder, in . Window: .");
    EXPECT_EQ(Prompt::system(context, false, false), expected);
}

TEST_F(PromptTest, ApplicationLineComesFromTheAtlasAndHandsMatchTheExactIdentifier) {
    // Differs from the context's identifier only in the case of one letter, which is enough for
    // the lookup to miss.
    Hands::record("com.example.sketcher", "selection", home_.assistantFolder());
    const HostContext context = HostContext::make("com.example.Sketcher", "Sketcher", HostKind::other);
    // The hands were recorded under another spelling of the identifier: none are known.
    EXPECT_EQ(Prompt::system(context, false, false), golden("system_unmapped.txt"));
}

TEST_F(PromptTest, BrowserSystemTextIgnoresFast) {
    const std::string expected = golden("system_browser.txt");
    EXPECT_EQ(Prompt::system(chrome(), false, false), expected);
    EXPECT_EQ(Prompt::system(chrome(), true, false), expected);
}

// Controls is decided first, then the host kind, and fast matters only for an application without
// controls. That is why both browser calls here expect one text, and why the finder call with both
// flags set expects the controls text rather than the fast one.
TEST_F(PromptTest, ControlsWinOverTheHostKindAndFast) {
    HostContext browser = chrome();
    browser.windowTitle = "Checkout";
    const std::string browserText = golden("system_controls_browser.txt");
    EXPECT_EQ(Prompt::system(browser, false, true), browserText);
    EXPECT_EQ(Prompt::system(browser, true, true), browserText);

    EXPECT_EQ(Prompt::system(finder(), true, true), golden("system_controls.txt"));
}

TEST_F(PromptTest, DeclarationsFollowTheHostKindAndTheFlags) {
    // Listed in the order the model receives them; moving a tool in the declarations breaks the
    // comparison just as dropping one does.
    const std::vector<std::string> browserTools = {"observe", "click", "type",       "select", "scroll", "navigate",
                                                   "back",    "wait",  "screenshot", "ask",    "done"};
    const std::vector<std::string> applicationTools = {
        "inspect_app", "inspect_selection", "inspect_document", "inspect", "read_file", "list_folder",
        "search_docs", "inspect_page",      "execute_script",   "press",   "type_text", "ask",
        "done"};
    struct Case {
        HostContext context;
        bool fast, controls;
        std::vector<std::string> expected;
    };
    // Fast shortens only the application list: of its 13 tools the five inspect ones and
    // search_docs go, which leaves 7. Controls narrows further, to 5 tools for an application and
    // to ask and done for a browser, and gives the same list with or without fast.
    const Case cases[] = {
        {chrome(), false, false, browserTools},
        {chrome(), true, false, browserTools},
        {chrome(), false, true, {"ask", "done"}},
        {chrome(), true, true, {"ask", "done"}},
        {finder(), false, true, {"inspect_page", "press", "type_text", "ask", "done"}},
        {finder(), true, true, {"inspect_page", "press", "type_text", "ask", "done"}},
        {finder(), true, false, {"read_file", "list_folder", "execute_script", "press", "type_text", "ask", "done"}},
        {finder(), false, false, applicationTools},
        {HostContext::make("com.apple.iWork.Keynote", "Keynote", HostKind::keynote), false, false, applicationTools},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << rawValue(c.context.kind) << " fast=" << c.fast
                                        << " controls=" << c.controls);
        EXPECT_EQ(names(Prompt::declarations(c.context, c.fast, c.controls)), c.expected);
    }
}

TEST_F(PromptTest, DeclarationsDeclareEveryParameterAsTextAndNoneAsRequired) {
    const auto declared = Prompt::declarations(finder(), false, false);
    // The comparison is of the dumped text, so indentation counts too. Objects in nlohmann::json
    // are sorted by key, so the golden files hold their keys alphabetically, whatever order the
    // code adds them in.
    EXPECT_EQ(nlohmann::json(declared).dump(2), golden("declarations_application.json"));
    EXPECT_EQ(nlohmann::json(Prompt::declarations(chrome(), false, false)).dump(2), golden("declarations_browser.json"));
    for (const auto& declaration : declared) {
        SCOPED_TRACE(declaration.at("name").get<std::string>());
        EXPECT_EQ(declaration.size(), 3u);
        // Properties is one of the two keys, so adding a `required` list would raise the count to
        // three and fail here.
        EXPECT_EQ(declaration.at("parameters").size(), 2u);
        EXPECT_TRUE(declaration.at("parameters").at("properties").is_object());
    }
}

TEST(PromptOpeningTest, NoteAlwaysAndPageOnlyWhenThereIsOne) {
    EXPECT_EQ(Prompt::opening("Rename these by date", "Finder: 3 files selected", ""),
              "Rename these by date\n\nWhat is open:\nFinder: 3 files selected");
    EXPECT_EQ(Prompt::opening("Find the cheapest", "Chrome", "Title: Shop\n[1] button Buy"),
              "Find the cheapest\n\nWhat is open:\nChrome\n\nCurrent page:\nTitle: Shop\n[1] button Buy");
    // Nothing is trimmed, and the heading stands over an empty note.
    EXPECT_EQ(Prompt::opening(" go \n", "", ""), " go \n\n\nWhat is open:\n");
    // Only an empty page leaves its section out. A single space counts as a page and gets the
    // heading, and an empty request still leaves the blank line that follows it.
    EXPECT_EQ(Prompt::opening("", "", " "), "\n\nWhat is open:\n\n\nCurrent page:\n ");
}

}  // namespace
}  // namespace kestrune
