#include "core/learning/learning_files.h"

#include "core/learning/learning_engine.h"
#include "core/learning/learning_records.h"
#include "core/runtime/task_pace.h"
#include "platform/files.h"

#include "fakes/file_faults.h"
#include "fakes/temp_folder.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

namespace kestrune {
namespace {

using LearningEngine::LockedFolder;
using LearningEngine::Stored;

ExecutionTrace traceOf(std::string operation, std::int64_t latencyMs = 1200) {
    return {std::move(operation), "Pages", "com.apple.iWork.Pages", "scripting", {"execute_script"}, {}, 0, "passed", latencyMs, 1, 0, false};
}

std::string dumped(const std::vector<ExecutionTrace>& traces) { return nlohmann::ordered_json(traces).dump(); }

// The files in the folder other than `name` that hold `bytes`: what a write moved aside.
int keptAside(const std::filesystem::path& folder, const std::string& name, const std::string& bytes) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename() != name && Files::read(entry.path()) == bytes) ++count;
    return count;
}

TEST(LearningFilesTest, OneRecordThatDoesNotDecodeEmptiesTheWholeFile) {
    const auto good = nlohmann::json::parse(nlohmann::ordered_json(traceOf("STYLE")).dump());
    const auto with = [&](const char* key, nlohmann::json value) {
        auto bad = good;
        bad[key] = std::move(value);
        return nlohmann::json::array({good, bad}).dump();
    };
    auto lacking = good;
    lacking.erase("uiActions");
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"a record without uiActions", nlohmann::json::array({good, lacking}).dump()},
        {"a Boolean count", with("uiActions", true)},
        {"a count written as text", with("latencyMs", "5")},
        {"a fraction in a count", with("replans", 0.5)},
        {"a null", with("bundleID", nullptr)},
        {"a record that is no object", nlohmann::json::array({good, "STYLE"}).dump()},
        {"an object, not an array", good.dump()},
        {"not JSON", "[{\"operation\":"},
        {"nothing at all", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        folder.file("traces.json", c.bytes);
        const auto read = LockedFolder(folder.root()).read<ExecutionTrace>("traces.json");
        EXPECT_TRUE(read.records.empty());
        EXPECT_TRUE(read.unreadable);
        EXPECT_EQ(Files::read(folder / "traces.json"), c.bytes);  // reading leaves the file as it was
        EXPECT_TRUE(LearningEngine::traces(folder.root()).empty());
    }

    // A missing file and an empty list read as empty too, but as nothing to keep aside.
    TempFolder folder;
    EXPECT_FALSE(LockedFolder(folder.root()).read<ExecutionTrace>("traces.json").unreadable);
    folder.file("traces.json", "[]");
    const auto empty = LockedFolder(folder.root()).read<ExecutionTrace>("traces.json");
    EXPECT_TRUE(empty.records.empty());
    EXPECT_FALSE(empty.unreadable);
    // A folder standing where the file belongs cannot be read: no damage to keep aside, but nothing
    // a write may replace either.
    folder.folder("candidates.json");
    auto blocked = LockedFolder(folder.root()).read<SkillCandidate>("candidates.json");
    EXPECT_FALSE(blocked.unreadable);
    EXPECT_TRUE(blocked.unread);
    EXPECT_FALSE(LockedFolder(folder.root()).write("candidates.json", blocked));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "candidates.json"));
}

// The lists kept beside the traces hold bare texts, numbers and Booleans, read by the same rule:
// one element of another type hides the whole list.
TEST(LearningFilesTest, ListsOfPlainValuesReadWholeOrNotAtAll) {
    TempFolder folder;
    folder.file("grades.json", R"(["P0","P6"])");
    folder.file("when.json", R"([0,1700000000.25])");
    folder.file("invented.json", R"([true,false])");
    {
        const LockedFolder files(folder.root());
        EXPECT_EQ(files.read<std::string>("grades.json").records, (std::vector<std::string>{"P0", "P6"}));
        EXPECT_EQ(files.read<double>("when.json").records, (std::vector<double>{0, 1700000000.25}));
        EXPECT_EQ(files.read<bool>("invented.json").records, (std::vector<bool>{true, false}));
    }

    folder.file("grades.json", R"(["P0",2])");
    folder.file("when.json", R"([0,"1700000000"])");
    folder.file("invented.json", R"([true,1])");
    const LockedFolder files(folder.root());
    const auto grades = files.read<std::string>("grades.json");
    const auto when = files.read<double>("when.json");
    const auto invented = files.read<bool>("invented.json");
    EXPECT_TRUE(grades.records.empty() && when.records.empty() && invented.records.empty());
    EXPECT_TRUE(grades.unreadable && when.unreadable && invented.unreadable);
}

TEST(LearningFilesTest, AFileThatCannotBeReadNowIsNeverReplaced) {
    TempFolder folder;
    const auto stored = dumped({traceOf("STYLE")});
    folder.file("traces.json", stored);
    for (const auto& failure : passingFailures("traces.json")) {
        SCOPED_TRACE(failure.label);
        failure.under([&] {
            const LockedFolder files(folder.root());
            auto read = files.read<ExecutionTrace>("traces.json");
            EXPECT_TRUE(read.records.empty());
            EXPECT_TRUE(read.unread);
            read.records.push_back(traceOf("RENAME"));
            EXPECT_FALSE(files.write("traces.json", read));
        });
        EXPECT_EQ(Files::read(folder / "traces.json"), stored);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.root()), std::filesystem::directory_iterator()), 1);
    }
}

TEST(LearningFilesTest, AKeyNoRecordKnowsIsReadPastAndGoneAfterTheNextWrite) {
    TempFolder folder;
    auto json = nlohmann::json::parse(nlohmann::ordered_json(traceOf("STYLE")).dump());
    json["confidence"] = 0.9;
    folder.file("traces.json", nlohmann::json::array({json}).dump());

    const LockedFolder files(folder.root());
    auto read = files.read<ExecutionTrace>("traces.json");
    ASSERT_EQ(read.records, std::vector{traceOf("STYLE")});
    EXPECT_FALSE(read.unreadable);
    read.records.push_back(traceOf("RENAME"));
    ASSERT_TRUE(files.write("traces.json", read));
    EXPECT_EQ(Files::read(folder / "traces.json"), dumped({traceOf("STYLE"), traceOf("RENAME")}));
}

TEST(LearningFilesTest, WritesCompactJsonInFieldOrderAndMakesTheFolder) {
    TempFolder folder;
    const auto nested = folder / "Data/Kestrune";
    const LockedFolder files(nested);
    Stored<ExecutionTrace> traces{{traceOf("STYLE", 300)}};
    ASSERT_TRUE(files.write("traces.json", traces));
    EXPECT_EQ(Files::read(nested / "traces.json"),
              R"([{"operation":"STYLE","application":"Pages","bundleID":"com.apple.iWork.Pages","rung":"scripting",)"
              R"("actions":["execute_script"],"errors":[],"replans":0,"verification":"passed","latencyMs":300,"modelCalls":1,)"
              R"("uiActions":0,"userUndo":false}])");
    EXPECT_EQ(std::filesystem::status(nested / "traces.json").permissions() & std::filesystem::perms::all,
              Files::sharedFile);

    // The timing records keep their field order too, and an empty list is written as one.
    Stored<TaskPace> paces{{TaskPace{"novel", 12, 300, 2500, 640, 3, 1, 0}}};
    ASSERT_TRUE(files.write("paces.json", paces));
    EXPECT_EQ(Files::read(nested / "paces.json"),
              R"([{"kind":"novel","intentMs":12,"captureMs":300,"modelMs":2500,"actMs":640,"modelCalls":3,"screenshots":1,"resumes":0}])");
    Stored<SkillCandidate> none;
    ASSERT_TRUE(files.write("candidates.json", none));
    EXPECT_EQ(Files::read(nested / "candidates.json"), "[]");
}

TEST(LearningFilesTest, KeepsAnUndecodableFileAsideBeforeWritingTheNewOne) {
    TempFolder folder;
    const std::string damaged = R"([{"operation":"STYLE"}])";
    folder.file("traces.json", damaged);

    const LockedFolder files(folder.root());
    auto read = files.read<ExecutionTrace>("traces.json");
    ASSERT_TRUE(read.unreadable);
    read.records.push_back(traceOf("RENAME"));
    ASSERT_TRUE(files.write("traces.json", read));
    EXPECT_FALSE(read.unreadable);
    EXPECT_EQ(Files::read(folder / "traces.json"), dumped({traceOf("RENAME")}));
    EXPECT_EQ(keptAside(folder.root(), "traces.json", damaged), 1);

    // Once aside, the next write replaces the readable file in place and keeps nothing more.
    ASSERT_TRUE(files.write("traces.json", read));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.root()), std::filesystem::directory_iterator()), 2);
}

TEST(LearningFilesTest, AFailedWriteAnswersFalseAndLeavesWhatWasThere) {
    struct Case {
        const char* name;
        std::string folder;                          // relative to the test's folder
        std::string blocker;                         // a file laid down first, relative to the test's folder
    };
    const Case cases[] = {
        {"the folder is a file", "Kestrune", "Kestrune"},
        {"a parent of the folder is a file", "Data/Kestrune", "Data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder root;
        root.file(c.blocker, "old bytes");
        const LockedFolder files(root / c.folder);
        Stored<ExecutionTrace> traces{{traceOf("STYLE")}};
        EXPECT_FALSE(files.write("traces.json", traces));
        EXPECT_EQ(Files::read(root / c.blocker), "old bytes");
    }

    // A folder where the file belongs is not written over, nor emptied.
    TempFolder root;
    root.file("traces.json/inside", "kept");
    const LockedFolder files(root.root());
    Stored<ExecutionTrace> traces{{traceOf("STYLE")}};
    EXPECT_FALSE(files.write("traces.json", traces));
    EXPECT_EQ(Files::read(root / "traces.json/inside"), "kept");
}

// A writer replaces two files per update under the lock while readers look: a reader that holds
// the lock sees both files of one update, and traces() never sees a file torn or going back.
TEST(LearningFilesTest, AReaderSeesAMultiFileUpdateWholeOrNotAtAll) {
    TempFolder folder;
    constexpr std::size_t updates = 60;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (std::size_t count = 1; count <= updates; ++count) {
            const LockedFolder files(folder.root());
            Stored<ExecutionTrace> traces{std::vector(count, traceOf("STYLE"))};
            Stored<SkillCandidate> candidates{std::vector(count, SkillCandidate{"STYLE", "com.apple.iWork.Pages", "Pages", "scripting",
                                                                               "experimental", static_cast<std::int64_t>(count)})};
            EXPECT_TRUE(files.write("traces.json", traces));
            EXPECT_TRUE(files.write("candidates.json", candidates));
        }
        done = true;
    });
    std::thread tracer([&] {
        std::size_t seen = 0;
        while (!done) {
            const auto traces = LearningEngine::traces(folder.root());
            EXPECT_GE(traces.size(), seen);
            seen = traces.size();
            std::this_thread::yield();
        }
    });
    bool finished = false;
    do {
        finished = done;  // one more look after the last update
        {
            const LockedFolder files(folder.root());
            const auto traces = files.read<ExecutionTrace>("traces.json");
            const auto candidates = files.read<SkillCandidate>("candidates.json");
            EXPECT_FALSE(traces.unreadable || candidates.unreadable);
            EXPECT_EQ(traces.records.size(), candidates.records.size());
            for (const auto& each : candidates.records) EXPECT_EQ(each.seen, static_cast<std::int64_t>(candidates.records.size()));
            if (finished) {
                EXPECT_EQ(traces.records.size(), updates);
            }
        }
        std::this_thread::yield();
    } while (!finished);
    writer.join();
    tracer.join();
}

// The lock is the folder's own: threads of this process and another process that change the same
// files take turns, and no change is lost between one's read and another's write.
TEST(LearningFilesTest, ThreadsAndAnotherProcessTakeTurnsAndLoseNoChange) {
    TempFolder folder;
    constexpr int perWriter = 40, threads = 3;
    std::atomic<int> refused{0};
    const auto append = [&](const std::string& operation) {
        for (int i = 0; i < perWriter; ++i) {
            const LockedFolder files(folder.root());
            auto traces = files.read<ExecutionTrace>("traces.json");
            auto stamps = files.read<double>("when.json");
            traces.records.push_back(traceOf(operation));
            stamps.records.push_back(static_cast<double>(traces.records.size()));
            std::this_thread::yield();  // widen the gap between read and write
            if (!files.write("traces.json", traces) || !files.write("when.json", stamps)) ++refused;
        }
    };
    // The other process starts before any thread, so that it copies no lock a thread holds.
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        append("MOVE");
        ::_exit(refused == 0 ? 0 : 1);
    }
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) writers.emplace_back(append, "STYLE");
    for (auto& writer : writers) writer.join();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write of the other process was refused";
    EXPECT_EQ(refused, 0);

    const LockedFolder files(folder.root());
    const auto traces = files.read<ExecutionTrace>("traces.json").records;
    const auto stamps = files.read<double>("when.json").records;
    ASSERT_EQ(traces.size(), static_cast<std::size_t>((threads + 1) * perWriter));
    EXPECT_EQ(std::ranges::count(traces, traceOf("MOVE")), perWriter);
    // Each change saw the one before it: the parallel list counts up without a gap.
    for (std::size_t i = 0; i < stamps.size(); ++i) EXPECT_EQ(stamps[i], static_cast<double>(i + 1));
    EXPECT_EQ(stamps.size(), traces.size());
}

// A folder that is not there is read without a lock, as empty; when another writer made the file
// before this holder's first write, what it read is out of date and it writes nothing.
TEST(LearningFilesTest, AHolderThatReadAMissingFolderWritesNothingOverWhatAppearedMeanwhile) {
    TempFolder root;
    const auto folder = root / "Kestrune";
    {
        const LockedFolder late(folder);
        auto read = late.read<ExecutionTrace>("traces.json");
        EXPECT_FALSE(std::filesystem::exists(folder));  // reading made nothing
        {
            const LockedFolder first(folder);
            Stored<ExecutionTrace> traces{{traceOf("STYLE")}};
            ASSERT_TRUE(first.write("traces.json", traces));
        }
        read.records.push_back(traceOf("MOVE"));
        EXPECT_FALSE(late.write("traces.json", read));
        Stored<ExecutionTrace> other{{traceOf("MOVE")}};
        EXPECT_FALSE(late.write("candidates.json", other)) << "a holder out of date writes no file at all";
    }
    EXPECT_EQ(LearningEngine::traces(folder), std::vector{traceOf("STYLE")});
    EXPECT_FALSE(std::filesystem::exists(folder / "candidates.json"));

    // Nothing appeared: the first write makes the folder and goes on under the lock.
    const auto fresh = root / "Fresh";
    {
        const LockedFolder only(fresh);
        auto mine = only.read<ExecutionTrace>("traces.json");
        mine.records.push_back(traceOf("MOVE"));
        ASSERT_TRUE(only.write("traces.json", mine));
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(fresh), std::filesystem::directory_iterator()), 1);  // nothing but the file
    EXPECT_EQ(LearningEngine::traces(fresh), std::vector{traceOf("MOVE")});
}

// Operations that start files (a study, the studio note) make the folder and take its lock before
// they read, so writers racing into a folder that is not there yet lose nothing.
TEST(LearningFilesTest, WritersStartingFilesInAMissingFolderLoseNothing) {
    TempFolder root;
    const auto folder = root / "Kestrune";
    constexpr int perWriter = 20, threads = 4;
    std::atomic<int> refused{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([&] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < perWriter; ++i) {
                const LockedFolder files(folder, LockedFolder::Use::starting);
                auto traces = files.read<ExecutionTrace>("traces.json");
                traces.records.push_back(traceOf("STYLE"));
                std::this_thread::yield();
                if (!files.write("traces.json", traces)) ++refused;
            }
        });
    go = true;
    for (auto& writer : writers) writer.join();
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(LearningEngine::traces(folder).size(), static_cast<std::size_t>(threads * perWriter));
}

}  // namespace
}  // namespace kestrune
