/*
 * Drives one learning object the way its callers do, built in each test from fake application
 * hosts and a fake clock. Tests about stored knowledge first write the JSON files into a temporary
 * folder and then ask through the object, so an answer shows what was read from disk for that
 * call. Calls that change something, such as a noted correction or an undo, are checked by reading
 * the file or by asking again. Interface availability is tested twice: with probes handed in, and
 * with the hosts answering when there are none.
 */
#include "core/learning/live_learning.h"

#include "core/learning/learning_records.h"
#include "platform/files.h"

#include "fakes/fake_application_hosts.h"
#include "fakes/fake_clock.h"
#include "fakes/temp_folder.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kestrune {
namespace {

TEST(LiveLearningTest, KnowsTheApplicationsOfTheCompatibilityLab) {
    FakeApplicationHosts fakes;
    FakeClock clock;
    LiveLearning learning(fakes.hosts, clock);
    // White space around the identifier and its letter case do not matter: this one carries a
    // space and a newline, the next is all upper case.
    EXPECT_TRUE(learning.knows(" com.apple.finder\n"));
    EXPECT_TRUE(learning.knows("COM.ADOBE.INDESIGN"));
    EXPECT_FALSE(learning.knows("com.apple.TextEdit"));
    // An empty identifier is answered with false, like one outside the list.
    EXPECT_FALSE(learning.knows(""));
}

// Planning and the session reach the difficulty bench through the object.
TEST(LiveLearningTest, GradesRequestsWithTheDifficultyBench) {
    FakeApplicationHosts fakes;
    FakeClock clock;
    LiveLearning learning(fakes.hosts, clock);
    EXPECT_EQ(learning.classify("Prepare the printer proof", "InDesign", "com.adobe.InDesign", false, false, false), "P3");
    EXPECT_EQ(learning.classify("Make it nicer", "Safari", "com.apple.Safari", false, true, false), "P4");
    // The exclamation mark does not keep the phrase from being recognised.
    EXPECT_TRUE(learning.ambiguous("clean this up!"));
    EXPECT_TRUE(learning.crosses("open the keynote file in preview"));
    EXPECT_TRUE(learning.compound("organize the shots"));
    // These two texts differ in spacing, letter case and the final full stop, yet get opposite
    // answers. With case and spacing folded only the full stop is left to tell them apart, so keep
    // it when editing either one.
    EXPECT_TRUE(learning.authored("export   THIS pdf."));
    EXPECT_FALSE(learning.authored("Export this PDF"));
}

TEST(LiveLearningTest, TheDefaultInterfaceTestAsksOnlyWhatTheRungNeeds) {
    FakeApplicationHosts fakes;
    FakeClock clock;
    // The probes below write to these variables by reference, so one const object can be asked
    // under every mix of answers. They are declared before the object because they must outlive
    // it.
    std::vector<std::string> dictionaries;
    int trustChecks = 0;
    bool hasDictionary = false, trusted = false;
    const LiveLearning learning(
        fakes.hosts, clock,
        [&](std::string_view bundleID) {
            dictionaries.emplace_back(bundleID);
            return hasDictionary;
        },
        [&] {
            ++trustChecks;
            return trusted;
        });

    struct Case {
        std::string rung;
        bool dictionary, trust, open;
        // How often each probe must be called, not only what the answer is: a rung must not
        // trigger the other rung's check.
        int dictionaryAsks, trustAsks;
    };
    // Each failing row sets the other probe to true. Scripting with no dictionary but with trust
    // stays closed after one dictionary question and no trust question, so one probe cannot make
    // up for the other.
    const Case cases[] = {
        {"scripting", true, false, true, 1, 0},
        {"scripting", false, true, false, 1, 0},
        {"accessibility", false, true, true, 0, 1},
        {"accessibility", true, false, false, 0, 1},
        {"Scripting", false, false, true, 0, 0},      // the rungs are matched exactly: any other is open
        {"scripting ", false, false, true, 0, 0},
        {"compiled", false, false, true, 0, 0},
        {"file", false, false, true, 0, 0},
        {"", false, false, true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rung);
        // Both counters start again for each row; otherwise the calls of earlier rows would be
        // added to this one's.
        dictionaries.clear();
        trustChecks = 0;
        hasDictionary = c.dictionary;
        trusted = c.trust;
        EXPECT_EQ(learning.interfaceAvailable("com.adobe.InDesign", c.rung), c.open);
        EXPECT_EQ(dictionaries.size(), static_cast<std::size_t>(c.dictionaryAsks));
        EXPECT_EQ(trustChecks, c.trustAsks);
        for (const auto& asked : dictionaries) EXPECT_EQ(asked, "com.adobe.InDesign");
    }
    EXPECT_TRUE(fakes.processes.requests().empty());  // the given probes stand in for the application's dictionary
}

// The session and the intent compiler ask through the object what the engine keeps in its files.
TEST(LiveLearningTest, AnswersStagesAndCorrectionsFromTheLearningFiles) {
    FakeApplicationHosts fakes;
    FakeClock clock;
    TempFolder folder;
    LiveLearning learning(fakes.hosts, clock);
    // Filled by position: after the tools come the errors, 0 replans, the verification, 900 ms, 1
    // model call, 0 UI actions and no user undo.
    const ExecutionTrace passed{"STYLE", "Pages", "com.apple.iWork.Pages", "scripting", {"execute_script"}, {}, 0, "passed", 900, 1, 0, false};
    // Two passed traces of the same operation are what make the stage "tested" below.
    folder.file("traces.json", nlohmann::ordered_json(std::vector(2, passed)).dump());
    folder.file("applications.json", nlohmann::ordered_json(std::vector{AppMemory{"com.apple.iWork.Pages", "Pages", {"scripting"}, {}}}).dump());

    // The newline after the identifier is trimmed before the traces are compared.
    EXPECT_EQ(learning.stage("com.apple.iWork.Pages\n", "STYLE", folder.root()), "tested");
    EXPECT_EQ(learning.stage("com.apple.iWork.Pages", "RENAME", folder.root()), "none");
    EXPECT_TRUE(learning.looksLikeCorrection("No the other one"));
    // "now" begins with the letters of "no" but is a different word, so a plain prefix match would
    // fail here.
    EXPECT_FALSE(learning.looksLikeCorrection("now bold it"));
    learning.noteCorrection(" com.apple.iWork.Pages", folder.root());
    // Compared as text, so key order and compact formatting count too. The only change is "user
    // correction" in the last list, which was empty.
    EXPECT_EQ(Files::read(folder / "applications.json"),
              nlohmann::ordered_json(std::vector{AppMemory{"com.apple.iWork.Pages", "Pages", {"scripting"}, {"user correction"}}}).dump());
}

// A call that names no folder uses the one the object was made with (the live session's data
// folder), and one that names a folder uses that one.
TEST(LiveLearningTest, CallsWithoutAFolderUseTheObjectsOwn) {
    FakeApplicationHosts fakes;
    FakeClock clock;
    TempFolder own, other;
    // The two empty arguments stand where the probes go; nothing in this test asks for an
    // interface.
    LiveLearning learning(fakes.hosts, clock, {}, {}, LocalCalendar::current(), own.root());
    const ExecutionTrace passed{"STYLE", "Pages", "com.apple.iWork.Pages", "scripting", {"execute_script"}, {}, 0, "passed", 900, 1, 0, false};
    own.file("traces.json", nlohmann::ordered_json(std::vector(2, passed)).dump());
    own.file("applications.json", nlohmann::ordered_json(std::vector{AppMemory{"com.apple.iWork.Pages", "Pages", {"scripting"}, {}}}).dump());

    EXPECT_EQ(learning.stage("com.apple.iWork.Pages", "STYLE", std::nullopt), "tested");
    EXPECT_TRUE(learning.encountered("com.apple.iWork.Pages", std::nullopt));
    // The other folder holds no traces. Answering "none" shows that a named folder is not topped
    // up from the object's own.
    EXPECT_EQ(learning.stage("com.apple.iWork.Pages", "STYLE", other.root()), "none");
    learning.noteCorrection("com.apple.iWork.Pages", std::nullopt);
    EXPECT_EQ(Files::read(own / "applications.json"),
              nlohmann::ordered_json(std::vector{AppMemory{"com.apple.iWork.Pages", "Pages", {"scripting"}, {"user correction"}}}).dump());
    EXPECT_FALSE(std::filesystem::exists(other / "applications.json"));
}

// The model tool loop, the intent compiler and the session ask through the object what the
// engine learned, and an undo through it takes back the latest passed task.
TEST(LiveLearningTest, AnswersHintsAndTakesBackAnUndoneTask) {
    FakeApplicationHosts fakes;
    FakeClock clock;
    TempFolder folder;
    LiveLearning learning(fakes.hosts, clock);
    const std::string pages = "com.apple.iWork.Pages";
    // The only passed trace, so taking it back leaves the operation with no success at all.
    const ExecutionTrace passed{"STYLE", "Pages", pages, "scripting", {"execute_script"}, {}, 0, "passed", 900, 1, 0, false};
    folder.file("traces.json", nlohmann::ordered_json(std::vector{passed}).dump());
    folder.file("tasks.json", nlohmann::ordered_json(std::vector{TaskMemory{"STYLE", pages, "find a text class, then change typography",
                                                                              "scripting", 3, 900}})
                                  .dump());
    folder.file("candidates.json",
                nlohmann::ordered_json(std::vector{SkillCandidate{"STYLE", pages, "Pages", "scripting", "promoted", 3}}).dump());
    folder.file("intents.json",
                nlohmann::ordered_json(std::vector{KeptIntent{"Bold the titles", pages, "bold titles", 2, 1, 900, 0, "passed"}}).dump());

    // The answer is the rung that worked before, not a yes or no.
    EXPECT_EQ(learning.familiar(pages + "\n", "STYLE", folder.root()), "scripting");
    EXPECT_EQ(learning.brief(pages, "STYLE", folder.root()),
              "Fast path: STYLE in this application is promoted through scripting. Use it, then read the result.");
    // The request is matched without its outer spaces, and the kept shorter wording comes back.
    EXPECT_EQ(learning.winning(pages, " Bold the titles ", folder.root()), "bold titles");
    EXPECT_TRUE(learning.promoted(pages, "STYLE", folder.root()));
    EXPECT_TRUE(learning.encountered(pages, folder.root()));

    // One call must reach several kinds of memory: the stage, the promotion and the kept intent
    // all change below.
    learning.noteUndo(pages, folder.root());
    EXPECT_EQ(learning.stage(pages, "STYLE", folder.root()), "none");
    EXPECT_FALSE(learning.promoted(pages, "STYLE", folder.root()));
    EXPECT_EQ(learning.winning(pages, "Bold the titles", folder.root()), std::nullopt);
    // With the promotion gone the brief falls back to the task memory, whose count still reads 3:
    // the undo does not lower it.
    EXPECT_EQ(learning.brief(pages, "STYLE", folder.root()),
              "Known pattern: STYLE means find a text class, then change typography. It has succeeded through scripting (3 times). "
              "Prefer that path, then read the result.");
}

TEST(LiveLearningTest, WithoutProbesTheApplicationAndTheAccessibilityHostAreAsked) {
    FakeApplicationHosts fakes;
    FakeClock clock;
    TempFolder folder;
    const LiveLearning learning(fakes.hosts, clock);

    // The dictionaries are cached for the life of the process, so these applications are this test's own.
    folder.file("Layout.app/Contents/Resources/Layout.sdef", R"(<dictionary><class name="frame"/></dictionary>)");
    // Ties the identifier to the folder on disk, where the scripting dictionary is then looked up.
    fakes.workspace.install("com.example.learning.scriptable", folder / "Layout.app");
    EXPECT_TRUE(learning.interfaceAvailable("com.example.learning.scriptable", "scripting"));
    EXPECT_FALSE(learning.interfaceAvailable("com.example.learning.missing", "scripting"));

    // Trust is switched between two calls on the same object, so its answer must be asked for anew
    // each time, unlike the cached dictionaries.
    fakes.accessibility.trust(false);
    EXPECT_FALSE(learning.interfaceAvailable("com.example.learning.scriptable", "accessibility"));
    fakes.accessibility.trust(true);
    EXPECT_TRUE(learning.interfaceAvailable("com.example.learning.scriptable", "accessibility"));
}

}  // namespace
}  // namespace kestrune
