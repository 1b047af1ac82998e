/*
 * Exercises a per-application version record kept in versions.json and an event log kept in
 * activity.jsonl, both in a folder that the test passes in. The tests call the writers and then
 * read the files back from disk, so they check what was stored as well as what was answered. An
 * answer about a version depends on what earlier notes left in the file, so the sequence of calls
 * matters. The threaded and two-process tests count the entries at the end, where an update
 * overwritten by a rival writer would show as a shortfall.
 */
#include "core/release/version_intelligence.h"

#include <thread>

#include <gtest/gtest.h>

#include "core/release/activity_event.h"
#include "fakes/file_faults.h"
#include "fakes/forked_processes.h"
#include "fakes/temp_data_home.h"
#include "platform/files.h"
#include "platform/json_text.h"
#include "platform/text.h"

namespace kestrune {
namespace {

using VersionIntelligence::Record;

// A file that can't be read gives an empty list, so a test that expects records fails on the
// comparison.
std::vector<Record> stored(const std::filesystem::path& folder) {
    const auto text = Files::read(folder / "versions.json");
    if (!text) return {};
    return JsonText::parse(*text).value().get<std::vector<Record>>();
}

TEST(VersionIntelligenceTest, FlagsAChangeOfVersionForGood) {
    TempDataHome home;
    // Nothing in the test creates this folder, so the first note has to.
    const auto folder = home.assistantFolder() / "deeper";
    struct Step { std::string_view bundleID, version; Record answer; };
    const Step steps[] = {
        {"com.apple.finder", "14.5", {"com.apple.finder", "14.5", "ready"}},
        {"com.apple.finder", "14.5", {"com.apple.finder", "14.5", "ready"}},
        {"com.glyphs.glyphsApp", "", {"com.glyphs.glyphsApp", "", "ready"}},
        {"com.apple.finder", "14.6", {"com.apple.finder", "14.6", "NEEDS_VALIDATION"}},
        {"com.apple.finder", "14.6", {"com.apple.finder", "14.6", "NEEDS_VALIDATION"}},   // never back to ready
        {"com.glyphs.glyphsApp", "3.2", {"com.glyphs.glyphsApp", "3.2", "NEEDS_VALIDATION"}},  // from the empty text
        {"com.apple.finder", "14.5", {"com.apple.finder", "14.5", "NEEDS_VALIDATION"}},
    };
    // The steps share one folder and must run in this order. The last goes back to 14.5, the
    // version first seen, but by then 14.6 is stored and the flag is set, so the answer stays
    // NEEDS_VALIDATION.
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.bundleID) + " " + std::string(step.version));
        EXPECT_EQ(VersionIntelligence::note(step.bundleID, step.version, folder), step.answer);
    }
    // One record per application, in the order of first sighting.
    EXPECT_EQ(stored(folder), (std::vector<Record>{{"com.apple.finder", "14.5", "NEEDS_VALIDATION"},
                                                   {"com.glyphs.glyphsApp", "3.2", "NEEDS_VALIDATION"}}));
}

TEST(VersionIntelligenceTest, KeepsAnUnreadableFileAsideAndStartsAfresh) {
    TempDataHome home;
    const auto folder = home.assistantFolder();
    Files::ensureFolder(folder);
    // This is valid JSON, but the version is a number where a Record holds text. The old entry is
    // lost to comparison, so noting version 2 answers as for a first sighting.
    Files::writeAtomically(folder / "versions.json", R"([{"bundleID":"a","version":1}])");
    EXPECT_EQ(VersionIntelligence::note("a", "2", folder), (Record{"a", "2", "ready"}));
    EXPECT_EQ(stored(folder), (std::vector<Record>{{"a", "2", "ready"}}));
    int aside = 0;
    // The dot that ends the prefix leaves out versions.json itself, which exists again by now.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind("versions.json.", 0) == 0) {
            ++aside;
            EXPECT_EQ(Files::read(entry.path()), R"([{"bundleID":"a","version":1}])");
        }
    EXPECT_EQ(aside, 1);
}

TEST(VersionIntelligenceTest, ConcurrentNotesLoseNoChange) {
    TempDataHome home;
    const auto folder = home.assistantFolder();
    constexpr int threads = 8, perThread = 20;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            // The identifiers are all distinct, so the 8 × 20 notes must leave 160 records.
            for (int i = 0; i < perThread; ++i) VersionIntelligence::note("app." + std::to_string(t) + "." + std::to_string(i), "1", folder);
        });
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(stored(folder).size(), static_cast<std::size_t>(threads * perThread));
}

TEST(VersionIntelligenceTest, AFileThatCannotBeReadNowIsKeptAndTheNoteDropped) {
    TempDataHome home;
    const auto folder = home.assistantFolder();
    VersionIntelligence::note("com.apple.finder", "14.5", folder);
    const auto before = Files::read(folder / "versions.json");
    for (const auto& failure : passingFailures("versions.json")) {
        SCOPED_TRACE(failure.label);
        failure.under([&] {
            // Nothing can be compared: the answer is that of a first sighting, and nothing is written.
            EXPECT_EQ(VersionIntelligence::note("com.apple.finder", "14.6", folder), (Record{"com.apple.finder", "14.6", "ready"}));
        });
        EXPECT_EQ(Files::read(folder / "versions.json"), before);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 2);  // the file and its lock
    }
    // The stored version is still 14.5. Had one of the failed notes been written, 14.6 would match
    // it and come back ready.
    EXPECT_EQ(VersionIntelligence::note("com.apple.finder", "14.6", folder), (Record{"com.apple.finder", "14.6", "NEEDS_VALIDATION"}));
}

TEST(VersionIntelligenceTest, NotesFromTwoProcessesLoseNoChange) {
    TempDataHome home;
    const auto folder = home.assistantFolder();
    // Forked processes share no in-memory mutex, so the store has to lock across processes to keep
    // all 2 × 60 records.
    ASSERT_TRUE(inProcesses(2, [&](int process) {
        for (int i = 0; i < 60; ++i) VersionIntelligence::note("app." + std::to_string(process) + "." + std::to_string(i), "1", folder);
    }));
    EXPECT_EQ(stored(folder).size(), 120u);
}

TEST(ActivityEventTest, AppendsOneLinePerEventFromManyThreads) {
    TempDataHome home;
    const auto folder = home.assistantFolder() / "new";
    ActivityEvent::write({"exec-1", "acct-1", "rename", "passed"}, folder);
    auto text = Files::read(folder / "activity.jsonl");
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, R"({"accountID":"acct-1","executionID":"exec-1","name":"rename","verification":"passed"})" "\n");
    std::vector<std::thread> workers;
    for (int t = 0; t < 8; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) ActivityEvent::write({std::to_string(t), std::to_string(i), "n", "v"}, folder);
        });
    for (auto& worker : workers) worker.join();
    const auto lines = Text::split(*Files::read(folder / "activity.jsonl"), "\n");
    // One event from above and 8 × 25 from the threads make 201. The newline that ends the file
    // adds no empty last line to the split.
    ASSERT_EQ(lines.size(), 201u);
    // Writes that ran into each other would leave a line that doesn't parse as an event.
    for (const auto& line : lines) EXPECT_NO_THROW(JsonText::parse(line).value().get<ActivityEvent>()) << line;
}

}  // namespace
}  // namespace kestrune
