/*
 * Checks how a fixed catalogue of applications is surveyed, how a single bundle is inspected, and
 * what can be said of an application nobody prepared for, with fakes standing in for the operating
 * system. Data runs from a subject's bundle identifiers through a locate step to one installed
 * identifier, and from there through the running, dictionary and window questions into a finding.
 * The recording probes write to one shared log, so a test can pin both the order of the questions
 * and the ones that must not be put. Two tests read a scripting dictionary from disk instead. The
 * last test covers the JSON form of the records.
 */
#include "core/learning/compatibility_lab.h"

#include "fakes/fake_application_hosts.h"
#include "fakes/property_lists.h"
#include "fakes/temp_folder.h"
#include "platform/kestrune_error.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kestrune {
namespace {

using CompatibilityLab::Location;

// Probes with fixed answers that note every question, in order, as "running <id>",
// "dictionary <id>", "window <id>" or "exposes <id> <command>".
struct Probes {
    // Membership decides each answer: an identifier runs or is scriptable when its set holds it,
    // letter case included, and a command is exposed when `commands` holds it. Sets left empty
    // answer no throughout.
    std::set<std::string> runs, scriptable, commands;
    // Handed back word for word whatever the identifier, so a test can tell whether the window
    // text of a finding came from the probe or was chosen before the probe was reached.
    std::string windowText = "readable";
    // One log for the four probes, which makes the order between different kinds of question
    // visible. It grows across calls, so a test that checks a second run by itself clears it
    // first.
    std::vector<std::string> asked;

    // The function returned holds a pointer to this object, so the Probes must stay alive and in
    // place for as long as the function may be called. The same goes for the other three.
    CompatibilityLab::BundleTest running() {
        return [this](std::string_view bundleID) { return note("running", bundleID, runs); };
    }
    CompatibilityLab::BundleTest dictionary() {
        return [this](std::string_view bundleID) { return note("dictionary", bundleID, scriptable); };
    }
    CompatibilityLab::WindowReader window() {
        return [this](std::string_view bundleID) {
            asked.push_back("window " + std::string(bundleID));
            return windowText;
        };
    }
    // The identifier is logged but has no part in the answer: with `commands` holding save and
    // undo, a question about export gets no for whichever application it names.
    CompatibilityLab::CommandTest exposes() {
        return [this](std::string_view bundleID, std::string_view command) {
            asked.push_back("exposes " + std::string(bundleID) + " " + std::string(command));
            return commands.contains(std::string(command));
        };
    }

private:
    // Logs before looking up, so a no leaves the same trace as a yes. The views are copied into
    // strings because a plain std::set of strings cannot be searched by string_view.
    bool note(std::string_view probe, std::string_view bundleID, const std::set<std::string>& yes) {
        asked.push_back(std::string(probe) + " " + std::string(bundleID));
        return yes.contains(std::string(bundleID));
    }
};

// An application bundle in the folder whose Contents/Info.plist holds `plist`; none is written for
// an empty `plist`.
std::filesystem::path bundle(const TempFolder& folder, std::string_view name, std::string_view plist) {
    const auto url = folder.folder(name);
    // The path starts with the bundle's own name, so the list lands inside the bundle made above.
    // Skipping the write gives the tests a bundle that exists but says nothing about itself.
    if (!plist.empty()) folder.file(std::string(name) + "/Contents/Info.plist", plist);
    return url;
}

// The entries are pasted in as they are, without a check or escaping. One test depends on that and
// passes an unclosed string to get a damaged list.
std::string infoPlist(std::string_view entries) {
    return xmlPropertyList("<dict>" + std::string(entries) + "</dict>");
}

// Blanks around the identifier and letter case are evened out first, and then the whole identifier
// has to match. That is why "com.apple", a mere beginning of known ones, and "com.apple.finderx",
// a known one with a letter added, are both refused.
TEST(CompatibilityLabTest, KnowsTheMatrixIdentifiersIgnoringCaseAndSurroundingBlanks) {
    const std::pair<std::string_view, bool> cases[] = {
        {" com.apple.finder\n", true},
        {"\tcom.apple.finder\r\n", true},
        {"COM.APPLE.FINDER", true},
        {"com.microsoft.teams", true},               // Teams' second identifier counts too
        {"net.kovidgoyal.calibre", true},
        {"", false},
        {"  ", false},
        {"\n", false},
        {"com.apple.TextEdit", false},
        {"com.apple.finderx", false},
        {"com.apple", false},
    };
    for (const auto& [bundleID, known] : cases) {
        // The rows share one expectation, so the trace is what tells which identifier failed.
        SCOPED_TRACE(bundleID);
        EXPECT_EQ(CompatibilityLab::knows(bundleID), known);
    }
}

// Letter case is folded as in `knows`, but blanks are not removed: " com.google.Chrome" finds
// nothing, although `knows` accepts " com.apple.finder\n". A caller with raw text has to trim it
// before asking for the subject.
TEST(CompatibilityLabTest, FindsTheFirstSubjectListingAnIdentifierWithoutTrimming) {
    const auto chrome = CompatibilityLab::subjectOf("COM.GOOGLE.CHROME");
    // ASSERT rather than EXPECT, because the lines below read through the optional, which must
    // hold a value for that.
    ASSERT_TRUE(chrome);
    EXPECT_EQ(chrome->name, "Google Chrome");
    EXPECT_EQ(chrome->stack, "Browser");
    EXPECT_EQ(CompatibilityLab::subjectOf("com.quark.quarkxpress")->name, "QuarkXPress");
    EXPECT_EQ(CompatibilityLab::subjectOf(" com.google.Chrome"), std::nullopt);
    EXPECT_EQ(CompatibilityLab::subjectOf(""), std::nullopt);
}

// Being in the matrix and having an adapter are separate facts. Chrome is a matrix subject and has
// no adapter, while TextEdit, whose identifier `knows` refuses, is served through its name even
// under an invented identifier.
TEST(CompatibilityLabTest, HasAnAdapterForTheApplicationsTheAssistantServes) {
    struct Case {
        std::string_view bundleID, appName;
        bool served;
    };
    const Case cases[] = {
        {"com.google.Chrome", "Google Chrome", false},  // a browser is reached through the bridge, not an adapter
        {"com.example.unknown", "Unknown", false},
        {"", "", false},
        {"com.apple.iWork.Pages", "Pages", true},
        {"com.apple.finder", "Finder", true},
        {"com.adobe.InDesign", "Adobe InDesign 2025", true},
        {"com.example.editor", "TextEdit", true},       // the name alone can make the kind
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundleID);
        EXPECT_EQ(CompatibilityLab::hasAdapter(c.bundleID, c.appName), c.served);
    }
}

// Pins the catalogue itself. Adding, removing or moving a subject means changing the counts here,
// and the report tests expect the same fifty.
TEST(CompatibilityLabTest, TheMatrixHoldsFiftySubjectsGroupedByStack) {
    const auto& matrix = CompatibilityLab::matrix();
    ASSERT_EQ(matrix.size(), 50u);
    EXPECT_EQ(&matrix, &CompatibilityLab::matrix());  // built once

    std::vector<std::pair<std::string, int>> groups;
    for (const auto& subject : matrix) {
        // A new group starts whenever the stack differs from that of the subject before. A stack
        // split over two places in the matrix would therefore give two entries and fail, where a
        // count per name would hide the split.
        if (groups.empty() || groups.back().first != subject.stack) groups.emplace_back(subject.stack, 0);
        ++groups.back().second;
    }
    // The nine counts add up to the size asserted above: 8 + 6 + 6 + 5 + 5 + 5 + 8 + 4 + 3 = 50.
    const std::vector<std::pair<std::string, int>> expected{{"Cocoa", 8},  {"Electron", 6}, {"Adobe", 6},
                                                            {"Microsoft", 5}, {"Browser", 5}, {"Qt", 5},
                                                            {"Legacy", 8}, {"Scripting", 4}, {"Minimal", 3}};
    EXPECT_EQ(groups, expected);

    // A closed list, so a misspelt or new family in the matrix fails until it is added. The
    // reverse is not checked: a family listed here may go unused.
    const std::set<std::string> families{"Files", "Apple", "Specialist", "Development", "Communication", "Design", "Operations",
                                         "Adobe", "Office", "Browser", "3D", "Media", "Audio", "Film"};
    for (const auto& subject : matrix) {
        SCOPED_TRACE(subject.name);
        EXPECT_TRUE(families.contains(subject.family));
        // The survey finds an application through these identifiers, so a subject without one
        // could not be located.
        EXPECT_FALSE(subject.bundleIDs.empty());
    }
    EXPECT_EQ(matrix.front().name, "Finder");
    EXPECT_EQ(matrix.back().name, "Telegram");
    // The order of the two identifiers carries meaning: when both are installed, locateInstalled
    // chooses the one listed first.
    EXPECT_EQ(CompatibilityLab::subjectOf("com.microsoft.teams2")->bundleIDs,
              (std::vector<std::string>{"com.microsoft.teams2", "com.microsoft.teams"}));
    EXPECT_EQ(CompatibilityLab::subjectOf("net.kovidgoyal.calibre")->name, "Calibre");
}

// Compares the whole list, which pins wording, count and order together. The JSON test further
// down counts on the Finder request being at index 1.
TEST(CompatibilityLabTest, TheTasksStandInTheirOrder) {
    const std::vector<LabTask> expected{
        {"Glyphs", "Find every glyph whose sidebearings differ by more than 20% from the median and show them to me."},
        {"Finder", "Rename these 1,800 files using artist, work title, year and dimensions."},
        {"InDesign", "Find every image below 300 DPI in this 220-page catalog and put them in a report."},
        {"Finder and Music", "Make a playlist from everything in this folder, remove duplicates and sort it chronologically."},
    };
    EXPECT_EQ(CompatibilityLab::tasks(), expected);
}

// Each subject stands for one path. Gone ends at the locate step without a question, Idle is
// installed but not running and so its window is left alone, and Busy and Plain get all three
// questions. The probes are passed as dictionary, running, window but are asked as running,
// dictionary, window.
TEST(CompatibilityLabTest, SurveyAsksOnlyWhatEachSubjectNeeds) {
    FakeWorkspace workspace;
    workspace.install("com.example.idle", "/Applications/Idle.app");
    workspace.install("com.example.busy", "/Applications/Busy.app");
    workspace.install("com.example.plain", "/Applications/Plain.app");
    workspace.install("com.microsoft.teams", "/Applications/Teams classic.app");
    Probes probes;
    probes.runs = {"com.example.busy", "com.example.plain", "com.microsoft.teams2"};
    probes.scriptable = {"com.example.idle", "com.example.plain", "com.microsoft.teams"};
    // Unlike the texts that readWindow gives in the tests below, so meeting it in a finding shows
    // that the reader's answer is carried over unchanged.
    probes.windowText = "whatever the reader says";

    const std::vector<LabSubject> subjects{
        {"Gone", "Files", "Cocoa", {"com.example.gone"}},
        {"Idle", "Office", "Microsoft", {"com.example.idle"}},
        {"Busy", "Design", "Electron", {"com.example.busy"}},
        {"Plain", "Media", "Qt", {"com.example.plain"}},
        {"Teams", "Office", "Microsoft", {"com.microsoft.teams2", "com.microsoft.teams"}},
    };
    // The locator is an argument too, so the fake workspace alone decides what is installed. No
    // bundle is made on disk for the paths above.
    const auto findings = CompatibilityLab::survey(
        subjects, [&](const LabSubject& subject) { return CompatibilityLab::locateInstalled(subject, workspace); },
        probes.dictionary(), probes.running(), probes.window());

    const std::vector<LabFinding> expected{
        {"Gone", "Files", "Cocoa", false, "", "absent", false, "absent"},
        {"Idle", "Office", "Microsoft", true, "com.example.idle", "dictionary", false, "not running"},
        {"Busy", "Design", "Electron", true, "com.example.busy", "none", true, "whatever the reader says"},
        {"Plain", "Media", "Qt", true, "com.example.plain", "dictionary", true, "whatever the reader says"},
        // Only the second identifier is installed: it is the one surveyed, so the first one's
        // running process does not count.
        {"Teams", "Office", "Microsoft", true, "com.microsoft.teams", "dictionary", false, "not running"},
    };
    EXPECT_EQ(findings, expected);
    // Ten questions for five subjects: none for Gone, two each for Idle and Teams, three each for
    // Busy and Plain.
    const std::vector<std::string> asked{
        "running com.example.idle",  "dictionary com.example.idle",
        "running com.example.busy",  "dictionary com.example.busy",  "window com.example.busy",
        "running com.example.plain", "dictionary com.example.plain", "window com.example.plain",
        "running com.microsoft.teams", "dictionary com.microsoft.teams",
    };
    EXPECT_EQ(probes.asked, asked);

    // In subject order. A dictionary is enough, which lets Idle and Teams pass though they are not
    // running. Busy runs but has no dictionary, and its window text is not the one that counts.
    const std::vector<bool> inspectable{false, true, false, true, true};
    for (std::size_t at = 0; at < findings.size(); ++at) {
        SCOPED_TRACE(findings[at].name);
        EXPECT_EQ(findings[at].canInspect(), inspectable[at]);
    }
    // The window probe's own words make a finding inspectable only when they are "readable".
    auto readable = findings[2];
    readable.window = "readable";
    EXPECT_TRUE(readable.canInspect());

    Probes none;
    // Counts calls of the locator, which the probes' log does not see. With no subjects, neither
    // the locator nor a probe may be called.
    int located = 0;
    EXPECT_TRUE(CompatibilityLab::survey({}, [&](const LabSubject&) { ++located; return std::optional<Location>(); },
                                         none.dictionary(), none.running(), none.window())
                    .empty());
    EXPECT_EQ(located, 0);
    EXPECT_TRUE(none.asked.empty());
}

// Exercises the functions that ask the hosts instead of the probes. The fakes are changed step by
// step, so each expectation depends on the installs, launches and windows set up before it.
TEST(CompatibilityLabTest, LocatesRunsAndReadsThroughTheApplicationHosts) {
    FakeApplicationHosts fakes;
    const auto teams = CompatibilityLab::subjectOf("com.microsoft.teams").value();
    EXPECT_EQ(CompatibilityLab::locateInstalled(teams, fakes.workspace), std::nullopt);
    fakes.workspace.install("com.microsoft.teams", "/Applications/Microsoft Teams classic.app");
    EXPECT_EQ(CompatibilityLab::locateInstalled(teams, fakes.workspace),
              (Location{"com.microsoft.teams", "/Applications/Microsoft Teams classic.app"}));
    // Installed second and yet chosen, because the order of the subject's identifier list decides
    // and not the order of installation.
    fakes.workspace.install("com.microsoft.teams2", "/Applications/Microsoft Teams.app");
    EXPECT_EQ(CompatibilityLab::locateInstalled(teams, fakes.workspace),
              (Location{"com.microsoft.teams2", "/Applications/Microsoft Teams.app"}));

    EXPECT_FALSE(CompatibilityLab::isRunning("com.example.labelled", fakes.workspace));
    // An application that is not running reads as "no window", the same words as one that runs
    // without a usable window. A caller who must tell the two apart has to ask isRunning.
    EXPECT_EQ(CompatibilityLab::readWindow("com.example.labelled", fakes.hosts), "no window");
    // The process identifier joins the two fakes: the windows are registered under 41 and 42,
    // while readWindow is asked by bundle identifier.
    fakes.workspace.launch({.pid = 41, .bundleID = "com.example.labelled", .location = {}, .localizedName = "Labelled"});
    fakes.workspace.launch({.pid = 42, .bundleID = "com.example.bare", .location = {}, .localizedName = "Bare"});
    EXPECT_TRUE(CompatibilityLab::isRunning("com.example.labelled", fakes.workspace));
    // One titled button makes the window readable. The other application gets a window with
    // nothing but a group in it, which does not count.
    fakes.accessibility.window(41, {{"AXTitle", "Draft"}})->add({{"AXRole", "AXButton"}, {"AXTitle", "Save"}});
    fakes.accessibility.window(42)->add({{"AXRole", "AXGroup"}});

    EXPECT_EQ(CompatibilityLab::readWindow("com.example.labelled", fakes.hosts), "readable");
    EXPECT_EQ(CompatibilityLab::readWindow("com.example.bare", fakes.hosts), "no window");  // a window without controls
    // Permission is withdrawn while the window is still there and was readable a moment ago, so
    // the changed answer comes from the trust check, which has to precede the window access.
    fakes.accessibility.trust(false);
    const auto callsBefore = fakes.accessibility.calls();
    EXPECT_EQ(CompatibilityLab::readWindow("com.example.labelled", fakes.hosts), "accessibility off");
    EXPECT_EQ(fakes.accessibility.calls(), callsBefore + 1);  // the trust check alone, no window read
}

// Nothing is installed in fresh fakes, so the report has to stop at the locate step for each
// subject. Zero accessibility calls means that not even the trust check is made, whereas a single
// readWindow costs one.
TEST(CompatibilityLabTest, AReportOnLinuxFindsEverySubjectAbsent) {
    FakeApplicationHosts fakes;
    fakes.accessibility.trust(false);
    const auto report = CompatibilityLab::report(fakes.hosts);
    ASSERT_EQ(report.findings.size(), 50u);
    // Findings come one for each subject in matrix order, which is why one index serves both
    // lists.
    for (std::size_t at = 0; at < report.findings.size(); ++at) {
        const auto& subject = CompatibilityLab::matrix()[at];
        EXPECT_EQ(report.findings[at], (LabFinding{subject.name, subject.family, subject.stack, false, "", "absent", false, "absent"}));
    }
    EXPECT_EQ(report.tasks, CompatibilityLab::tasks());
    EXPECT_TRUE(fakes.processes.requests().empty());
    EXPECT_EQ(fakes.accessibility.calls(), 0u);
}

TEST(CompatibilityLabTest, AReportProbesAnInstalledRunningSubject) {
    // Notes is used by this test alone: the application's scripting dictionary is cached for the
    // life of the process.
    const TempFolder folder;
    // Made without an Info.plist: the expected name, family and stack are those of the matrix, and
    // the path comes from the workspace.
    const auto notes = bundle(folder, "Notes.app", "");
    // A single command in a single suite is enough for the finding to say "dictionary".
    folder.file("Notes.app/Contents/Resources/Notes.sdef", R"(<dictionary><suite name="Notes"><command name="show"/></suite></dictionary>)");
    FakeApplicationHosts fakes;
    fakes.workspace.install("com.apple.Notes", notes);
    // Installing and launching are separate steps in the fake, and a survey reads a window only
    // after both. The pid has to match the one the window is added under.
    fakes.workspace.launch({.pid = 9, .bundleID = "com.apple.Notes", .location = notes, .localizedName = "Notes"});
    fakes.accessibility.window(9)->add({{"AXRole", "AXButton"}, {"AXTitle", "New Note"}});

    const auto report = CompatibilityLab::report(fakes.hosts);
    ASSERT_EQ(report.findings.size(), 50u);
    for (const auto& finding : report.findings) {
        SCOPED_TRACE(finding.name);
        if (finding.name == "Notes") {
            EXPECT_EQ(finding, (LabFinding{"Notes", "Apple", "Cocoa", true, "com.apple.Notes", "dictionary", true, "readable"}));
            EXPECT_TRUE(finding.canInspect());
        } else {
            // For the other 49 subjects the window text will do, since the full record of an
            // absent subject is compared in the test above.
            EXPECT_EQ(finding.window, "absent");
        }
    }
}

TEST(CompatibilityLabTest, InspectingAMissingBundleAsksNoProbe) {
    const TempFolder folder;
    Probes probes;
    // Both sets hold the empty identifier, so a probe that was asked about "" would say yes and
    // show in the finding as well as in the log.
    probes.runs = probes.scriptable = {""};
    // The words differ from those of a survey, which writes "absent" for both scripting and
    // window. An inspected bundle that is not there gets "none" and "not running", and its name
    // comes from the path without the extension.
    EXPECT_EQ(CompatibilityLab::inspect(folder / "Missing.app", probes.dictionary(), probes.running(), probes.window()),
              (LabFinding{"Missing", "Unknown", "Unknown", false, "", "none", false, "not running"}));
    EXPECT_TRUE(probes.asked.empty());
}

TEST(CompatibilityLabTest, InspectingABundleAsksRunningThenDictionaryThenWindow) {
    const TempFolder folder;
    const auto url = bundle(folder, "Sketchpad.app",
                            infoPlist("<key>CFBundleIdentifier</key><string>com.example.sketchpad</string>"
                                      "<key>CFBundleDisplayName</key><string>Sketch Pad</string>"));
    Probes probes;
    // Running but without a dictionary, so all three questions are due and the probe's "no window"
    // ends up in the finding.
    probes.runs = {"com.example.sketchpad"};
    probes.windowText = "no window";
    EXPECT_EQ(CompatibilityLab::inspect(url, probes.dictionary(), probes.running(), probes.window()),
              (LabFinding{"Sketch Pad", "Unknown", "Unknown", true, "com.example.sketchpad", "none", true, "no window"}));
    EXPECT_EQ(probes.asked, (std::vector<std::string>{"running com.example.sketchpad", "dictionary com.example.sketchpad",
                                                      "window com.example.sketchpad"}));

    // Same bundle with the two facts swapped: not running, but scriptable. The window is not asked
    // about, and the dictionary alone makes the finding inspectable.
    probes.asked.clear();
    probes.runs.clear();
    probes.scriptable = {"com.example.sketchpad"};
    const auto idle = CompatibilityLab::inspect(url, probes.dictionary(), probes.running(), probes.window());
    EXPECT_EQ(idle.window, "not running");
    EXPECT_EQ(idle.scripting, "dictionary");
    EXPECT_TRUE(idle.canInspect());
    EXPECT_EQ(probes.asked, (std::vector<std::string>{"running com.example.sketchpad", "dictionary com.example.sketchpad"}));
}

// The name is taken from CFBundleName, then CFBundleDisplayName, then the file name without its
// extension. A value of another type counts as missing, so the integer 3 gives way to "Shown", and
// an identifier given as an array leaves the identifier empty.
TEST(CompatibilityLabTest, TakesTheIdentifierAndNameFromTheInfoPlist) {
    struct Case {
        std::string name, plist, application, bundleID;
    };
    const Case cases[] = {
        {"both names", infoPlist("<key>CFBundleIdentifier</key><string>com.example.a</string>"
                                 "<key>CFBundleDisplayName</key><string>Shown</string><key>CFBundleName</key><string>Named</string>"),
         "Named", "com.example.a"},
        {"display name only", infoPlist("<key>CFBundleIdentifier</key><string>com.example.a</string>"
                                        "<key>CFBundleDisplayName</key><string>Shown</string>"),
         "Shown", "com.example.a"},
        {"a bundle name that is no text", infoPlist("<key>CFBundleName</key><integer>3</integer>"
                                                    "<key>CFBundleDisplayName</key><string>Shown</string>"),
         "Shown", ""},
        // An empty bundle name still comes first, and then gives way to the file name.
        {"an empty bundle name", infoPlist("<key>CFBundleName</key><string></string><key>CFBundleDisplayName</key><string>Shown</string>"),
         "Fixture", ""},
        {"an identifier that is no text", infoPlist("<key>CFBundleIdentifier</key><array/><key>CFBundleName</key><string>Named</string>"),
         "Named", ""},
        {"no names", infoPlist("<key>CFBundleIdentifier</key><string>com.example.a</string>"), "Fixture", "com.example.a"},
        {"a binary list", binaryPropertyList(), "Fixture", ""},
        {"a damaged list", infoPlist("<key>CFBundleName</key><string>Named"), "Fixture", ""},
        {"a top-level array", xmlPropertyList("<array><string>com.example.a</string></array>"), "Fixture", ""},
        {"no Info.plist", "", "Fixture", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each row, since the rows share the bundle name and an Info.plist left
        // by one would be read by the row that has none.
        const TempFolder folder;
        const auto url = bundle(folder, "Fixture.app", c.plist);
        FakeApplicationHosts fakes;
        // Made once for both spellings of the path, so the log adds up over two calls. No
        // identifier is scriptable, so a call asks the dictionary question and stops: 2 calls × 1
        // question = 2.
        Probes probes;
        // Appending "" adds a trailing separator, after which filename() is empty. The name must
        // still come out as "Fixture".
        for (const auto& written : {url, url / ""}) {  // a folder address may end in a separator
            const auto result = CompatibilityLab::zeroKnowledge(written, fakes.hosts, probes.dictionary(), probes.exposes());
            EXPECT_EQ(result.application, c.application);
            EXPECT_EQ(result.bundleID, c.bundleID);
            // Depends on the bundle being there and not on what its Info.plist says, so even the
            // damaged list leaves it true.
            EXPECT_TRUE(result.canOpen);
        }
        // Only a bundle with an identifier is asked about.
        EXPECT_EQ(probes.asked.size(), c.bundleID.empty() ? 0u : 2u);
    }
}

TEST(CompatibilityLabTest, ZeroKnowledgeAsksTheDictionaryForSaveExportAndUndo) {
    const TempFolder folder;
    // Both names are given and differ, which shows that CFBundleName is used: "Pages" and not
    // "Pages Document Editor".
    const auto url = bundle(folder, "Pages.app",
                            infoPlist("<key>CFBundleIdentifier</key><string>com.apple.iWork.Pages</string>"
                                      "<key>CFBundleName</key><string>Pages</string>"
                                      "<key>CFBundleDisplayName</key><string>Pages Document Editor</string>"));
    FakeApplicationHosts fakes;
    Probes probes;
    probes.scriptable = {"com.apple.iWork.Pages"};
    // Export is left out so that one flag differs and each is seen to follow its own command.
    // Finding and changing have no question of their own in the log; they come with the
    // dictionary.
    probes.commands = {"save", "undo"};
    EXPECT_EQ(CompatibilityLab::zeroKnowledge(url, fakes.hosts, probes.dictionary(), probes.exposes()),
              (ZeroKnowledgeResult{.application = "Pages", .bundleID = "com.apple.iWork.Pages", .knownAdapter = true, .canOpen = true,
                                   .canFind = true, .canChange = true, .canSave = true, .canExport = false, .canUndo = true}));
    EXPECT_EQ(probes.asked, (std::vector<std::string>{"dictionary com.apple.iWork.Pages", "exposes com.apple.iWork.Pages save",
                                                      "exposes com.apple.iWork.Pages export", "exposes com.apple.iWork.Pages undo"}));

    // Without a dictionary nothing can be found, changed, saved, exported or undone, and the
    // commands are not asked about.
    probes.asked.clear();
    // `commands` still holds save and undo, so the flags below are false because the questions are
    // skipped and not because the probe would have said no.
    probes.scriptable.clear();
    EXPECT_EQ(CompatibilityLab::zeroKnowledge(url, fakes.hosts, probes.dictionary(), probes.exposes()),
              (ZeroKnowledgeResult{.application = "Pages", .bundleID = "com.apple.iWork.Pages", .knownAdapter = true, .canOpen = true}));
    EXPECT_EQ(probes.asked, (std::vector<std::string>{"dictionary com.apple.iWork.Pages"}));

    // A bundle that is not there cannot be opened, and an unknown application has no adapter.
    EXPECT_EQ(CompatibilityLab::zeroKnowledge(folder / "Nowhere.app", fakes.hosts, probes.dictionary(), probes.exposes()),
              (ZeroKnowledgeResult{.application = "Nowhere", .bundleID = ""}));
}

TEST(CompatibilityLabTest, ZeroKnowledgeWithoutProbesReadsTheApplicationsDictionary) {
    // The identifier is this test's own: the application's scripting dictionary is cached for the
    // life of the process.
    const TempFolder folder;
    const auto url = bundle(folder, "Zero.app", infoPlist("<key>CFBundleIdentifier</key><string>com.example.zero</string>"));
    // Holds save but neither export nor undo, which gives one true and two false command flags.
    // The print command has no flag in the result.
    folder.file("Zero.app/Contents/Resources/Zero.sdef",
                R"(<dictionary><suite name="Standard"><command name="save"/><command name="print"/></suite></dictionary>)");
    FakeApplicationHosts fakes;
    fakes.workspace.install("com.example.zero", url);
    EXPECT_EQ(CompatibilityLab::zeroKnowledge(url, fakes.hosts),
              (ZeroKnowledgeResult{.application = "Zero", .bundleID = "com.example.zero", .knownAdapter = false, .canOpen = true,
                                   .canFind = true, .canChange = true, .canSave = true, .canExport = false, .canUndo = false}));
}

TEST(CompatibilityLabTest, RecordsRoundTripThroughStrictJson) {
    // One finding with its fields filled and one of an absent subject with empty texts, so that
    // both shapes make the trip.
    const LabReport report{
        .findings = {{"Finder", "Files", "Cocoa", true, "com.apple.finder", "dictionary", true, "readable"},
                     {"Slack", "Communication", "Electron", false, "", "absent", false, "absent"}},
        .tasks = CompatibilityLab::tasks(),
    };
    const nlohmann::json encoded = report;
    // Compared with a whole object, which pins the key names and also fails on an additional key,
    // as a check of single keys would not.
    EXPECT_EQ(encoded["findings"][0], (nlohmann::json{{"name", "Finder"},  {"family", "Files"},       {"stack", "Cocoa"},
                                                      {"installed", true}, {"bundleID", "com.apple.finder"}, {"scripting", "dictionary"},
                                                      {"running", true},   {"window", "readable"}}));
    EXPECT_EQ(encoded["tasks"][1], (nlohmann::json{{"application", "Finder"}, {"request", CompatibilityLab::tasks()[1].request}}));
    EXPECT_EQ(encoded.get<LabReport>(), report);

    const ZeroKnowledgeResult result{.application = "Pages", .bundleID = "com.apple.iWork.Pages", .knownAdapter = true, .canOpen = true,
                                     .canFind = true, .canChange = true, .canSave = false, .canExport = true, .canUndo = false};
    const nlohmann::json zero = result;
    // Two texts and seven flags. The false flags are written too, and they must be, because
    // reading refuses a record with a missing key.
    EXPECT_EQ(zero.size(), 9u);
    EXPECT_EQ(zero.get<ZeroKnowledgeResult>(), result);

    // Every key is required with its type.
    const auto without = [](nlohmann::json value, const char* key) {
        value.erase(key);
        return value;
    };
    // The failure has to arrive as KestruneError. EXPECT_THROW does not accept another type, such
    // as an exception of the JSON library itself.
    EXPECT_THROW((void)without(zero, "canUndo").get<ZeroKnowledgeResult>(), KestruneError);
    EXPECT_THROW((void)without(encoded, "tasks").get<LabReport>(), KestruneError);
    EXPECT_THROW((void)without(encoded["findings"][0], "window").get<LabFinding>(), KestruneError);
    EXPECT_THROW((void)without(encoded["tasks"][0], "request").get<LabTask>(), KestruneError);
    auto mistyped = encoded;
    // The text "false" must be refused rather than read as a boolean. It sits in the second
    // finding, so the error has to come out through the enclosing report.
    mistyped["findings"][1]["installed"] = "false";
    EXPECT_THROW((void)mistyped.get<LabReport>(), KestruneError);
}

}  // namespace
}  // namespace kestrune
