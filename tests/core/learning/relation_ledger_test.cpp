/*
 * Checks what the ledger keeps of finished tasks in two JSON files of a learning folder. The
 * relations file gains one entry for each task with a usable bundle identifier, whatever the
 * outcome; the maps file holds one map per application and grows only when a task passed. Tests
 * change a few fields of a default task, record it under the folder's lock, then read it back
 * through the queries or compare raw bytes to prove that a file was left alone. Writing calls take
 * the held lock, queries take a plain folder path, and a correction rewrites relations but not
 * maps.
 */
#include "core/learning/relation_ledger.h"

#include "core/learning/learning_files.h"
#include "core/model/host_context.h"
#include "platform/files.h"

#include "fakes/temp_data_home.h"
#include "fakes/temp_folder.h"

#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kestrune {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view inDesign = "com.adobe.InDesign";
constexpr std::string_view pages = "com.apple.iWork.Pages";

// One task as the study hands it to the ledger; each test changes what it is about.
struct Task {
    // The defaults match what relationOf describes for InDesign with "passed" and "success".
    // Change one and the expected relation has to change with it.
    HostContext context = HostContext::make(std::string(inDesign), "InDesign");
    std::string operation = "STYLE";
    std::string objective = "make the captions italic";
    // Decides what counts as retrieved: "candidate" gives "style.com.adobe.InDesign", while "none"
    // is recorded as "none".
    std::string prior = "candidate";
    std::vector<std::string> tools = {"execute_script"};
    std::string verification = "passed";
    // Recorded only as a yes or no: 0 leaves the relation's frontier flag false, 1 sets it.
    std::int64_t modelCalls = 0;
    // Reaches only the application's map, as the observation "scripting". The accessibility flag
    // below shows up in both the relation and the map.
    bool dictionary = false;
    bool accessibility = false;

    // For a caller that already holds the folder's lock, or wants several calls under one hold.
    void record(const LearningEngine::LockedFolder& files) const {
        RelationLedger::record(context, operation, objective, prior, tools, verification, modelCalls, dictionary, accessibility, files);
    }
    // Takes the lock for this one call and lets it go when the statement ends. Code that already
    // holds the folder must use the overload above.
    void record(const std::filesystem::path& folder) const { record(LearningEngine::LockedFolder(folder)); }
};

// Objective, tools and prior stage keep the defaults, so tasks made here differ only in
// application, operation and result.
Task in(std::string bundleID, std::string appName, std::string operation, std::string verification = "passed") {
    Task task;
    task.context = HostContext::make(std::move(bundleID), std::move(appName));
    task.operation = std::move(operation);
    task.verification = std::move(verification);
    return task;
}

// Verification and outcome are passed separately because they do not map one to one: "failed",
// "unknown" and "undone" all go with the outcome "failure".
WorkRelation relationOf(std::string bundleID, std::string verification, std::string outcome, bool correction = false) {
    return {.appName = "InDesign",
            .bundleID = std::move(bundleID),
            .intent = "make the captions italic",
            .retrieved = "style.com.adobe.InDesign",
            .accessibility = "off",
            .document = "not observed",
            .visual = "not observed",
            .ocr = "not connected",
            .actions = {"execute_script"},
            .verification = std::move(verification),
            .frontier = false,
            .correction = correction,
            .outcome = std::move(outcome)};
}

std::optional<std::string> bytesOf(const std::filesystem::path& file) { return Files::read(file); }

TEST(RelationLedgerTest, RecordsWhatWasObservedOfEachTask) {
    const auto base = relationOf(std::string(inDesign), "passed", "success");
    // Each row states only a difference: one function edits the default task, the other makes the
    // matching edit to the expected relation. Plain function pointers are enough because the
    // lambdas capture nothing.
    struct Case {
        const char* name;
        void (*change)(Task&);
        void (*expect)(WorkRelation&);
    };
    const Case cases[] = {
        {"as studied", [](Task&) {}, [](WorkRelation&) {}},
        {"a bundle identifier trimmed, also in what was retrieved",
         [](Task& t) {
             t.context.bundleID = " \tcom.adobe.InDesign\n";
             t.operation = "EXPORT";
         },
         [](WorkRelation& r) { r.retrieved = "export.com.adobe.InDesign"; }},
        {"nothing retrieved before", [](Task& t) { t.prior = "none"; }, [](WorkRelation& r) { r.retrieved = "none"; }},
        {"an empty objective", [](Task& t) { t.objective = ""; }, [](WorkRelation& r) { r.intent = "style"; }},
        {"an objective of spaces is kept", [](Task& t) { t.objective = "  "; }, [](WorkRelation& r) { r.intent = "  "; }},
        {"no tools", [](Task& t) { t.tools = {}; }, [](WorkRelation& r) { r.actions = {"style"}; }},
        {"tools in order, repeats kept", [](Task& t) { t.tools = {"press", "read_file", "press"}; },
         [](WorkRelation& r) { r.actions = {"press", "read_file", "press"}; }},
        {"a document on disk", [](Task& t) { t.context.documentPath = "/Users/me/Book.indd"; },
         [](WorkRelation& r) { r.document = "file on disk"; }},
        {"an empty document path", [](Task& t) { t.context.documentPath = ""; }, [](WorkRelation&) {}},
        {"Accessibility granted", [](Task& t) { t.accessibility = true; }, [](WorkRelation& r) { r.accessibility = "available"; }},
        {"a dictionary is no observation of the relation", [](Task& t) { t.dictionary = true; }, [](WorkRelation&) {}},
        {"one model call", [](Task& t) { t.modelCalls = 1; }, [](WorkRelation& r) { r.frontier = true; }},
        {"failed", [](Task& t) { t.verification = "failed"; },
         [](WorkRelation& r) { r.verification = "failed";
             // The verification is kept word for word, while the outcome is reduced to success or
             // failure.
             r.outcome = "failure"; }},
        {"unknown", [](Task& t) { t.verification = "unknown"; },
         [](WorkRelation& r) { r.verification = "unknown";
             // A result nobody could confirm counts as a failure, not as a third outcome.
             r.outcome = "failure"; }},
        {"passed in another letter case", [](Task& t) { t.verification = "Passed"; },
         [](WorkRelation& r) { r.verification = "Passed";
             // Only the exact lower-case word "passed" is a success.
             r.outcome = "failure"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each row, so the list read back holds exactly one relation.
        TempFolder folder;
        Task task;
        c.change(task);
        task.record(folder.root());
        auto expected = base;
        c.expect(expected);
        EXPECT_EQ(RelationLedger::relations(folder.root()), std::vector{expected});
        // Only a passed task touches the maps.
        EXPECT_EQ(std::filesystem::exists(folder / "maps.json"), expected.outcome == "success");
    }

    // Keys are written in field order.
    TempFolder folder;
    Task{}.record(folder.root());
    // The raw text is compared because parsed JSON objects are equal whatever the order of their
    // keys.
    EXPECT_EQ(bytesOf(folder / "relations.json"),
              R"([{"appName":"InDesign","bundleID":"com.adobe.InDesign","intent":"make the captions italic",)"
              R"("retrieved":"style.com.adobe.InDesign","accessibility":"off","document":"not observed","visual":"not observed",)"
              R"("ocr":"not connected","actions":["execute_script"],"verification":"passed","frontier":false,"correction":false,)"
              R"("outcome":"success"}])");
}

TEST(RelationLedgerTest, PassedTasksGrowTheApplicationsMaps) {
    TempFolder folder;
    // Reads the file again on each call, so it can be used between records to follow the growth.
    const auto mapOf = [&](std::string_view bundleID) { return RelationLedger::map(bundleID, folder.root()); };

    in(std::string(inDesign), "InDesign", "STYLE").record(folder.root());
    // The operation supplies both the concept and the action: STYLE gives "text" and "style".
    EXPECT_EQ(mapOf(inDesign), (AppMap{std::string(inDesign), "InDesign", {"text"}, {"visual: not observed"}, {"style"}}));

    auto again = in(std::string(inDesign), "InDesign", "STYLE");
    // The same operation again adds only the new observation "scripting"; concept, action and
    // "visual: not observed" are not listed twice.
    again.dictionary = true;
    again.record(folder.root());
    in(std::string(pages), "Pages", "RENAME").record(folder.root());
    // The leading space is trimmed, so this lands in the existing InDesign map, and the newer
    // application name replaces the old one there.
    auto move = in(" " + std::string(inDesign), "InDesign 2025", "MOVE");
    move.accessibility = true;
    move.dictionary = true;
    move.context.documentPath = "/Users/me/Book.indd";
    move.record(folder.root());
    // In lower case the operation gets the concept "object", as RENAME does; that is where
    // InDesign's "object" comes from, since MOVE brought only "layer". Its action is "style",
    // which is already listed.
    in(std::string(inDesign), "InDesign 2025", "style").record(folder.root());  // only the upper-case word is a style

    // A failed or unknown task adds a relation but leaves the maps as they were.
    const auto maps = bytesOf(folder / "maps.json");
    // "Renamed" would appear as the application's name if a failed task touched the map.
    in(std::string(inDesign), "Renamed", "EXPORT", "failed").record(folder.root());
    in(std::string(inDesign), "Renamed", "ORGANIZE", "unknown").record(folder.root());
    EXPECT_EQ(bytesOf(folder / "maps.json"), maps);

    // Lists keep the order in which entries were first seen, and the maps keep the order in which
    // the applications were.
    const std::vector<AppMap> expected{
        {std::string(inDesign), "InDesign 2025", {"text", "layer", "object"},
         {"visual: not observed", "scripting", "accessibility", "document structure"}, {"style", "move"}},
        {std::string(pages), "Pages", {"object"}, {"visual: not observed"}, {"rename"}},
    };
    EXPECT_EQ(mapOf(inDesign), expected[0]);
    EXPECT_EQ(mapOf(pages), expected[1]);
    EXPECT_EQ(nlohmann::json::parse(*bytesOf(folder / "maps.json")), nlohmann::json::parse(nlohmann::ordered_json(expected).dump()));
    // Five passed tasks and two that did not pass: the count covers them all.
    EXPECT_EQ(RelationLedger::count(folder.root()), 7);

    // The remaining operations and their concepts.
    in(std::string(pages), "Pages", "EXPORT").record(folder.root());
    in(std::string(pages), "Pages", "ORGANIZE").record(folder.root());
    EXPECT_EQ(mapOf(pages)->concepts, (std::vector<std::string>{"object", "file", "structure"}));
    EXPECT_EQ(mapOf(pages)->actions, (std::vector<std::string>{"rename", "export", "organize"}));
}

TEST(RelationLedgerTest, ACorrectionTakesBackTheNewestSuccessNotYetTakenBack) {
    TempFolder folder;
    auto older = in(std::string(inDesign), "InDesign", "STYLE");
    // A different objective makes the two InDesign successes distinguishable in the comparisons
    // below.
    older.objective = "older";
    older.record(folder.root());
    Task{}.record(folder.root());
    in(std::string(pages), "Pages", "STYLE").record(folder.root());
    in(std::string(inDesign), "InDesign", "STYLE", "failed").record(folder.root());
    in(std::string(inDesign), "InDesign", "STYLE", "unknown").record(folder.root());
    const auto maps = bytesOf(folder / "maps.json");
    const auto before = RelationLedger::relations(folder.root());
    // Stops the test here if the count is off, because the entries are indexed up to 4 below.
    ASSERT_EQ(before.size(), 5u);

    // A correction changes exactly these three fields; everything else in the relation stays as
    // recorded.
    const auto undone = [](WorkRelation relation) {
        relation.correction = true;
        relation.verification = "undone";
        relation.outcome = "failure";
        return relation;
    };
    // The newest relations failed or were unknown, so the one before them is taken back; the next
    // call reaches the older one, and the other application's success is left alone.
    RelationLedger::correct(std::string(inDesign) + "\n", LearningEngine::LockedFolder(folder.root()));
    // Entries 3 and 4 are InDesign's but no successes, and entry 2 belongs to Pages, so the search
    // from the end stops at entry 1.
    EXPECT_EQ(RelationLedger::relations(folder.root()), (std::vector{before[0], undone(before[1]), before[2], before[3], before[4]}));
    // Entry 1 now has the outcome "failure", so the same search passes over it and reaches entry
    // 0.
    RelationLedger::correct(inDesign, LearningEngine::LockedFolder(folder.root()));
    const std::vector corrected{undone(before[0]), undone(before[1]), before[2], before[3], before[4]};
    EXPECT_EQ(RelationLedger::relations(folder.root()), corrected);

    // None left: the file is not written again.
    const auto relations = bytesOf(folder / "relations.json");
    // Equal bytes alone would not reveal a rewrite with the same content. The time is set to a
    // fixed old value, which any write would replace.
    std::filesystem::last_write_time(folder / "relations.json", std::filesystem::file_time_type{});
    RelationLedger::correct(inDesign, LearningEngine::LockedFolder(folder.root()));
    EXPECT_EQ(bytesOf(folder / "relations.json"), relations);
    EXPECT_EQ(std::filesystem::last_write_time(folder / "relations.json"), std::filesystem::file_time_type{});
    RelationLedger::correct("com.adobe.indesign", LearningEngine::LockedFolder(folder.root()));  // letter case counts
    EXPECT_EQ(bytesOf(folder / "relations.json"), relations);
    // A map keeps what an undone task added.
    EXPECT_EQ(bytesOf(folder / "maps.json"), maps);
}

TEST(RelationLedgerTest, ABlankBundleIdentifierRecordsAndCorrectsNothing) {
    TempFolder folder;
    // Gives both files real content first, so that "unchanged" below means more than two missing
    // files.
    Task{}.record(folder.root());
    const auto relations = bytesOf(folder / "relations.json"), maps = bytesOf(folder / "maps.json");
    // The last entry is a no-break space and a line separator: Unicode white space counts as blank
    // too, not just the ASCII kind.
    for (const auto* blank : {"", "  ", "\n\t", "\u00A0\u2028"}) {
        SCOPED_TRACE(testing::Message() << '"' << blank << '"');
        auto task = Task{};
        task.context.bundleID = blank;
        task.record(folder.root());
        RelationLedger::correct(blank, LearningEngine::LockedFolder(folder.root()));
        // This folder does not exist yet. Neither taking its lock nor the skipped record may
        // create it.
        task.record(folder / "elsewhere");
        RelationLedger::correct(blank, LearningEngine::LockedFolder(folder / "elsewhere"));
        EXPECT_EQ(bytesOf(folder / "relations.json"), relations);
        EXPECT_EQ(bytesOf(folder / "maps.json"), maps);
        EXPECT_FALSE(std::filesystem::exists(folder / "elsewhere"));
    }
}

TEST(RelationLedgerTest, AnswersFromTheMapsWithoutTrimming) {
    TempFolder folder;
    // Observations and actions stay empty because the queries tested here depend only on
    // identifier and concepts.
    const auto mapWith = [](std::string bundleID, std::vector<std::string> concepts) {
        return AppMap{std::move(bundleID), "App", std::move(concepts), {}, {}};
    };
    folder.file("maps.json", nlohmann::ordered_json(std::vector{
                                                        mapWith("one", {"text", "file"}),
                                                        mapWith("two", {"file", "object", "text"}),
                                                        mapWith("three", {"text", "text", "object"}),
                                                        mapWith("four", {"\u00E9cran", "zone", "Zeta", "text"}),
                                                        mapWith("five", {"text", "Zeta", "zone", "\u00E9cran"}),
                                                        mapWith("one", {"layer"}),  // only the first map of a bundle counts
                                                    })
                                 .dump());
    // The expected list is in sorted order, not in the order of either map; swapping the two
    // applications gives the same answer.
    struct Case {
        std::string first, second;
        std::vector<std::string> shared;
    };
    // For "one" and "two" the common concepts are "text" and "file", returned as "file", "text".
    // Comparing "three" with itself shows that its repeated "text" comes back once.
    const Case cases[] = {
        {"one", "two", {"file", "text"}},
        {"two", "one", {"file", "text"}},
        {"three", "three", {"object", "text"}},
        {"four", "five", {"Zeta", "text", "zone", "\u00E9cran"}},  // code point order
        {"one", "six", {}},
        {"six", "one", {}},
        {"one ", "two", {}},
    };
    // In the fourth row "Zeta" comes first because upper-case letters have lower code points than
    // lower-case ones, and the accented word comes last because its first letter lies beyond
    // ASCII.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first + "/" + c.second);
        EXPECT_EQ(RelationLedger::sharedConcepts(c.first, c.second, folder.root()), c.shared);
    }
    EXPECT_EQ(RelationLedger::map("one", folder.root()), mapWith("one", {"text", "file"}));
    // Recording trims identifiers, but looking one up does not: a stray space on either side finds
    // nothing.
    EXPECT_EQ(RelationLedger::map("one ", folder.root()), std::nullopt);
    EXPECT_EQ(RelationLedger::map(" one", folder.root()), std::nullopt);

    // A maps file with one incomplete map knows no application at all.
    folder.file("maps.json", R"([{"bundleID":"one","appName":"App","concepts":["text"],"observations":[],"actions":[]},{"bundleID":"two"}])");
    // The first map is complete, yet it is not answered either: the file is decoded as a whole or
    // not at all.
    EXPECT_EQ(RelationLedger::map("one", folder.root()), std::nullopt);
    EXPECT_EQ(RelationLedger::sharedConcepts("one", "one", folder.root()), std::vector<std::string>{});
}

TEST(RelationLedgerTest, CountsTheRelationsAndCreatesNothing) {
    TempDataHome home;
    // Asked before anything was recorded: a missing folder counts as 0, and asking must not create
    // it.
    EXPECT_EQ(RelationLedger::count(std::nullopt), 0);
    EXPECT_FALSE(std::filesystem::exists(home.assistantFolder()));
    EXPECT_TRUE(RelationLedger::relations(home.assistantFolder()).empty());
    EXPECT_EQ(RelationLedger::map(inDesign, home.assistantFolder()), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(home.assistantFolder()));

    // Without a folder the learning folder is counted; a file that does not decode counts 0.
    Task{}.record(home.assistantFolder());
    in(std::string(pages), "Pages", "MOVE", "failed").record(home.assistantFolder());
    // Both ways of naming the folder must reach the same file, and the failed task is counted too.
    EXPECT_EQ(RelationLedger::count(std::nullopt), 2);
    EXPECT_EQ(RelationLedger::count(home.assistantFolder()), 2);
    // Valid JSON, but the relation lacks most of its keys. The count is 0, not the one entry the
    // array holds.
    Files::writeAtomically(home.assistantFolder() / "relations.json", R"([{"appName":"InDesign"}])");
    EXPECT_EQ(RelationLedger::count(std::nullopt), 0);
}

TEST(RelationLedgerTest, FilesThatDoNotDecodeAreMovedAsideBeforeTheRewrite) {
    TempFolder folder;
    // Two ways of not decoding: the relations are valid JSON with keys missing, the maps are cut
    // off in the middle.
    const std::string relations = R"([{"appName":"InDesign","bundleID":"com.adobe.InDesign"}])", maps = "[{\"bundleID\":";
    folder.file("relations.json", relations);
    folder.file("maps.json", maps);
    Task{}.record(folder.root());
    // Nothing of the damaged file is carried over; the new one holds just the task recorded now.
    EXPECT_EQ(RelationLedger::relations(folder.root()), std::vector{relationOf(std::string(inDesign), "passed", "success")});
    EXPECT_EQ(RelationLedger::map(inDesign, folder.root()),
              (AppMap{std::string(inDesign), "InDesign", {"text"}, {"visual: not observed"}, {"style"}}));
    std::vector<std::optional<std::string>> aside;
    // The names given to the moved files are not fixed here. Anything else left in the folder
    // would also be collected and fail the comparison.
    for (const auto& entry : std::filesystem::directory_iterator(folder.root()))
        if (entry.path().filename() != "relations.json" && entry.path().filename() != "maps.json") aside.push_back(bytesOf(entry.path()));
    // Directory order is unspecified, so the contents are sorted. The relations come first because
    // "appName" sorts before "bundleID".
    std::ranges::sort(aside);
    EXPECT_EQ(aside, (std::vector<std::optional<std::string>>{relations, maps}));
}

// A study records the relation while it holds the folder's lock, and an undo corrects one so: the
// ledger works under the caller's hold and never asks for the lock again. Records from several
// threads at once each keep their relation.
TEST(RelationLedgerTest, RecordsUnderTheEnginesLockAndKeepsEveryRecordOfParallelTasks) {
    TempFolder folder;
    auto underEngineLock = std::async(std::launch::async, [&] {
        // A single hold covers both the record and the correction after it, so the ledger has to
        // work with the lock it is given.
        const LearningEngine::LockedFolder engine(folder.root());
        Task{}.record(engine);
        RelationLedger::correct(inDesign, engine);
    });
    ASSERT_EQ(underEngineLock.wait_for(30s), std::future_status::ready) << "the ledger waited for the lock its caller holds";
    // Rethrows whatever the other thread threw, which waiting alone would not show.
    underEngineLock.get();
    EXPECT_EQ(RelationLedger::relations(folder.root()), std::vector{relationOf(std::string(inDesign), "undone", "failure", true)});

    constexpr int perThread = 15;
    std::vector<std::thread> threads;
    // Each thread has its own application, but all of them rewrite the same two files, so an
    // unguarded read and write would lose entries.
    for (const auto* bundleID : {"com.example.one", "com.example.two", "com.example.three"}) {
        // The identifier is captured by value because the loop variable changes while the threads
        // run. The folder can be captured by reference since the threads are joined before it goes
        // away.
        threads.emplace_back([&, bundleID] {
            // Even rounds record STYLE and odd ones MOVE, so 15 rounds give 8 and 7, enough for
            // both concepts in each map.
            for (int i = 0; i < perThread; ++i) in(bundleID, "App", i % 2 ? "MOVE" : "STYLE").record(folder.root());
        });
    }
    for (auto& thread : threads) thread.join();
    // The relation left from the first part plus 3 times 15 makes 46; a single lost update would
    // show.
    EXPECT_EQ(RelationLedger::count(folder.root()), 1 + 3 * perThread);
    // The maps must survive the parallel writes as well: "text" from STYLE and "layer" from MOVE,
    // returned sorted.
    EXPECT_EQ(RelationLedger::sharedConcepts("com.example.one", "com.example.three", folder.root()), (std::vector<std::string>{"layer", "text"}));
}

}  // namespace
}  // namespace kestrune
