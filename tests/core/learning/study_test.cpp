/*
 * Drives LiveLearning::study with finished tasks and checks the JSON files it leaves in a folder.
 * The fixture supplies fake hosts, a fake clock and two switchable answers about the application,
 * so a test can set up a task, study it, and read the result back as raw JSON or through
 * LearningEngine and RelationLedger. Order matters in many tests, because a study builds on the
 * records that earlier studies left in the same folder. The later tests cover failed writes, the
 * caller's own interface test and readers running beside a writer.
 */
#include "core/learning/study.h"

#include "core/learning/learning_engine.h"
#include "core/learning/learning_files.h"
#include "core/learning/learning_records.h"
#include "core/learning/learning_rules.h"
#include "core/learning/live_learning.h"
#include "core/learning/relation_ledger.h"
#include "core/model/host_context.h"
#include "core/planning/procedures/procedure.h"
#include "platform/files.h"

#include "fakes/fake_application_hosts.h"
#include "fakes/fake_clock.h"
#include "fakes/file_faults.h"
#include "fakes/temp_folder.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using LearningEngine::LockedFolder;

// The bundle identifier is a string_view, so places that need an owned string, such as KeptIntent
// and HostContext::make, wrap it in std::string.
constexpr std::string_view pages = "com.apple.iWork.Pages";

// The records as their writer encodes them, parsed back, so that files compare as JSON values.
template <class T>
nlohmann::json encoded(const std::vector<T>& records) {
    // Dumping and parsing again turns the ordered value into a plain nlohmann::json, whose objects
    // compare without regard to key order. A test therefore fails on a changed value, not on a
    // changed field order.
    return nlohmann::json::parse(nlohmann::ordered_json(records).dump());
}

// Every file of a folder with its bytes.
std::map<std::string, std::string> contentsOf(const std::filesystem::path& folder) {
    std::map<std::string, std::string> contents;
    // The listing includes hidden files such as .experience.json.lock, so an unexpected leftover
    // shows up in a comparison. Subfolders are not entered; one is recorded as "(folder)" in place
    // of its bytes.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        contents[entry.path().filename().string()] = entry.is_regular_file() ? Files::read(entry.path()).value_or("(unreadable)") : "(folder)";
    return contents;
}

// Holds one learner and one folder per test. The members are declared so that the hosts and the
// clock exist before the learner that is built from them. Its two callbacks read the flags through
// this, so a test may flip a flag between studies and the next question gets the new answer.
class StudyTest : public testing::Test {
protected:
    FakeApplicationHosts fakes;
    FakeClock clock;
    TempFolder folder;
    bool hasDictionary = false;
    bool trusted = false;
    // Counting the questions lets a test prove that a study stopped before asking anything at all.
    int probes = 0;                                 // how often the application or the trust check was asked
    // Both callbacks raise the same counter. Its total says whether anything was asked, not which
    // of the two was.
    LiveLearning learning{fakes.hosts, clock,
                          [this](std::string_view) {
                              ++probes;
                              return hasDictionary;
                          },
                          [this] {
                              ++probes;
                              return trusted;
                          }};

    // A styling task in Pages that began 4.2 seconds ago and ends now.
    FinishedTask taskOf(std::string verification, std::vector<std::string> tools = {"inspect_app", "execute_script"}) {
        // The timings stay unset here, and such a task adds nothing to paces.json. Tests that need
        // a pace record set task.timed themselves. The context carries no document path either.
        FinishedTask task;
        task.operation = "STYLE";
        task.context = HostContext::make(std::string(pages), "Pages");
        task.tools = std::move(tools);
        // With the clock standing at one instant, 4,200 ms between start and end give a stored
        // latencyMs of exactly 4200.
        task.started = clock.now() - 4200ms;
        task.verification = std::move(verification);
        task.modelCalls = 2;
        task.replans = 1;
        task.difficulty = "P3";
        task.invented = true;
        task.at = clock.now();
        task.intent = "Bold every heading";
        task.objective = "bold headings";
        task.steps = 3;
        task.pace = "novel";
        return task;
    }

    // Left out, the interface test is an empty function, and the study then falls back on the
    // fixture's dictionary answer.
    void study(const FinishedTask& task, const Learning::InterfaceTest& interfaceAvailable = {}) {
        learning.study(task, folder.root(), interfaceAvailable);
    }
    // A missing file becomes an empty text, which the parser rejects with an exception. The test
    // then fails instead of comparing against a null value.
    nlohmann::json stored(std::string_view name) const { return nlohmann::json::parse(Files::read(folder / name).value_or("")); }
    std::set<std::string> names() const {
        std::set<std::string> found;
        for (const auto& [name, bytes] : contentsOf(folder.root())) found.insert(name);
        return found;
    }
    // Reads through the engine's own decoder, so these checks also cover that a stored trace can
    // be read back.
    std::vector<ExecutionTrace> traces() const { return LearningEngine::traces(folder.root()); }
};

// Pins the complete content of a first study. The file names are compared as a whole set, so both
// a missing and an additional file fail; paces.json is absent because the task has no timings.
TEST_F(StudyTest, AFailedTaskWithoutTimingsLeavesExactlyItsRecords) {
    hasDictionary = true;
    auto task = taskOf("failed", {"screenshot", "press", "type_text"});
    // The path is what makes the genome and the relation say "file on disk"; without one the
    // genome's documents read "not observed".
    task.context.documentPath = "/Users/ada/Report.pages";
    study(task);

    EXPECT_EQ(names(), (std::set<std::string>{"traces.json", "grades.json", "when.json", "invented.json", "genomes.json", "failures.json",
                                              "applications.json", "procedures.json", "relations.json"}));
    // All three tools act on the screen, so uiActions is 3 and the rung is accessibility. The
    // verification word is repeated as the single error.
    EXPECT_EQ(stored("traces.json"), nlohmann::json::parse(R"([{"operation":"STYLE","application":"Pages",
        "bundleID":"com.apple.iWork.Pages","rung":"accessibility","actions":["screenshot","press","type_text"],
        "errors":["failed"],"replans":1,"verification":"failed","latencyMs":4200,"modelCalls":2,"uiActions":3,"userUndo":false}])"));
    EXPECT_EQ(stored("grades.json"), nlohmann::json::parse(R"(["P3"])"));
    // The time is stored as seconds in floating point, which leaves room for fractions such as the
    // 1700000001.5 of a later test.
    EXPECT_EQ(stored("when.json"), nlohmann::json::parse(R"([1700000000.0])"));
    EXPECT_EQ(stored("invented.json"), nlohmann::json::parse(R"([true])"));
    EXPECT_EQ(stored("genomes.json"), nlohmann::json::parse(R"([{"bundleID":"com.apple.iWork.Pages","genome":{"rendering":"native",
        "observability":["document model","filesystem"],"control":["scripting"],"undo":"not observed","documents":"file on disk"}}])"));
    // The application's scripting dictionary makes scripting the better way.
    EXPECT_EQ(stored("failures.json"), nlohmann::json::parse(R"([{"operation":"STYLE","bundleID":"com.apple.iWork.Pages",
        "method":"accessibility","because":"failed","better":"scripting"}])"));
    EXPECT_EQ(stored("applications.json"), nlohmann::json::parse(R"([{"bundleID":"com.apple.iWork.Pages","appName":"Pages",
        "interfaces":[],"knownIssues":["accessibility failed for STYLE"]}])"));
    // The failed run counts as an attempt, but its 4,200 ms do not enter the median, which stays
    // 0. The identifier joins the lowercased operation and the bundle identifier.
    EXPECT_EQ(stored("procedures.json"), nlohmann::json::parse(R"([{"id":"style.com.apple.iWork.Pages","verb":"SET_PROPERTY",
        "object":"TEXT","property":"FONT_STYLE","appName":"Pages","bundleID":"com.apple.iWork.Pages",
        "parameters":["target_role","font_style"],"executor":"accessibility","steps":["screenshot","press","type_text"],
        "stage":"none","attempts":1,"successes":0,"medianLatencyMs":0,"undos":0}])"));
    // The relation's intent holds the task's objective, "bold headings", and not its intent text
    // "Bold every heading". Nothing was retrieved, since no procedure existed before this first
    // study, and accessibility is off because the fixture's trust answer is false.
    EXPECT_EQ(stored("relations.json"), nlohmann::json::parse(R"([{"appName":"Pages","bundleID":"com.apple.iWork.Pages",
        "intent":"bold headings","retrieved":"none","accessibility":"off","document":"file on disk","visual":"not observed",
        "ocr":"not connected","actions":["screenshot","press","type_text"],"verification":"failed","frontier":true,
        "correction":false,"outcome":"failure"}])"));
}

// What each verification teaches besides the trace, its parallel lists, the genome, the procedure
// and the relation that every study leaves.
TEST_F(StudyTest, OnlyAPassedOrFailedTaskTeachesASuccessOrAFailure) {
    // The set contains paces.json because the loop below gives each task a timing; an untimed task
    // would leave it out.
    const std::set<std::string> always{"traces.json", "grades.json", "when.json", "invented.json", "paces.json",
                                       "genomes.json", "procedures.json", "relations.json"};
    struct Case {
        std::string verification;
        std::set<std::string> taught;
    };
    const Case cases[] = {
        {"passed",
         {"applications.json", "tasks.json", "candidates.json", "experience.json", ".experience.json.lock", "intents.json", "maps.json"}},
        {"failed", {"applications.json", "failures.json"}},
        {"unknown", {}},
        {"Passed", {}},                             // letter case counts
        {"undone", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.verification);
        // A folder per case keeps the files taught by one verification from being counted for the
        // next.
        TempFolder own;
        auto task = taskOf(c.verification);
        // A default TaskPace is enough: its presence decides whether a pace is written, not its
        // numbers.
        task.timed = TaskPace{};
        learning.study(task, own.root(), {});
        auto expected = always;
        expected.insert(c.taught.begin(), c.taught.end());
        std::set<std::string> found;
        for (const auto& [name, bytes] : contentsOf(own.root())) found.insert(name);
        EXPECT_EQ(found, expected);
        // The word is stored as given, so "Passed" stays distinct from "passed" in both the trace
        // and the relation even though it teaches nothing further.
        EXPECT_EQ(LearningEngine::traces(own.root()).at(0).verification, c.verification);
        EXPECT_EQ(RelationLedger::relations(own.root()).at(0).verification, c.verification);
    }
}

// Entry i of a parallel list describes trace i, so a list that is too short has to be filled up
// before the new entry is added. Otherwise the new grade would land beside an old trace.
TEST_F(StudyTest, TheParallelListsAreBroughtLevelWithTheStoredTraces) {
    const auto earlier = taskOf("passed");
    for (int n = 0; n < 5; ++n) study(earlier);
    // Files as an older assistant left them: two grades, no times, no flags.
    folder.file("grades.json", R"(["P0","P1"])");
    std::filesystem::remove(folder / "when.json");
    std::filesystem::remove(folder / "invented.json");
    // The five untimed studies wrote no pace file, so there may be nothing to remove;
    // std::filesystem::remove then just returns false.
    std::filesystem::remove(folder / "paces.json");

    auto task = taskOf("failed");
    task.difficulty = "P5";
    task.at = clock.now() + 1500ms;
    task.pace = "adapted";
    task.timed = TaskPace{"novel", 10, 20, 30, 40, 7, 2, 1};  // the caller's kind and count are not the study's
    study(task);

    EXPECT_EQ(traces().size(), 6U);
    // Five traces were stored before this study. The two grades present are kept, three "P2" fill
    // the places up to five, and the task's own "P5" becomes the sixth entry beside the sixth
    // trace.
    EXPECT_EQ(stored("grades.json"), nlohmann::json::parse(R"(["P0","P1","P2","P2","P2","P5"])"));
    // Times are filled up with 0 and flags with false. The sixth time is 1700000000 plus the 1.5
    // seconds added above.
    EXPECT_EQ(stored("when.json"), nlohmann::json::parse(R"([0,0,0,0,0,1700000001.5])"));
    EXPECT_EQ(stored("invented.json"), nlohmann::json::parse(R"([false,false,false,false,false,true])"));
    // Paces are not filled up: five earlier traces have none, yet the list holds one entry. Its
    // kind comes from task.pace, so "novel" turns into "adapted", and its call count from
    // task.modelCalls, so 7 turns into 2.
    EXPECT_EQ(stored("paces.json"), encoded(std::vector{TaskPace{"adapted", 10, 20, 30, 40, 2, 2, 1}}));

    // A list already longer than the traces is not cut back; the new entry goes on its end.
    folder.file("grades.json", R"(["P0","P0","P0","P0","P0","P0","P0","P0"])");
    study(task);
    EXPECT_EQ(stored("grades.json"), nlohmann::json::parse(R"(["P0","P0","P0","P0","P0","P0","P0","P0","P5"])"));
    // This list was level at six, so it grows by one to seven along with the traces, while the
    // overlong grades reach nine.
    EXPECT_EQ(stored("when.json").size(), 7U);
}

// The costs noted below are the latency in milliseconds plus 1,000 for a model call and 400 for a
// replan. For example, 9,700 ms with one call and one replan cost 9,700 + 1,000 + 400 = 11,100.
TEST_F(StudyTest, KeepsTheCheapestPassedIntentOfAnObjective) {
    const auto passedTask = [&](std::int64_t modelCalls, std::int64_t replans, std::chrono::milliseconds took, std::string intent) {
        auto task = taskOf("passed");
        task.modelCalls = modelCalls;
        task.replans = replans;
        task.started = clock.now() - took;
        task.intent = std::move(intent);
        // The white space around the objective must be trimmed before the lookup, or these tasks
        // would not match the kept record "bold headings".
        task.objective = "  bold headings\n";
        return task;
    };
    const auto kept = [&](std::string text, std::int64_t modelCalls, std::int64_t replans, std::int64_t latencyMs) {
        // KeptIntent takes the latency before the replans, while this helper takes the replans
        // first, as passedTask does. The 3 is the step count set by taskOf.
        return KeptIntent{"bold headings", std::string(pages), std::move(text), 3, modelCalls, latencyMs, replans, "passed"};
    };
    // An intent the user undid stays beside the kept one and does not compete with it.
    const KeptIntent undone{"bold headings", std::string(pages), "Bold it all", 1, 0, 1, 0, "undone"};
    folder.file("intents.json", nlohmann::ordered_json(std::vector{undone}).dump());

    // A local run that was not checked keeps no intent and does not raise the stage.
    auto unchecked = passedTask(0, 0, 1ms, "Bold quickly");
    unchecked.verification = "unknown";
    study(unchecked);
    EXPECT_EQ(stored("intents.json"), encoded(std::vector{undone}));
    EXPECT_EQ(learning.stage(pages, "STYLE", folder.root()), "none");

    study(passedTask(2, 0, 9000ms, " Bold every heading\n"));  // cost 11,000
    EXPECT_EQ(stored("intents.json"), encoded(std::vector{undone, kept("Bold every heading", 2, 0, 9000)}));
    study(passedTask(1, 1, 9700ms, "Bold headings slowly"));   // cost 11,100: not lower
    EXPECT_EQ(stored("intents.json"), encoded(std::vector{undone, kept("Bold every heading", 2, 0, 9000)}));
    study(passedTask(1, 0, 10000ms, "Bold headings evenly"));  // cost 11,000: equal is not lower
    EXPECT_EQ(stored("intents.json"), encoded(std::vector{undone, kept("Bold every heading", 2, 0, 9000)}));
    study(passedTask(0, 0, 10500ms, "Bold headings at once")); // cost 10,500 replaces it in place
    // The position is part of the check: the winner takes the slot of the intent it replaces,
    // behind the undone record, and is not added at the end.
    const auto cheapest = encoded(std::vector{undone, kept("Bold headings at once", 0, 0, 10500)});
    EXPECT_EQ(stored("intents.json"), cheapest);

    // A blank objective or a blank intent keeps nothing, though the task is learned from.
    auto blankObjective = passedTask(0, 0, 1ms, "Bold");
    blankObjective.objective = " \n";
    study(blankObjective);
    auto blankIntent = passedTask(0, 0, 1ms, "\t");
    study(blankIntent);
    EXPECT_EQ(stored("intents.json"), cheapest);
    // Seven studies leave seven traces: one unchecked, four that competed on cost and two with a
    // blank text. Keeping no intent does not stop the rest of the study.
    EXPECT_EQ(traces().size(), 7U);
}

// When several tools ran, one of them decides the rung: compiled wins over scripting, scripting
// over accessibility, and accessibility over file. With no recognised tool the rung is "discover".
TEST_F(StudyTest, TheToolsGiveTheRungAndTheScreenActions) {
    struct Case {
        std::vector<std::string> tools;
        std::string rung;
        // Repeated tools count each time. The run of screenshot, type_text, read_file and
        // screenshot gives 3, since only read_file does not touch the screen.
        std::int64_t uiActions;
    };
    const Case cases[] = {
        {{}, "discover", 0},
        {{"press", "press", "click", "execute_script"}, "scripting", 3},
        {{"execute_script", "compiled"}, "compiled", 0},
        {{"screenshot", "type_text", "read_file", "screenshot"}, "accessibility", 3},
        {{"list_folder", "read_file"}, "file", 0},
        {{"inspect_app", "Press", "click "}, "discover", 0},  // names are matched exactly
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.tools));
        TempFolder own;
        learning.study(taskOf("passed", c.tools), own.root(), {});
        const auto trace = LearningEngine::traces(own.root()).at(0);
        EXPECT_EQ(trace.rung, c.rung);
        EXPECT_EQ(trace.uiActions, c.uiActions);
        // The trace keeps an empty tool list empty, unlike the procedure below, whose steps then
        // hold the rung "discover".
        EXPECT_EQ(trace.actions, c.tools);
        // Work memory is told the rung itself when no tool ran.
        const auto experience = nlohmann::json::parse(Files::read(own / "experience.json").value_or(""));
        ASSERT_EQ(experience.size(), 1U);
        EXPECT_EQ(experience[0]["rung"], c.rung);
        const auto procedure = nlohmann::json::parse(Files::read(own / "procedures.json").value_or("")).at(0);
        EXPECT_EQ(procedure["steps"], c.tools.empty() ? nlohmann::json::array({"discover"}) : nlohmann::json(c.tools));
    }
}

TEST_F(StudyTest, MeasuresTheLatencyAndKeepsTheFirstGenome) {
    auto early = taskOf("passed");
    // This is one microsecond short of two seconds. Rounding would give 2000, cutting gives 1999.
    early.started = clock.now() - 1999999us;        // whole milliseconds, cut toward zero
    study(early);
    auto future = taskOf("passed");
    // A start that lies after the end must give a latency of 0 and not a negative one.
    future.started = clock.now() + 3s;
    // The application gained a dictionary and trust since: its genome stays as first seen.
    hasDictionary = trusted = true;
    study(future);

    const auto kept = traces();
    ASSERT_EQ(kept.size(), 2U);
    EXPECT_EQ(kept[0].latencyMs, 1999);
    EXPECT_EQ(kept[1].latencyMs, 0);
    const ApplicationGenome unobserved{"native", {"not observed"}, {"not observed"}, "not observed", "not observed"};
    EXPECT_EQ(stored("genomes.json"), encoded(std::vector{GenomeRecord{std::string(pages), unobserved}}));
    // The ledger heard of the dictionary and the trust the second task found.
    EXPECT_EQ(stored("maps.json").at(0)["observations"], nlohmann::json::parse(R"(["visual: not observed","scripting","accessibility"])"));
}

// The two tasks the landed callers hand over: a local run timed only for its act, and a model task
// with every phase timed.
TEST_F(StudyTest, TheCallersTimingsReachThePaceFile) {
    // Designated initializers must follow the order in which the fields are declared. Fields not
    // named here, such as the model calls, keep their defaults, and the pace record expects 0 for
    // them.
    study(FinishedTask{.operation = "RENAME",
                       .context = HostContext::make("com.apple.finder", "Finder"),
                       .tools = {"compiled"},
                       .started = clock.now() - 850ms,
                       .verification = "unknown",
                       .difficulty = "P0",
                       .invented = true,
                       .at = clock.now(),
                       .intent = "Rename the files",
                       .objective = "rename files",
                       .steps = 1,
                       .pace = "compiled",
                       .timed = TaskPace{"compiled", -1, -1, -1, 850, 0, 0, 0}});

    auto model = taskOf("passed");
    model.pace = "novel";
    model.timed = TaskPace{"novel", 120, 300, 2400, 900, 2, 1, 0};
    study(model);

    // The -1 of a phase that was not timed has to survive as it is; a 0 would read as a phase that
    // took no time. The unverified run is recorded too, ahead of the model task.
    EXPECT_EQ(stored("paces.json"), encoded(std::vector{TaskPace{"compiled", -1, -1, -1, 850, 0, 0, 0},
                                                        TaskPace{"novel", 120, 300, 2400, 900, 2, 1, 0}}));
    const auto kept = traces();
    ASSERT_EQ(kept.size(), 2U);
    EXPECT_EQ(kept[0].rung, "compiled");
    EXPECT_EQ(kept[0].latencyMs, 850);
    EXPECT_EQ(kept[0].verification, "unknown");
}

TEST_F(StudyTest, ABundleIdentifierWithWhiteSpaceFindsItsOwnTraces) {
    auto task = taskOf("passed");
    // The identifier is set on the finished context, so HostContext::make never sees the white
    // space and the study itself has to trim it.
    task.context.bundleID = " com.x\n";
    study(task);
    study(task);

    const auto procedures = stored("procedures.json");
    ASSERT_EQ(procedures.size(), 1U);
    EXPECT_EQ(procedures[0]["id"], "style.com.x");
    EXPECT_EQ(procedures[0]["bundleID"], "com.x");
    // The second study finds the first one's trace only if it searches by the same trimmed
    // identifier it stores. Searching for " com.x\n" would miss it and leave the attempts short of
    // 2.
    EXPECT_EQ(procedures[0]["attempts"], 2);
    EXPECT_EQ(procedures[0]["successes"], 2);
    EXPECT_EQ(procedures[0]["stage"], "tested");
    EXPECT_EQ(traces().at(1).bundleID, "com.x");
    EXPECT_EQ(stored("genomes.json").at(0)["bundleID"], "com.x");
    // The second relation names the procedure that the first study left behind.
    EXPECT_EQ(stored("relations.json").at(1)["retrieved"], "style.com.x");
}

TEST_F(StudyTest, ABlankBundleIdentifierStudiesNothing) {
    // The folder does not exist beforehand, so a study that merely opened or locked it by creating
    // it would be noticed.
    const auto missing = folder / "Kestrune";
    for (const auto* blank : {"", "  ", " \n\t"}) {
        auto task = taskOf("passed");
        task.context.bundleID = blank;
        learning.study(task, missing, {});
    }
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_EQ(probes, 0);
}

// Entry i of each parallel list belongs to trace i, so lists that went on without their trace
// would pair every later trace with another task's class, time and flag.
TEST_F(StudyTest, TracesThatCannotBeWrittenLeaveEveryOtherFileAsItWas) {
    const auto earlier = taskOf("passed");
    for (int n = 0; n < 3; ++n) study(earlier);
    auto failed = taskOf("failed");
    failed.timed = TaskPace{};
    // A new application and a first failure would add records to several files, and the timing
    // would create paces.json. Any write that slips through therefore changes the comparison.
    failed.context = HostContext::make("com.adobe.InDesign", "InDesign");

    struct Case {
        const char* label;
        std::function<void(const std::function<void()>&)> under;
    };
    const Case cases[] = {
        {"the disk fills up while the traces are written",
         [&](const std::function<void()>& change) {
             // Ten more bytes cannot hold another trace, while a file shorter than the limit could
             // still be written. Unchanged files thus show that the study stopped at the traces.
             // The limit lasts as long as this object, so it must stay a named variable.
             const auto limit = ProcessLimit::fileSize(std::filesystem::file_size(folder / "traces.json") + 10);
             change();
         }},
        {"a folder stands where the traces belong",
         [&](const std::function<void()>& change) {
             const auto aside = folder / "traces.aside";
             // The real traces are moved away and put back around the change, so that the folder
             // can be compared with its earlier content byte for byte.
             std::filesystem::rename(folder / "traces.json", aside);
             std::filesystem::create_directory(folder / "traces.json");
             change();
             std::filesystem::remove(folder / "traces.json");
             std::filesystem::rename(aside, folder / "traces.json");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto before = contentsOf(folder.root());
        c.under([&] { study(failed); });
        EXPECT_EQ(contentsOf(folder.root()), before);
    }
    // The same task is learned once the obstacle is gone, which shows that the unchanged folders
    // above came from the failed write and not from the task.
    study(failed);
    EXPECT_EQ(traces().size(), 4U);
    EXPECT_EQ(stored("grades.json").size(), 4U);
}

TEST_F(StudyTest, TheCallersInterfaceTestDecidesOverTheApplicationsOwn) {
    std::vector<std::pair<std::string, std::string>> asked;
    const Learning::InterfaceTest open = [&](std::string_view bundleID, std::string_view rung) {
        asked.emplace_back(bundleID, rung);
        return true;
    };
    auto task = taskOf("passed");
    task.context.bundleID = "com.apple.iWork.Pages\n";
    // Three passes earn the promotion. The list of questions checked below has a single entry, so
    // the first two studies did not ask, and the identifier arrives without its line break.
    for (int n = 0; n < 3; ++n) study(task, open);
    EXPECT_EQ(LearningEngine::candidate(pages, "STYLE", folder.root())->status, "promoted");
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>{{std::string(pages), "scripting"}}));

    // Without one, the application's own dictionary decides: it has none, so the way is no longer open.
    study(task);
    EXPECT_EQ(LearningEngine::candidate(pages, "STYLE", folder.root())->status, "experimental");

    // A failure asks the same test whether scripting would have been better.
    asked.clear();
    // The press puts this run on the accessibility rung, which leaves scripting as a better way to
    // ask about.
    study(taskOf("failed", {"press"}), open);
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>{{std::string(pages), "scripting"}}));
    EXPECT_EQ(stored("failures.json").at(0)["better"], "scripting");
}

// A reader that holds the engine's lock sees each study whole or not at all: every list the study
// grows, the ledger's relations included, has the same length.
TEST_F(StudyTest, AReaderSeesAStudysFilesAllOrNone) {
    constexpr std::size_t studies = 40;
    std::atomic<bool> done{false};
    std::thread studying([&] {
        for (std::size_t n = 0; n < studies; ++n) {
            // The three outcomes take turns, 14 failed, 13 passed and 13 unknown, so the lists
            // must stay level whichever extra files a study writes.
            auto task = taskOf(n % 3 == 0 ? "failed" : n % 3 == 1 ? "passed" : "unknown");
            task.timed = TaskPace{};
            study(task);
        }
        done = true;
    });
    // This thread reads without holding the lock across files. It can only check a single file,
    // whose number of traces must never shrink.
    std::thread tracing([&] {
        std::size_t seen = 0;
        while (!done) {
            const auto kept = LearningEngine::traces(folder.root());
            EXPECT_GE(kept.size(), seen);
            seen = kept.size();
            std::this_thread::yield();
        }
    });
    bool finished = false;
    do {
        // The flag is read before the files. If it is already true, all 40 studies are complete
        // and this look must find them; read afterwards, the loop could end without having seen
        // the final state.
        finished = done;  // one more look after the last study
        {
            // The lock covers all the reads below, since a study between two of them would make
            // the counts differ. The block ends before the yield so that the writer can go on.
            const LockedFolder files(folder.root());
            const auto count = files.read<ExecutionTrace>("traces.json").records.size();
            EXPECT_EQ(files.read<std::string>("grades.json").records.size(), count);
            EXPECT_EQ(files.read<double>("when.json").records.size(), count);
            EXPECT_EQ(files.read<bool>("invented.json").records.size(), count);
            EXPECT_EQ(files.read<TaskPace>("paces.json").records.size(), count);
            EXPECT_EQ(files.read<WorkRelation>("relations.json").records.size(), count);  // the ledger's file, under the same lock
            const auto procedures = files.read<Procedure>("procedures.json").records;
            // All tasks share one operation and application, so there is one procedure and each
            // study adds an attempt, whatever its outcome. Before the first study there is no
            // procedure, which counts as 0.
            EXPECT_EQ(procedures.empty() ? 0 : procedures[0].attempts, static_cast<std::int64_t>(count));
            if (finished) {
                EXPECT_EQ(count, studies);
            }
        }
        std::this_thread::yield();
    } while (!finished);
    // Both threads use the fixture and local variables by reference, so they must end before the
    // test returns. The loop above uses EXPECT and not ASSERT for that reason: an early return
    // would destroy a running std::thread and terminate the process.
    studying.join();
    tracing.join();
}

}  // namespace
}  // namespace kestrune
