/*
 * Pins down how a success becomes advice for later requests. A request is classed into an
 * operation, the tools used give a rung, and the two together with the bundle identifier pick the
 * record in experience.json whose count, trust and latency are updated; recall then turns the
 * oldest matching record into a sentence. The file tests run on a temporary folder and a fake
 * clock, and also cover damaged files, failing reads, threads and processes. A last test checks
 * the capability map, which describes an application from its scripting dictionary, accessibility
 * trust and document path.
 */
#include "core/planning/tool_loop/work_memory.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/model/host_context.h"
#include "fakes/fake_application_hosts.h"
#include "fakes/fake_clock.h"
#include "fakes/file_faults.h"
#include "fakes/forked_processes.h"
#include "fakes/temp_data_home.h"
#include "fakes/temp_folder.h"
#include "platform/files.h"
#include "platform/json_text.h"

namespace kestrune {
namespace {

// A request in which no phrase or keyword is found falls back to CHANGE, as "thank you" and the
// empty request do. Where several keywords occur, their position in the request does not matter:
// the class tried first wins.
TEST(WorkMemoryTest, ClassesRequestsByTheFirstKeywordInClassOrder) {
    struct Case {
        std::string request, operation;
    };
    const Case cases[] = {
        {"Make these the same size", "ALIGN"},        // the phrase is tried before the word "size"
        {"resize the logo", "TRANSFORM"},             // "resize" is not the word "size"
        {"make it 12 pt", "STYLE"},
        {"Make the heading BOLD", "STYLE"},           // lower-cased first
        {"clean up the layers", "ORGANIZE"},          // "layers" is not the word "layer"
        {"put this on layer 2", "MOVE"},
        {"don't move it", "MOVE"},                    // the apostrophe splits don / t
        {"Sort and group the pages", "GROUP"},        // GROUP is tried before SORT
        {"Save As PDF", "EXPORT"},                    // phrases are matched in any case
        {"save-as PDF", "CHANGE"},                    // but as written, space included
        {"look for typos", "FIND"},
        {"open the Finder", "CHANGE"},                // "finder" is not the word "find"
        {"exported files", "CHANGE"},
        {"rotate\u2014scale the box", "TRANSFORM"},  // any non-letter separates words
        {"Rename café files", "RENAME"},
        {"check the diff", "VALIDATE"},
        {"what's the difference", "COMPARE"},
        {"replace the font", "STYLE"},                // STYLE comes before REPLACE
        {"thank you", "CHANGE"},
        {"", "CHANGE"},
    };
    for (const auto& c : cases) EXPECT_EQ(WorkMemory::operation(c.request), c.operation) << c.request;
}

TEST(WorkMemoryTest, TrustRisesAtThreeAndSixAndRoutesFollowTheFirstToolRule) {
    // The counts sit on both sides of each step, 2 and 3, then 5 and 6, so a threshold moved by
    // one shows up here.
    const std::pair<std::int64_t, std::string> levels[] = {
        {0, "experimental"}, {2, "experimental"}, {3, "observed"}, {5, "observed"}, {6, "validated"}, {40, "validated"}};
    for (const auto& [seen, trust] : levels) EXPECT_EQ(WorkMemory::trust(seen), trust) << seen;

    struct Case {
        std::vector<std::string> tools;
        std::string rung;
    };
    // Priority lies with the rung, not with the place of the tool in the list: compiled comes last
    // in the first row and still beats execute_script, and execute_script beats the press before
    // it. A list that matches no rule, such as an empty one, gives discover.
    const Case cases[] = {
        {{"inspect_app", "execute_script", "compiled"}, "compiled"},
        {{"press", "execute_script"}, "scripting"},
        {{"read_file", "type_text"}, "accessibility"},
        {{"inspect_app", "list_folder"}, "file"},
        {{"inspect_app", "done"}, "discover"},
        {{}, "discover"},
    };
    for (const auto& c : cases) EXPECT_EQ(WorkMemory::rung(c.tools), c.rung) << testing::PrintToString(c.tools);
}

// GoogleTest builds a new fixture for each test, so counts from one test cannot leak into the
// next.
class WorkMemoryFileTest : public testing::Test {
protected:
    // The padding is there on purpose, because the records are expected under the bare identifier.
    HostContext pages() const {
        return HostContext::make(" com.apple.iWork.Pages\n", "Pages");  // recorded trimmed
    }
    std::filesystem::path file() const { return folder_ / "experience.json"; }
    // Records one success that took `took` from its start to now.
    void succeed(std::string_view operation, const std::vector<std::string>& tools, std::chrono::milliseconds took = std::chrono::milliseconds(0),
                 const HostContext* context = nullptr) {
        // The start time is derived backwards from the fake clock, which makes the recorded
        // latency exactly `took`. A negative `took` puts the start after the present moment.
        WorkMemory::record(operation, context ? *context : pages(), tools, clock_.now() - took, folder_.root(), clock_);
    }

    TempFolder folder_;
    FakeClock clock_;
};

TEST_F(WorkMemoryFileTest, SuccessesCountPerRouteAndRecallTheOldestRoute) {
    EXPECT_EQ(WorkMemory::recall("com.apple.iWork.Pages", "STYLE", folder_.root()), std::nullopt);
    // The runs take 1500, 1501 and 1502 ms. Three successes on one route reach "observed", and the
    // stored 1502 is the latency of the latest run, not the average of 1501.
    for (int i = 0; i < 3; ++i) succeed("STYLE", {"inspect_app", "execute_script"}, std::chrono::milliseconds(1500 + i));
    auto records = WorkMemory::load(folder_.root());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], (ExperienceRecord{"STYLE", "com.apple.iWork.Pages", "Pages", "scripting", "success", 3, "observed", 1502}));

    // Another route of the same operation gets its own record; recall still reports the first.
    auto renamed = pages();
    // A changed name must not split the history, since records are matched by operation, bundle
    // identifier and rung. The existing scripting record therefore goes on counting and takes over
    // the new name.
    renamed.appName = "Pages 14";
    succeed("STYLE", {"press"}, std::chrono::milliseconds(20), &renamed);
    // A start 5 ms in the future would give a latency of -5, which is stored as 0. The count goes
    // from 3 to 6, enough for "validated".
    for (int i = 0; i < 3; ++i) succeed("STYLE", {"execute_script"}, std::chrono::milliseconds(-5), &renamed);
    records = WorkMemory::load(folder_.root());
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], (ExperienceRecord{"STYLE", "com.apple.iWork.Pages", "Pages 14", "scripting", "success", 6, "validated", 0}));
    EXPECT_EQ(records[1], (ExperienceRecord{"STYLE", "com.apple.iWork.Pages", "Pages 14", "accessibility", "success", 1, "experimental", 20}));
    // The identifier is trimmed on lookup as well as on recording, so the padded form finds the
    // same record.
    EXPECT_EQ(WorkMemory::recall(" com.apple.iWork.Pages ", "STYLE", folder_.root()),
              "Known pattern: STYLE in this application has succeeded through scripting (validated, 6 times). Prefer that path, then read "
              "the result. If it does not fit, use the next way that is actually available.");

    succeed("RENAME", {"list_folder"});
    // A count of one is worded "1 time", without the plural ending.
    EXPECT_EQ(WorkMemory::recall("com.apple.iWork.Pages", "RENAME", folder_.root()),
              "Known pattern: RENAME in this application has succeeded through file (experimental, 1 time). Prefer that path, then read "
              "the result. If it does not fit, use the next way that is actually available.");
    EXPECT_EQ(WorkMemory::recall("com.apple.iWork.Pages", "MOVE", folder_.root()), std::nullopt);
    EXPECT_EQ(WorkMemory::recall("com.apple.Keynote", "STYLE", folder_.root()), std::nullopt);
    // An identifier that is blank once trimmed matches nothing, even though STYLE records exist.
    EXPECT_EQ(WorkMemory::recall("  ", "STYLE", folder_.root()), std::nullopt);

    const auto stored = JsonText::parse(*Files::read(file()));
    ASSERT_TRUE(stored && stored->is_array());
    // RENAME is third because the two STYLE routes were created before it. The comparison fixes
    // the key names and value types on disk; a renamed key would make files already written
    // undecodable.
    EXPECT_EQ((*stored)[2], nlohmann::json({{"operation", "RENAME"}, {"bundleID", "com.apple.iWork.Pages"}, {"appName", "Pages"},
                                            {"rung", "file"}, {"outcome", "success"}, {"seen", 1}, {"trust", "experimental"}, {"latencyMs", 0}}));
}

// Both calls return without creating the file, so an ignored success leaves no empty list behind
// either.
TEST_F(WorkMemoryFileTest, NothingIsKeptWithoutABundleIdentifierOrTools) {
    auto blank = pages();
    blank.bundleID = " \n";
    succeed("STYLE", {"execute_script"}, std::chrono::milliseconds(0), &blank);
    // An empty tool list would map to the rung "discover", but that names no path worth recalling,
    // so nothing is stored.
    succeed("STYLE", {});
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_TRUE(WorkMemory::load(folder_.root()).empty());
}

TEST_F(WorkMemoryFileTest, UndecodableFilesReadAsEmptyAndAreSetAsideBeforeTheNextSave) {
    // The three texts fail at different stages: the first is not JSON, the second is an object
    // where an array is expected, and the third is an array holding an incomplete record.
    const std::string damaged[] = {
        "not json",
        R"({"operation":"STYLE"})",
        // One record without its "latencyMs" spoils the whole file.
        R"([{"operation":"STYLE","bundleID":"com.apple.iWork.Pages","appName":"Pages","rung":"scripting","outcome":"success","seen":4,"trust":"observed"}])",
    };
    for (const auto& bytes : damaged) {
        SCOPED_TRACE(bytes);
        // Starting from an empty folder leaves exactly one set-aside file to find per round. The
        // folder has to be made again before the damaged bytes can be written into it.
        std::filesystem::remove_all(folder_.root());
        Files::ensureFolder(folder_.root());
        Files::writeAtomically(file(), bytes);
        EXPECT_TRUE(WorkMemory::load(folder_.root()).empty());
        EXPECT_EQ(WorkMemory::recall("com.apple.iWork.Pages", "STYLE", folder_.root()), std::nullopt);

        // This save starts a new list with one record, so the old bytes survive only if they were
        // moved out of the way first.
        succeed("STYLE", {"execute_script"});
        EXPECT_EQ(WorkMemory::load(folder_.root()).size(), 1u);
        std::vector<std::string> aside;
        for (const auto& entry : std::filesystem::directory_iterator(folder_.root()))
            if (entry.path().filename().string().starts_with("experience.json.unreadable-")) aside.push_back(*Files::read(entry.path()));
        // Comparing the whole list checks two things at once: one copy was made, and its bytes are
        // the damaged ones unchanged.
        EXPECT_EQ(aside, std::vector<std::string>{bytes});
    }
}

TEST_F(WorkMemoryFileTest, WithoutAFolderTheAssistantsFolderIsUsed) {
    // Must exist before the call below, because the default folder is looked up inside this
    // temporary home.
    TempDataHome home;
    WorkMemory::record("STYLE", pages(), {"execute_script"}, clock_.now(), std::nullopt, clock_);
    EXPECT_TRUE(std::filesystem::exists(home.assistantFolder() / "experience.json"));
    EXPECT_TRUE(WorkMemory::recall("com.apple.iWork.Pages", "STYLE", std::nullopt));
}

// Recording reads the file, adds one and writes it back. Without a lock around the whole sequence,
// two threads could read the same count and one success would vanish, giving less than 4 × 5 = 20.
TEST_F(WorkMemoryFileTest, SuccessesRecordedAtOnceAreAllCounted) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i) succeed("STYLE", {"execute_script"});
        });
    for (auto& thread : threads) thread.join();
    const auto records = WorkMemory::load(folder_.root());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].seen, 20);
}

// A read that fails for the moment differs from a damaged file: the stored bytes may be perfectly
// good, so they must be neither replaced nor set aside.
TEST_F(WorkMemoryFileTest, AFileThatCannotBeReadNowIsKeptAndOnlyTheNewSuccessDropped) {
    succeed("STYLE", {"execute_script"});
    const auto stored = Files::read(file());
    for (const auto& failure : passingFailures("experience.json")) {
        SCOPED_TRACE(failure.label);
        // The fault is active only while this callback runs, so the checks below read the real
        // file again.
        failure.under([&] { succeed("RENAME", {"list_folder"}); });
        EXPECT_EQ(Files::read(file()), stored);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.root()), {}), 2);  // the file and its lock
    }
    // With the fault gone the same success is stored beside the first one, which shows that the
    // failures left no lasting block.
    succeed("RENAME", {"list_folder"});
    EXPECT_EQ(WorkMemory::load(folder_.root()).size(), 2u);
}

// Separate processes do not share an ordinary mutex, so this needs the lock file beside the
// records. Two processes with 60 successes each must give 120.
TEST_F(WorkMemoryFileTest, SuccessesRecordedByTwoProcessesAreAllCounted) {
    ASSERT_TRUE(inProcesses(2, [&](int) {
        for (int i = 0; i < 60; ++i) succeed("STYLE", {"execute_script"});
    }));
    const auto records = WorkMemory::load(folder_.root());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].seen, 120);
}

TEST(CapabilityMapTest, DescribesScriptingAccessibilityAndTheDocument) {
    TempFolder folder;
    FakeApplicationHosts fake;
    folder.folder("Mapped.app/Contents/Resources");
    // This file inside the bundle is what turns the scripting line into "dictionary"; the second
    // application has no bundle installed and gets "none found".
    folder.file("Mapped.app/Contents/Resources/Mapped.sdef", "<dictionary><class name=\"document\"/></dictionary>");
    fake.workspace.install("com.example.CapabilityMapped", folder / "Mapped.app");

    auto mapped = HostContext::make("com.example.CapabilityMapped", " Mapped ");
    // The test creates no such file, so the "on disk" wording follows from the path being set.
    mapped.documentPath = "/Users/ann/Report.mapped";
    EXPECT_EQ(CapabilityMap::describe(mapped, fake.hosts),
              "Capability map for Mapped:\nscripting: dictionary\naccessibility: available\nmenus: through accessibility\n"
              "keyboard: through accessibility\nfiles: open document is on disk\nclipboard: available\nvision: not connected");

    // Withdrawing trust changes three lines together, since menus and keyboard input both go
    // through accessibility.
    fake.accessibility.trust(false);
    // A blank name is replaced by "this application" in the heading, and the blank path below
    // counts as no document.
    auto unknown = HostContext::make("com.example.CapabilityMissing", " ");
    unknown.documentPath = " \n";
    EXPECT_EQ(CapabilityMap::describe(unknown, fake.hosts),
              "Capability map for this application:\nscripting: none found\naccessibility: off\nmenus: not visible\nkeyboard: off\n"
              "files: no open document path\nclipboard: available\nvision: not connected");
    // An empty bundle identifier still yields a map: the name is used for the heading and the
    // dictionary lookup finds nothing.
    EXPECT_TRUE(CapabilityMap::describe(HostContext::make("", "Nameless"), fake.hosts).starts_with("Capability map for Nameless:\nscripting: none found\n"));
}

}  // namespace
}  // namespace kestrune
