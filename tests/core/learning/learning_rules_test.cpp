/*
 * Checks how recorded runs turn into a stage, a route, a promoted way of working, a noted failure
 * or a shared summary. Part of the tests call pure rules on tables of cases; the rest work on JSON
 * files in a temporary folder, which is the state the helpers share. Builders make the records,
 * store seeds a file, succeed and fail run one update each under the lock, and stored reads the
 * result back. The recording rules are handed a lock that is already held, while stage, route and
 * noteCorrection are given just the folder.
 */
#include "core/learning/learning_rules.h"

#include "core/learning/learning_files.h"
#include "core/learning/learning_rules_internal.h"
#include "platform/files.h"

#include "fakes/read_while_updating.h"
#include "fakes/temp_data_home.h"
#include "fakes/temp_folder.h"

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kestrune {
namespace {

using LearningEngine::LockedFolder;
using LearningEngine::Stored;
using namespace std::chrono_literals;

// Kept as a view, so places that need an owned string wrap it in std::string; that conversion is
// explicit in C++.
constexpr std::string_view inDesign = "com.adobe.InDesign";

// The defaults describe a passed STYLE run in InDesign that the user kept, so a test spells out
// just the property it is about. The error list is empty and userUndo is false; a test that needs
// another value changes the returned trace.
ExecutionTrace traceOf(std::string rung, std::string verification = "passed", std::int64_t latencyMs = 500,
                       std::string bundleID = std::string(inDesign), std::string operation = "STYLE") {
    return {.operation = std::move(operation),
            .application = "InDesign",
            .bundleID = std::move(bundleID),
            .rung = std::move(rung),
            .actions = {"execute_script"},
            .errors = {},
            .replans = 0,
            .verification = std::move(verification),
            .latencyMs = latencyMs,
            .modelCalls = 1,
            .uiActions = 0,
            .userUndo = false};
}

// The copies are identical down to the latency. The stage tests rely on equal traces counting
// separately: six copies are six successes, not one.
std::vector<ExecutionTrace> passedThrough(std::size_t count, const std::string& rung) {
    return std::vector(count, traceOf(rung));
}

// The first list is taken by value and extended, so the caller's own list is untouched and the
// order is first, then second.
template <class T>
std::vector<T> joined(std::vector<T> first, const std::vector<T>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The argument order differs from the record's: rung and status come first here because they vary
// most, while the record starts with operation and bundle identifier. The seen count is fixed at
// 1, so the stage tests show that a discard works whatever the number of traces.
SkillCandidate candidateOf(std::string rung, std::string status, std::string operation = "STYLE", std::string bundleID = std::string(inDesign)) {
    return {std::move(operation), std::move(bundleID), "InDesign", std::move(rung), std::move(status), 1};
}

// Writes the file directly, without taking the engine's lock, so it belongs before the call under
// test and not beside a running one.
template <class T>
void store(const TempFolder& folder, std::string_view name, const std::vector<T>& records) {
    folder.file(name, nlohmann::ordered_json(records).dump());
}

// The lock lives in a temporary that is destroyed at the end of the return statement, after the
// records have been taken out. The read therefore sees a finished update and leaves the folder
// free for the next one.
template <class T>
std::vector<T> stored(const std::filesystem::path& folder, std::string_view name) {
    return LockedFolder(folder).read<T>(name).records;
}

// The availability of a way of working as a study would hand it on, recording every question.
struct FakeInterfaces {
    // Read at the moment of each question, so a test can open or close the way between two updates
    // on the same fake.
    bool open = false;
    std::vector<std::pair<std::string, std::string>> asked;
    // The returned function holds a pointer to this fake, so the fake must outlive it and must not
    // be moved meanwhile.
    Learning::InterfaceTest test() {
        return [this](std::string_view bundleID, std::string_view rung) {
            // The views are copied into strings, because the texts they point to may be gone by
            // the time a test looks at the list.
            asked.emplace_back(bundleID, rung);
            return open;
        };
    }
};

// The lock is taken before the rule runs and released on return. Tests can then call stored
// straight afterwards, which takes the lock itself.
void succeed(const std::filesystem::path& folder, const ExecutionTrace& trace, FakeInterfaces& interfaces) {
    const LockedFolder files(folder);
    LearningEngine::recordSuccess(trace, files, interfaces.test());
}

// Mirrors succeed for the failure rule, with the same hold of the lock around one update.
void fail(const std::filesystem::path& folder, const ExecutionTrace& trace, FakeInterfaces& interfaces) {
    const LockedFolder files(folder);
    LearningEngine::recordFailure(trace, files, interfaces.test());
}

// The thresholds are 1 for candidate, 2 for tested, 3 for verified and 6 for trusted. Traces of
// different rungs are added together before the threshold is looked up.
TEST(LearningRulesTest, TheStageCountsThePassedTracesTheUserKept) {
    auto undone = traceOf("scripting");
    // Still marked as passed, so the undo flag alone must keep it out of the count.
    undone.userUndo = true;
    // The same visible name in two byte sequences: one accented letter, or a plain e followed by a
    // combining accent. A byte comparison would take them for two applications.
    const std::string composed = "com.example.caf\u00E9", decomposed = "com.example.cafe\u0301";
    // Each of these misses the STYLE and InDesign pair in one respect. Joined with one matching
    // trace they make five; counting them all would give verified, whereas the expected answer is
    // candidate.
    const std::vector<ExecutionTrace> elsewhere{
        traceOf("scripting", "passed", 1, "com.apple.iWork.Pages"),
        traceOf("scripting", "passed", 1, "com.adobe.indesign"),     // letter case is never folded
        traceOf("scripting", "passed", 1, std::string(inDesign), "RENAME"),
        traceOf("scripting", "passed", 1, std::string(inDesign), "style"),
    };
    struct Case {
        std::string name;
        std::vector<ExecutionTrace> traces;
        std::vector<SkillCandidate> candidates;
        std::string stage;
    };
    // The mixed cases show discards at work on 4 scripting and 3 file traces. With nothing hidden,
    // 7 make trusted; hiding scripting leaves 3, verified; hiding both leaves 0, none. One undo
    // among six leaves 5, which is just short of trusted.
    const std::vector<Case> cases{
        {"no trace", {}, {}, "none"},
        {"one", passedThrough(1, "scripting"), {}, "candidate"},
        {"two", passedThrough(2, "scripting"), {}, "tested"},
        {"three", passedThrough(3, "scripting"), {}, "verified"},
        {"four", passedThrough(4, "file"), {}, "verified"},
        {"five", passedThrough(5, "scripting"), {}, "verified"},
        {"six", passedThrough(6, "scripting"), {}, "trusted"},
        {"seven", passedThrough(7, "compiled"), {}, "trusted"},
        {"one of six undone", joined(passedThrough(5, "scripting"), {undone}), {}, "verified"},
        {"unknown and failed never count",
         joined(passedThrough(2, "scripting"), {traceOf("scripting", "unknown"), traceOf("scripting", "failed"), traceOf("scripting", "failed"),
                                                traceOf("scripting", "unknown"), traceOf("scripting", "Passed"), traceOf("scripting", "undone")}),
         {},
         "tested"},
        {"a discarded way hides only its own rung", joined(passedThrough(4, "scripting"), passedThrough(3, "file")),
         {candidateOf("scripting", "discarded")}, "verified"},
        {"every discarded way", joined(passedThrough(4, "scripting"), passedThrough(3, "file")),
         {candidateOf("scripting", "discarded"), candidateOf("file", "discarded")}, "none"},
        {"live candidates hide nothing", joined(passedThrough(4, "scripting"), passedThrough(3, "file")),
         {candidateOf("scripting", "experimental"), candidateOf("file", "promoted")}, "trusted"},
        {"discards of another operation or application", joined(passedThrough(4, "scripting"), passedThrough(3, "file")),
         {candidateOf("scripting", "discarded", "RENAME"), candidateOf("scripting", "discarded", "STYLE", "com.apple.iWork.Pages")}, "trusted"},
        {"other applications and operations", joined(elsewhere, passedThrough(1, "scripting")), {}, "candidate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LearningEngine::stageName("STYLE", inDesign, c.traces, c.candidates), c.stage);
    }
    // Either spelling of an accent is one application.
    const std::vector accented{traceOf("file", "passed", 1, decomposed), traceOf("file", "passed", 1, composed)};
    // One trace carries each spelling, so tested means that both were counted for the composed
    // query.
    EXPECT_EQ(LearningEngine::stageName("STYLE", composed, accented, {}), "tested");
    // The query is decomposed and the discard is composed, so an answer of none needs the
    // spellings matched for candidates as well as for traces.
    EXPECT_EQ(LearningEngine::stageName("STYLE", decomposed, accented, {candidateOf("file", "discarded", "STYLE", composed)}), "none");
}

TEST(LearningRulesTest, TheStageAndRouteReadTheFolderWithTheBundleIdentifierTrimmed) {
    TempFolder folder;
    // The file rung is discarded below, which leaves the 6 scripting traces, exactly the number
    // that trusted needs.
    store(folder, "traces.json", joined(passedThrough(6, "scripting"), passedThrough(2, "file")));
    store(folder, "candidates.json", std::vector{candidateOf("file", "discarded")});
    struct Case {
        std::string bundleID, operation, stage;
        ProcedureRoute route;
    };
    // Blanks around the bundle identifier are removed, including a tab, a line feed and the
    // Unicode line separator. A longer identifier that merely starts with the known one stays a
    // different application, and one that is blank throughout has no stage.
    const Case cases[] = {
        {std::string(inDesign), "STYLE", "trusted", ProcedureRoute::known},
        {std::string(inDesign) + "\n", "STYLE", "trusted", ProcedureRoute::known},
        {" \t" + std::string(inDesign) + "\u2028", "STYLE", "trusted", ProcedureRoute::known},
        {std::string(inDesign), "STYLE ", "none", ProcedureRoute::novel},  // the operation is taken as it comes
        {std::string(inDesign), "RENAME", "none", ProcedureRoute::novel},
        {"com.adobe.InDesign.beta", "STYLE", "none", ProcedureRoute::novel},
        {" \n", "STYLE", "none", ProcedureRoute::novel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundleID + "/" + c.operation);
        EXPECT_EQ(LearningEngine::stage(c.bundleID, c.operation, folder.root()), c.stage);
        // The route follows from the stage of the same folder: trusted gives known and none gives
        // novel.
        EXPECT_EQ(LearningEngine::route(c.bundleID, c.operation, folder.root()), c.route);
    }

    // A candidates file that does not decode hides no rung, and is left where it is.
    folder.file("candidates.json", R"([{"operation":"STYLE"}])");
    // Two traces are enough to tell the outcomes apart: tested means the rung was counted, while a
    // hidden rung would give none.
    store(folder, "traces.json", passedThrough(2, "scripting"));
    EXPECT_EQ(LearningEngine::stage(inDesign, "STYLE", folder.root()), "tested");
    EXPECT_EQ(Files::read(folder / "candidates.json"), R"([{"operation":"STYLE"}])");
    // Nor does asking make a missing folder.
    EXPECT_EQ(LearningEngine::stage(inDesign, "STYLE", folder / "Kestrune"), "none");
    // A reader that created the folder in order to lock or read it would fail here.
    EXPECT_FALSE(std::filesystem::exists(folder / "Kestrune"));
}

// Just the exact names trusted and none have routes of their own. Anything else, including an
// empty name, a different letter case or a trailing space, falls to similar.
TEST(LearningRulesTest, EachStageHasItsRoute) {
    struct Case {
        std::string stage;
        ProcedureRoute route;
    };
    const Case cases[] = {
        {"trusted", ProcedureRoute::known},   {"none", ProcedureRoute::novel},      {"candidate", ProcedureRoute::similar},
        {"tested", ProcedureRoute::similar},  {"verified", ProcedureRoute::similar}, {"Trusted", ProcedureRoute::similar},
        {"none ", ProcedureRoute::similar},   {"", ProcedureRoute::similar},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stage);
        EXPECT_EQ(LearningEngine::routeOf(c.stage), c.route);
    }
}

// A blank bundle identifier answers at once: while another thread holds the engine's lock, the
// answers still come, and no file or folder appears.
TEST(LearningRulesTest, ABlankBundleIdentifierTouchesNeitherTheLockNorTheFolder) {
    TempDataHome home;
    TempFolder folder;
    // The stored application has an empty bundle identifier on purpose. A correction that trimmed
    // its identifier and then searched the file would match this record and change it, which the
    // comparison with the earlier content would reveal.
    store(folder, "applications.json", std::vector{AppMemory{"", "Nameless", {}, {}}});
    const auto before = Files::read(folder / "applications.json");
    // Held in an optional so that the lock can be released in the middle of the test. The
    // questions run on another thread, which would have to wait for this one if it asked for the
    // lock.
    std::optional<LockedFolder> held(std::in_place, folder.root());
    auto answered = std::async(std::launch::async, [&] {
        std::vector<std::string> stages;
        // A no-break space counts as blank too, just like ordinary spaces, tabs and line feeds.
        for (const auto* blank : {"", "  ", "\n\t", "\u00A0"}) {
            LearningEngine::noteCorrection(blank, folder.root());
            LearningEngine::noteCorrection(blank, std::nullopt);
            stages.push_back(LearningEngine::stage(blank, "STYLE", folder.root()));
            stages.push_back(LearningEngine::stage(blank, "STYLE", std::nullopt));
        }
        return stages;
    });
    // The wait is bounded, and its outcome is kept rather than checked at once, because the lock
    // has to be released first.
    const bool ready = answered.wait_for(30s) == std::future_status::ready;
    // Must come before get. If the other thread is waiting for the lock, releasing it lets that
    // thread finish, and the test reports a failure instead of hanging.
    held.reset();
    EXPECT_TRUE(ready) << "a blank bundle identifier waited for the lock";
    // Four blanks with two stage questions each, one with a folder and one without, make eight
    // answers.
    EXPECT_EQ(answered.get(), std::vector<std::string>(8, "none"));
    EXPECT_EQ(Files::read(folder / "applications.json"), before);
    // Covers the calls made without a folder, which must not bring the assistant's folder into
    // being.
    EXPECT_FALSE(std::filesystem::exists(home.assistantFolder()));
}

// Walks one way of working through its life: experimental for two successes, judged from the third
// on, promoted while open and put back when closed. The steps build on one folder, so their order
// matters.
TEST(LearningRulesTest, SuccessesCountAndPromoteAWayOnlyWhileItIsOpen) {
    TempFolder folder;
    FakeInterfaces interfaces;
    // Hands over the questions and empties the list, so each check sees just those asked since the
    // check before it.
    const auto asked = [&] { return std::exchange(interfaces.asked, {}); };
    const std::vector<std::pair<std::string, std::string>> none, scripting{{std::string(inDesign), "scripting"}};
    const auto candidate = [&] { return stored<SkillCandidate>(folder.root(), "candidates.json"); };
    const auto task = [&] { return stored<TaskMemory>(folder.root(), "tasks.json"); };
    const std::string approach = "find a text class, then change typography";

    // A first success creates all three records. The task memory ends in its success count and its
    // latency, here 1 and 900.
    succeed(folder.root(), traceOf("scripting", "passed", 900), interfaces);
    EXPECT_EQ(stored<AppMemory>(folder.root(), "applications.json"), (std::vector{AppMemory{std::string(inDesign), "InDesign", {"scripting"}, {}}}));
    EXPECT_EQ(task(), (std::vector{TaskMemory{"STYLE", std::string(inDesign), approach, "scripting", 1, 900}}));
    EXPECT_EQ(candidate(), (std::vector{SkillCandidate{"STYLE", std::string(inDesign), "InDesign", "scripting", "experimental", 1}}));

    interfaces.open = true;  // open all along, but not asked before the third success
    succeed(folder.root(), traceOf("scripting", "passed", 700), interfaces);
    // The list has not been emptied before, so this covers the first two successes together.
    EXPECT_EQ(asked(), none);
    // The latency kept is the lowest so far: 900 and then 700 give 700, and the 800 of the next
    // success leaves it at 700.
    EXPECT_EQ(task(), (std::vector{TaskMemory{"STYLE", std::string(inDesign), approach, "scripting", 2, 700}}));
    EXPECT_EQ(candidate(), (std::vector{SkillCandidate{"STYLE", std::string(inDesign), "InDesign", "scripting", "experimental", 2}}));

    interfaces.open = false;
    succeed(folder.root(), traceOf("scripting", "passed", 800), interfaces);
    // The third success asks once, and a closed answer keeps the way experimental although it has
    // been seen often enough.
    EXPECT_EQ(asked(), scripting);
    EXPECT_EQ(task(), (std::vector{TaskMemory{"STYLE", std::string(inDesign), approach, "scripting", 3, 700}}));
    EXPECT_EQ(candidate().at(0).status, "experimental");
    EXPECT_EQ(candidate().at(0).seen, 3);

    interfaces.open = true;
    succeed(folder.root(), traceOf("scripting", "passed", 800), interfaces);
    EXPECT_EQ(asked(), scripting);
    EXPECT_EQ(candidate(), (std::vector{SkillCandidate{"STYLE", std::string(inDesign), "InDesign", "scripting", "promoted", 4}}));

    // A promoted way is judged again at every success; the application's name follows the latest.
    interfaces.open = false;
    auto renamed = traceOf("scripting", "passed", 800);
    renamed.application = "InDesign 2025";
    // The fifth success finds the way closed, so the promotion is withdrawn, while the seen count
    // goes on from 4 to 5.
    succeed(folder.root(), renamed, interfaces);
    EXPECT_EQ(candidate(), (std::vector{SkillCandidate{"STYLE", std::string(inDesign), "InDesign 2025", "scripting", "experimental", 5}}));

    // A new rung goes to the front of the interfaces, a known one stays where it is, and each way
    // keeps its own memory and candidate.
    succeed(folder.root(), traceOf("accessibility", "passed", 2000), interfaces);
    succeed(folder.root(), traceOf("scripting", "passed", 600), interfaces);
    succeed(folder.root(), traceOf("file", "passed", 50, std::string(inDesign), "EXPORT"), interfaces);
    // Accessibility and then file were put in front of scripting. The second scripting success in
    // between did not move it, and the application's name is back to that of the latest trace.
    EXPECT_EQ(stored<AppMemory>(folder.root(), "applications.json"),
              (std::vector{AppMemory{std::string(inDesign), "InDesign", {"file", "accessibility", "scripting"}, {}}}));
    // Records are kept for each operation and rung in order of first success. Scripting reaches 6
    // with its new lowest latency of 600, and neither the slow accessibility run nor the fast
    // export affects it.
    EXPECT_EQ(task(), (std::vector{
                          TaskMemory{"STYLE", std::string(inDesign), approach, "scripting", 6, 600},
                          TaskMemory{"STYLE", std::string(inDesign), approach, "accessibility", 1, 2000},
                          TaskMemory{"EXPORT", std::string(inDesign), "write a new file beside the original", "file", 1, 50},
                      }));
    EXPECT_EQ(candidate().size(), 3u);
    EXPECT_EQ(candidate().at(1), (SkillCandidate{"STYLE", std::string(inDesign), "InDesign", "accessibility", "experimental", 1}));
}

TEST(LearningRulesTest, AFailureDiscardsTheWayAndLaterSuccessesOnlyCount) {
    TempFolder folder;
    FakeInterfaces interfaces;
    interfaces.open = true;
    // The way is open from the start, so the third of these successes promotes it at once.
    for (const std::int64_t latency : {900, 800, 700}) succeed(folder.root(), traceOf("scripting", "passed", latency), interfaces);
    succeed(folder.root(), traceOf("file", "passed", 300), interfaces);
    // Stops the test here if there was no promotion, since the discard below is meant to start
    // from a promoted way.
    ASSERT_EQ(stored<SkillCandidate>(folder.root(), "candidates.json").at(0).status, "promoted");
    // Drops the question asked on promotion, so that the check after the failures concerns the
    // failures alone.
    interfaces.asked.clear();

    // Scripting needs no better method, so the dictionary is not asked.
    auto failed = traceOf("scripting", "failed", 100);
    fail(folder.root(), failed, interfaces);
    fail(folder.root(), failed, interfaces);
    EXPECT_TRUE(interfaces.asked.empty());
    const FailureMemory failure{"STYLE", std::string(inDesign), "scripting", "failed", ""};
    // Equal failures are kept as separate records, whereas the application's known issue, checked
    // next, is noted once.
    EXPECT_EQ(stored<FailureMemory>(folder.root(), "failures.json"), (std::vector{failure, failure}));
    EXPECT_EQ(stored<AppMemory>(folder.root(), "applications.json"),
              (std::vector{AppMemory{std::string(inDesign), "InDesign", {"file", "scripting"}, {"scripting failed for STYLE"}}}));
    // The failures change the status and leave the seen count at 3. The file way of the same
    // operation keeps its own standing.
    const std::vector<SkillCandidate> discarded{
        {"STYLE", std::string(inDesign), "InDesign", "scripting", "discarded", 3},
        {"STYLE", std::string(inDesign), "InDesign", "file", "experimental", 1},
    };
    EXPECT_EQ(stored<SkillCandidate>(folder.root(), "candidates.json"), discarded);

    // Later successes count on in the task memory while the candidate stays as it was.
    succeed(folder.root(), traceOf("scripting", "passed", 90), interfaces);
    succeed(folder.root(), traceOf("scripting", "passed", 400), interfaces);
    EXPECT_EQ(stored<SkillCandidate>(folder.root(), "candidates.json"), discarded);
    // Three successes before the failures and two after make 5; the failures are not counted. The
    // lowest latency moves to 90 and the later 400 does not raise it.
    EXPECT_EQ(stored<TaskMemory>(folder.root(), "tasks.json").at(0),
              (TaskMemory{"STYLE", std::string(inDesign), "find a text class, then change typography", "scripting", 5, 90}));
    EXPECT_EQ(stored<AppMemory>(folder.root(), "applications.json").at(0).knownIssues, std::vector<std::string>{"scripting failed for STYLE"});
}

// A failed rung other than scripting leads to one question about scripting, and its answer decides
// whether the failure record names a better method.
TEST(LearningRulesTest, AFailureNamesScriptingAsBetterOnlyWhenItIsOpenAndAnotherRungFailed) {
    struct Case {
        std::string rung;
        bool dictionary;
        std::string better;
        std::size_t asked;
    };
    const Case cases[] = {
        {"accessibility", true, "scripting", 1},
        {"accessibility", false, "", 1},
        {"file", true, "scripting", 1},
        {"discover", true, "scripting", 1},
        {"scripting", true, "", 0},
        {"Scripting", true, "scripting", 1},  // rungs compare exactly
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rung);
        // A fresh folder for each case, so the failures file holds this one failure and the
        // application is unknown.
        TempFolder folder;
        FakeInterfaces dictionary;
        dictionary.open = c.dictionary;
        fail(folder.root(), traceOf(c.rung, "failed", 100, "com.example.never.seen", "RENAME"), dictionary);
        EXPECT_EQ(dictionary.asked.size(), c.asked);
        if (c.asked) {
            // The question is about scripting for the same application, not about the rung that
            // failed.
            EXPECT_EQ(dictionary.asked.at(0), (std::pair<std::string, std::string>("com.example.never.seen", "scripting")));
        }
        EXPECT_EQ(stored<FailureMemory>(folder.root(), "failures.json"),
                  (std::vector{FailureMemory{"RENAME", "com.example.never.seen", c.rung, "failed", c.better}}));
        // An application never seen gets a memory with no interfaces and the one issue; no
        // candidate is made, so the candidates file is not written.
        EXPECT_EQ(stored<AppMemory>(folder.root(), "applications.json"),
                  (std::vector{AppMemory{"com.example.never.seen", "InDesign", {}, {c.rung + " failed for RENAME"}}}));
        EXPECT_FALSE(std::filesystem::exists(folder / "candidates.json"));
    }
}

TEST(LearningRulesTest, ACorrectionIsNotedOnceAndOnlyForAKnownApplication) {
    struct Case {
        std::string request;
        bool correction;
    };
    // A request counts when it begins with no and an ordinary space, or contains "i meant" or "not
    // that" anywhere, in any letter case. The text is not trimmed, so a leading space defeats the
    // first form, and a no-break space does not stand in for the ordinary one.
    const Case cases[] = {
        {"No that one", true},
        {"No, the other", false},  // "no" must be followed by a space
        {"I MEANT the title", true},
        {"make it red, i meant blue", true},
        {"Not that, the other", true},
        {"please NOT THAT frame", true},
        {"now bold it", false},
        {"nothing works", false},
        {"no", false},
        {" no that one", false},
        {"", false},
        {"No\u00A0that one", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(LearningEngine::looksLikeCorrection(c.request), c.correction);
    }

    TempFolder folder;
    // No memory of the application: nothing is made, not even the file.
    LearningEngine::noteCorrection("com.apple.iWork.Pages", folder.root());
    EXPECT_TRUE(std::filesystem::is_empty(folder.root()));
    store(folder, "applications.json", std::vector{AppMemory{"com.apple.TextEdit", "TextEdit", {"scripting"}, {}}});
    const auto before = Files::read(folder / "applications.json");
    LearningEngine::noteCorrection("com.apple.iWork.Pages", folder.root());
    EXPECT_EQ(Files::read(folder / "applications.json"), before);

    // The second application already has an issue, so the test can see that the correction is
    // appended after it and that the neighbouring record is left alone.
    store(folder, "applications.json",
          std::vector{AppMemory{"com.apple.TextEdit", "TextEdit", {"scripting"}, {}},
                      AppMemory{std::string(inDesign), "InDesign", {"scripting"}, {"scripting failed for STYLE"}}});
    // This and the next call differ in their surrounding blanks but name the same application once
    // trimmed, so the second finds the issue present and adds nothing.
    LearningEngine::noteCorrection(std::string(inDesign) + "\n", folder.root());
    LearningEngine::noteCorrection(" " + std::string(inDesign), folder.root());
    EXPECT_EQ(stored<AppMemory>(folder.root(), "applications.json"),
              (std::vector{AppMemory{"com.apple.TextEdit", "TextEdit", {"scripting"}, {}},
                           AppMemory{std::string(inDesign), "InDesign", {"scripting"}, {"scripting failed for STYLE", "user correction"}}}));

    // A memory file that does not decode knows no application, and stays as it was.
    folder.file("applications.json", R"([{"bundleID":"com.adobe.InDesign"}])");
    LearningEngine::noteCorrection(inDesign, folder.root());
    // Comparing the raw text shows that the file was not rewritten, not even as an empty list.
    EXPECT_EQ(Files::read(folder / "applications.json"), R"([{"bundleID":"com.adobe.InDesign"}])");
}

// For an even count the larger of the two middle values is taken, not their average: 900 and 1200
// give 1200. The input need not be sorted, as 5, 1, 3 gives 3, and an empty list has no median.
TEST(LearningRulesTest, TheMedianIsTheUpperMiddle) {
    EXPECT_EQ(LearningEngine::median({}), std::nullopt);
    EXPECT_EQ(LearningEngine::median({7}), 7);
    EXPECT_EQ(LearningEngine::median({1200, 900}), 1200);
    EXPECT_EQ(LearningEngine::median({5, 1, 3}), 3);
    EXPECT_EQ(LearningEngine::median({4, 4, 1, 9}), 4);
}

TEST(LearningRulesTest, OperationClassesHaveTheirDescriptionsAndShapes) {
    struct Case {
        std::string operation, description;
    };
    // Names are matched exactly. An unlisted name, another letter case, a trailing space or an
    // empty name gets the general description rather than an error.
    const Case descriptions[] = {
        {"STYLE", "find a text class, then change typography"},
        {"ALIGN", "normalize a dimension"},
        {"RENAME", "rename a set of objects from a pattern"},
        {"REPLACE", "replace one value with another"},
        {"MOVE", "move objects onto a destination"},
        {"EXPORT", "write a new file beside the original"},
        {"FIND", "find objects that match"},
        {"ORGANIZE", "sort objects into the structure the user asked for"},
        {"CHANGE", "change the objects in front of the user"},
        {"FILTER", "change the objects in front of the user"},
        {"style", "change the objects in front of the user"},
        {"STYLE ", "change the objects in front of the user"},
        {"", "change the objects in front of the user"},
    };
    for (const auto& c : descriptions) {
        SCOPED_TRACE(c.operation);
        EXPECT_EQ(LearningEngine::abstract(c.operation), c.description);
    }

    struct Shape {
        std::string operation;
        LearningEngine::ProcedureShape shape;
    };
    // Just the exact name STYLE has a shape of its own. Other names are repeated in the shape as
    // they came, with a lowercase copy as the single slot; the lowering reaches accented letters
    // too.
    const Shape shapes[] = {
        {"STYLE", {"SET_PROPERTY", "TEXT", "FONT_STYLE", {"target_role", "font_style"}}},
        {"RENAME", {"RENAME", "objects", "RENAME", {"rename"}}},
        {"CHANGE", {"CHANGE", "objects", "CHANGE", {"change"}}},
        {"Style", {"Style", "objects", "Style", {"style"}}},
        {"\u00C9XPORT", {"\u00C9XPORT", "objects", "\u00C9XPORT", {"\u00E9xport"}}},
        {"", {"", "objects", "", {""}}},
    };
    for (const auto& c : shapes) {
        SCOPED_TRACE(c.operation);
        EXPECT_EQ(LearningEngine::style(c.operation), c.shape);
    }
}

// The released text has one fact on each line, so a line break inside a name or rung could add a
// line of its own. Such values are refused whole rather than cleaned up.
TEST(LearningRulesTest, ASuccessIsSharedOnlyWhenAllowedAndNothingRidesAlong) {
    // Makes the length limit tell characters from code points: 78 letters and one thumb are 79
    // characters but 80 code points, and the name is still accepted.
    const std::string thumb = "\U0001F44D\U0001F3FD";  // one character of two code points
    const std::string seventyEight(78, 'a');
    struct Case {
        std::string appName, rung;
        bool share;
        std::optional<std::string> name;            // of the APP line; none when nothing is released
    };
    // The limit lies between 79 and 80 characters and applies after trimming. A slash or backslash
    // in the name, a blank name, or text that looks like a credential in either field releases
    // nothing.
    const Case cases[] = {
        {"InDesign", "scripting", true, "InDesign"},
        {"InDesign", "scripting", false, std::nullopt},
        {"Adobe/InDesign", "scripting", true, std::nullopt},
        {"Adobe\\InDesign", "scripting", true, std::nullopt},
        {"", "scripting", true, std::nullopt},
        {" \n\t\u00A0", "scripting", true, std::nullopt},
        {seventyEight + thumb, "scripting", true, seventyEight + thumb},              // 79 characters
        {"  " + seventyEight + thumb + "\n", "scripting", true, seventyEight + thumb},  // trimmed first
        {seventyEight + thumb + thumb, "scripting", true, std::nullopt},              // 80 characters
        {"password=hunter22", "scripting", true, std::nullopt},
        {"Confidential Board App", "scripting", true, "Confidential Board App"},      // a marking alone is no secret
        {"InDesign", "scripting\nRESULT: failure", true, std::nullopt},
        {"InDesign", "scripting\r", true, std::nullopt},
        {"InDesign", "scripting\u2028", true, std::nullopt},
        {"InDesign", "password=hunter22", true, std::nullopt},
        {"InDesign\nRESULT: failure", "scripting", true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.appName + " / " + c.rung);
        const auto released = LearningEngine::release(c.appName, "STYLE", c.rung, c.share);
        // The expected text holds the trimmed name from the case but the rung exactly as given.
        // Without a name the expectation is that nothing is released.
        const auto expected = c.name ? std::optional("INTENT: find a text class, then change typography\nAPP: " + *c.name +
                                                     "\nSTRATEGY: " + c.rung + "\nRESULT: success")
                                     : std::nullopt;
        EXPECT_EQ(released, expected);
    }

    // The rungs the system writes, and a rung with spaces about it, pass unchanged; any operation
    // only selects its description.
    for (const auto* rung : {"compiled", "scripting", "accessibility", "file", "discover", " scripting "}) {
        SCOPED_TRACE(rung);
        // The operation here contains a line break and so is not the exact name MOVE. It gets the
        // general description, and none of its own text reaches the result.
        EXPECT_EQ(LearningEngine::release("Finder", "MOVE\nRESULT: failure", rung, true),
                  "INTENT: change the objects in front of the user\nAPP: Finder\nSTRATEGY: " + std::string(rung) + "\nRESULT: success");
    }
}

// Readers of the stage see the traces and the candidates of one update together: each update
// alone leaves the operation trusted, while the traces of one beside the candidates of the other
// hide every trace.
TEST(LearningRulesTest, TheStageReadsItsTwoFilesUnderOneHoldOfTheLock) {
    TempFolder folder;
    // Alternates between two states that mirror each other: six scripting traces with file
    // discarded, and six file traces with scripting discarded. Mixing six scripting traces with
    // the discard of scripting would leave 0 traces and answer none.
    const auto update = [&](int number) {
        const bool even = number % 2 == 0;
        Stored<ExecutionTrace> traces{passedThrough(6, even ? "scripting" : "file")};
        Stored<SkillCandidate> candidates{{candidateOf(even ? "file" : "scripting", "discarded")}};
        // One hold covers both writes until the function returns. Taking the lock separately for
        // each file would let a reader in between them and make the mixed state visible.
        const LockedFolder files(folder.root());
        EXPECT_TRUE(files.write("traces.json", traces));
        EXPECT_TRUE(files.write("candidates.json", candidates));
    };
    // A folder without traces answers none, so this expectation holds only once a first update has
    // been written.
    readWhileUpdating(60, update, [&] { EXPECT_EQ(LearningEngine::stage(inDesign, "STYLE", folder.root()), "trusted"); });
}

}  // namespace
}  // namespace kestrune
