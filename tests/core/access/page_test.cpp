/*
 * Runs Page against a fake accessibility tree and compares its complete replies. A test makes a
 * PageHosts, hangs elements under the focused window and passes hosts.hosts to Page, which starts
 * from a bundle identifier and walks the elements of that window. describe turns the walk into an
 * outline, while press and type look for one best match by label and act on it or explain why not.
 * The fake records presses, focus requests and values set, so the tests can also prove that an
 * element was left alone.
 */
#include "core/access/page.h"

#include "core/model/tool_result.h"
#include "platform/main_executor.h"

#include "fakes/fake_application_hosts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace kestrune {
namespace {

using Attributes = std::map<std::string, std::string>;
using Element = FakeAccessibilityHost::Element;

constexpr std::string_view app = "com.example.Notes";
constexpr int pid = 4242;

// A running application whose focused window the test fills in.
struct PageHosts : FakeApplicationHosts {
    // The application runs from the start but has no window yet, so a test that never calls
    // window() covers the case of a running application with nothing to read.
    PageHosts() { workspace.launch({pid, std::string(app), std::nullopt, "Notes"}); }
    // Uses the pid launched above, which ties the window to the application. Without attributes
    // the window has no title, and the outline then has no "Window:" line.
    std::shared_ptr<Element> window(Attributes attributes = {}) { return accessibility.window(pid, std::move(attributes)); }
};

// Labels the element by its title. Tests that want the label to come from the description or the
// value write the attributes out instead.
Attributes control(std::string role, std::string title) {
    return {{"AXRole", std::move(role)}, {"AXTitle", std::move(title)}};
}

// The expected reply goes through Runtime::report, so the expectations hold just the outline or
// sentence and not the layout around it.
std::string ok(std::string_view output) {
    return Runtime::report(true, output, "");
}
std::string error(std::string_view sentence) {
    return Runtime::report(false, "", sentence);
}

TEST(PageTest, OutlinesTheLabelledControlsOfTheFocusedWindow) {
    PageHosts hosts;
    auto window = hosts.window({{"AXRole", "AXWindow"}, {"AXTitle", "Order form"}});
    auto toolbar = window->add({{"AXRole", "AXToolbar"}, {"AXTitle", "Tools"}});  // a container: not shown, still walked
    toolbar->add(control("AXButton", "Save"));
    // With no title, the description becomes the label, trimmed of its blanks and line feed.
    toolbar->add({{"AXRole", "AXPopUpButton"}, {"AXDescription", "  Zoom\n"}});
    window->add({{"AXRole", "AXSearchField"}, {"AXTitle", "Search"}, {"AXValue", "shoes"}});
    // The label is the trimmed value, "Hello", but the comparison uses the untrimmed one, so the
    // value is printed again with its blanks.
    window->add({{"AXRole", "AXTextField"}, {"AXValue", "  Hello  "}});  // named by its value, which then differs
    window->add({{"AXRole", "AXTextField"}, {"AXValue", "Plain"}});      // named by its value, not repeated
    window->add({{"AXRole", "AXTextArea"}, {"AXTitle", "Notes"}, {"AXValue", "NOTES"}});  // equal without regard to case
    window->add(control("AXLink", "Help"));
    window->add(control("AXCheckBox", "Remember me"));
    window->add(control("AXRadioButton", "Express"));
    window->add(control("AXHeading", "Delivery"));
    window->add(control("AXStaticText", "Total"));
    window->add(control("AXMenuItem", "Copy"));
    window->add(control("AXMenuButton", "More"));
    window->add(control("AXComboBox", "Country"));
    window->add({{"AXRole", "AXButton"}});           // unlabelled: no line
    window->add({{"AXTitle", "Loose text"}});        // no role: a container
    window->add(control("AXImage", "Logo"));         // an unlisted role: a container

    // Lines follow the order of the tree, with the toolbar's children where the toolbar stands.
    // Several roles share one word: pop-up and menu buttons print as button, and search fields,
    // text areas and combo boxes as field.
    EXPECT_EQ(Page::describe(app, hosts.hosts), ok("Window: Order form\n"
                                                   "button \"Save\"\n"
                                                   "button \"Zoom\"\n"
                                                   "field \"Search\" \"shoes\"\n"
                                                   "field \"Hello\" \"  Hello  \"\n"
                                                   "field \"Plain\"\n"
                                                   "field \"Notes\"\n"
                                                   "link \"Help\"\n"
                                                   "checkbox \"Remember me\"\n"
                                                   "radio \"Express\"\n"
                                                   "heading \"Delivery\"\n"
                                                   "text \"Total\"\n"
                                                   "menu \"Copy\"\n"
                                                   "button \"More\"\n"
                                                   "field \"Country\""));
    // One describe sets the time limit once, to one second. The check comes before the further
    // describes below because it expects the record of a single call.
    EXPECT_EQ(hosts.accessibility.limits(), std::vector<std::chrono::milliseconds>{std::chrono::seconds(1)});
    // Called on the main thread, the same call runs inline and reads the same window.
    EXPECT_EQ(hosts.mainThread.run([&] { return Page::describeOnMain(app, hosts.hosts); }), Page::describe(app, hosts.hosts));
}

TEST(PageTest, CutsLongLabelsAndValuesByUserPerceivedCharactersOnOneLine) {
    const std::string accent = "e\xCC\x81";  // e and a combining acute accent: one character of three bytes
    std::string label120, label121, value80, value81;
    // The result is 120 characters but 240 code points and 360 bytes, so a limit that counted
    // either of the latter would cut it too early.
    for (int i = 0; i < 120; ++i) label120 += accent;
    label121 = label120 + "x";
    for (int i = 0; i < 80; ++i) value80 += accent;
    value81 = value80 + "y";
    struct Case {
        std::string label, value, line;
    };
    // Text exactly at the limit stays whole. One character more, and the excess is replaced by an
    // ellipsis, which comes on top of the 120 or 80 characters kept. Line feeds turn into spaces
    // because each control must stay on one line, and an empty value adds no second pair of
    // quotes.
    const Case cases[] = {
        {label120, "", "text \"" + label120 + "\""},
        {label121, "", "text \"" + label120 + "\xE2\x80\xA6\""},
        {"Total", value80, "text \"Total\" \"" + value80 + "\""},
        {"Total", value81, "text \"Total\" \"" + value80 + "\xE2\x80\xA6\""},
        {"First\nsecond", "a\nb", "text \"First second\" \"a b\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // A fresh set of hosts keeps the window of the previous case out of this outline.
        PageHosts hosts;
        hosts.window()->add({{"AXRole", "AXStaticText"}, {"AXTitle", c.label}, {"AXValue", c.value}});
        EXPECT_EQ(Page::describe(app, hosts.hosts), ok(c.line));
    }
}

TEST(PageTest, StopsTheWalkAtThirteenLevelsAndFourHundredElements) {
    {
        PageHosts hosts;
        auto level = hosts.window();
        // Depth 1 means the children of the window. Each group carries the next level, and
        // fourteen levels are built so that the button of the last one has to be missing.
        for (int depth = 1; depth <= 14; ++depth) {
            level->add(control("AXButton", "Level " + std::to_string(depth)));
            level = level->add({{"AXRole", "AXGroup"}});
        }
        std::string expected;
        for (int depth = 1; depth <= 13; ++depth) expected += (depth > 1 ? "\n" : "") + std::string("button \"Level ") + std::to_string(depth) + "\"";
        EXPECT_EQ(Page::describe(app, hosts.hosts), ok(expected));
    }
    {
        // The window is the first element examined, so 399 controls fit; the limit counts across
        // branches, so a second branch after the first is cut too.
        PageHosts hosts;
        auto window = hosts.window();
        auto first = window->add({{"AXRole", "AXGroup"}});
        for (int at = 1; at <= 300; ++at) first->add(control("AXButton", "A" + std::to_string(at)));
        // The window, two groups and the 300 controls of the first branch make 303 elements
        // examined, which leaves 97 of the 400 for this branch, so B97 is the last one shown.
        auto second = window->add({{"AXRole", "AXGroup"}});
        for (int at = 1; at <= 300; ++at) second->add(control("AXButton", "B" + std::to_string(at)));
        const auto outline = Page::describe(app, hosts.hosts);
        EXPECT_NE(outline.find("button \"A300\"\nbutton \"B1\"\n"), std::string::npos);
        EXPECT_TRUE(outline.ends_with("\nbutton \"B97\"")) << outline.substr(outline.size() - 40);
        // One line feed follows the status line and 396 separate the 300 + 97 controls.
        EXPECT_EQ(std::count(outline.begin(), outline.end(), '\n'), 397);  // "status: ok" and 397 more control lines
    }
}

TEST(PageTest, AnswersEachFailureWithItsSentence) {
    const std::string untrusted = "Kestrune can't see the page until Accessibility is turned on.";
    {
        PageHosts hosts;
        hosts.window()->add(control("AXButton", "Save"));
        // The window and a matching control exist already, so the refusal can come from the
        // missing trust alone.
        hosts.accessibility.trust(false);
        EXPECT_EQ(Page::describe(app, hosts.hosts), error(untrusted));
        EXPECT_EQ(Page::press(app, "Save", hosts.hosts), error(untrusted));
        EXPECT_EQ(Page::type(app, "Save", "x", hosts.hosts), error(untrusted));
        EXPECT_TRUE(hosts.accessibility.pressed().empty());
    }
    {
        PageHosts hosts;  // running, but with no focused window
        // describe gives the same sentence for a running application without a window, an unknown
        // identifier and an empty one.
        EXPECT_EQ(Page::describe(app, hosts.hosts), error("There's no window to read."));
        EXPECT_EQ(Page::describe("com.example.Other", hosts.hosts), error("There's no window to read."));
        EXPECT_EQ(Page::describe("", hosts.hosts), error("There's no window to read."));
        EXPECT_EQ(Page::press("com.example.Other", "Save", hosts.hosts), error("That application isn't running."));
        EXPECT_EQ(Page::type(app, "Name", "x", hosts.hosts), error("That application isn't running."));
    }
    {
        PageHosts hosts;
        auto window = hosts.window();
        // A label of blanks counts as none, and the group below is a container whose title is not
        // shown. As the window has no title either, nothing is left to report.
        window->add({{"AXRole", "AXButton"}, {"AXTitle", "  "}});
        window->add({{"AXRole", "AXGroup"}, {"AXTitle", "Sidebar"}});
        EXPECT_EQ(Page::describe(app, hosts.hosts), error("The page didn't expose any controls."));
    }
    {
        PageHosts hosts;
        // The window's title is enough for a successful reply, even though its one control has no
        // label.
        hosts.window({{"AXTitle", "Empty document"}})->add({{"AXRole", "AXButton"}});
        EXPECT_EQ(Page::describe(app, hosts.hosts), ok("Window: Empty document"));
    }
    {
        // The Linux host is never trusted, so the page reader says how to turn Accessibility on.
        FakeApplicationHosts fakes;
        SystemAccessibilityHost system;
        // Everything but accessibility comes from the fakes. No application is launched here, yet
        // the answer is about trust, so trust is checked before the application is looked up.
        ApplicationHosts hosts{fakes.scripts, fakes.workspace, fakes.permissions, fakes.processes, fakes.mainThread, system, fakes.data.root()};
        EXPECT_EQ(Page::describe(app, hosts), error(untrusted));
    }
}

TEST(PageTest, PressesTheOneBestMatchOrSaysWhyNot) {
    PageHosts hosts;
    auto window = hosts.window();
    window->add({{"AXRole", "AXTextField"}, {"AXTitle", "Save"}});  // a field is never pressed
    auto saveAs = window->add(control("AXButton", "Save As"));
    // Added after "Save As", so that it has to win the query "save" by its better score and not by
    // coming first.
    auto save = window->add(control("AXButton", "Save"));
    window->add({{"AXRole", "AXButton"}});  // unlabelled: never matches
    window->add(control("AXButton", "Cancel"));
    auto refusing = window->add(control("AXLink", "Broken link"));
    // The fake reports failure for this element but still records the attempt, which is why it
    // appears among the presses below.
    refusing->refuses = true;

    struct Case {
        std::string label, answer;
    };
    // "Sav" is a prefix of two labels, so both score 2 and neither is pressed; the answer lists
    // them in tree order. A successful reply quotes the control's own role and label, not the
    // query, as "  SAVE AS\n" shows.
    const Case cases[] = {
        {"save", ok("Pressed button \"Save\".")},         // exact (3) beats the prefix of "Save As" (2)
        {"  SAVE AS\n", ok("Pressed button \"Save As\".")},
        {"Sav", error("Several controls match \"Sav\": \"Save As\", \"Save\".")},
        {"ancel", ok("Pressed button \"Cancel\".")},       // a substring alone still matches
        {"Cancel the order", ok("Pressed button \"Cancel\".")},  // the label inside the query
        {"Print", error("No control named \"Print\". Inspect the page.")},
        {"Broken link", error("Couldn't press Broken link.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Page::press(app, c.label, hosts.hosts), c.answer);
    }
    const auto pressed = hosts.accessibility.pressed();
    // Five of the seven queries reach a control; "Sav" and "Print" press nothing. The assertion
    // ends the test on a wrong count, since the indexes below would otherwise run past the end.
    ASSERT_EQ(pressed.size(), 5u);
    EXPECT_EQ(pressed[0], save);
    EXPECT_EQ(pressed[1], saveAs);
    EXPECT_EQ(pressed[4], refusing);
    EXPECT_TRUE(hosts.accessibility.valuesSet().empty());
}

TEST(PageTest, ListsAtMostSixOfSeveralEqualMatches) {
    PageHosts hosts;
    auto window = hosts.window();
    // All seven labels begin with the query and tie. The seventh is left out of the sentence with
    // no sign that the list was cut.
    for (int at = 1; at <= 7; ++at) window->add(control("AXButton", "Item " + std::to_string(at)));
    EXPECT_EQ(Page::press(app, "Item", hosts.hosts),
              error("Several controls match \"Item\": \"Item 1\", \"Item 2\", \"Item 3\", \"Item 4\", \"Item 5\", \"Item 6\"."));
    EXPECT_TRUE(hosts.accessibility.pressed().empty());
}

TEST(PageTest, TypesIntoTheOneBestFieldWithoutEchoingTheText) {
    PageHosts hosts;
    auto window = hosts.window();
    window->add(control("AXButton", "Search"));  // a button is never typed into
    auto search = window->add({{"AXRole", "AXSearchField"}, {"AXDescription", "Search"}});
    auto locked = window->add(control("AXTextField", "Locked"));
    locked->refuses = true;

    // The reply quotes the trimmed query, hence the lower case, and leaves out the typed text,
    // which may be private.
    EXPECT_EQ(Page::type(app, " search ", "secret words", hosts.hosts), ok("Typed into \"search\"."));
    EXPECT_EQ(Page::type(app, "Locked", "x", hosts.hosts), error("Couldn't type into Locked."));
    EXPECT_EQ(Page::type(app, "Address", "x", hosts.hosts), error("No control named \"Address\". Inspect the page."));
    // The focus is asked for before the value, and a refused focus does not stop it.
    const auto focused = hosts.accessibility.focused();
    // The two requests belong to the search field and the locked one; "Address" matches no field,
    // so it must not move the focus.
    ASSERT_EQ(focused.size(), 2u);
    EXPECT_EQ(focused[0], search);
    const auto values = hosts.accessibility.valuesSet();
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].first, search);
    EXPECT_EQ(values[0].second, "secret words");
    // A refused value is recorded as well, so the locked field is the second pair although its
    // reply was an error.
    EXPECT_EQ(values[1].first, locked);
    EXPECT_TRUE(hosts.accessibility.pressed().empty());
}

TEST(PageTest, AnEmptyLabelIsRefusedBeforeAnyAccessibilityCall) {
    PageHosts hosts;
    hosts.window()->add(control("AXButton", "Save"));
    // Blanks are trimmed first, so this label is as empty as the one below. An empty text is
    // contained in every label, so without the refusal it could match "Save".
    EXPECT_EQ(Page::press(app, " \t\n", hosts.hosts), error("Say which control to press."));
    EXPECT_EQ(Page::type(app, "", "x", hosts.hosts), error("Say which field to type in."));
    // Building the window does not count as a call, so zero shows that both functions gave up on
    // the label alone.
    EXPECT_EQ(hosts.accessibility.calls(), 0u);
}

}  // namespace
}  // namespace kestrune
