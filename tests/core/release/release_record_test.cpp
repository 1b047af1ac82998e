/*
 * Exercises an append-only history of JSON lines, releases.jsonl, in which an id is recorded at
 * most once, and the JSON form of its records. The history tests start from their own
 * TempDataHome, append records built by release(), and judge the outcome by the file, either byte
 * for byte or through ids(). The once-per-id rule is put under threads, separate processes, failed
 * writes, failed reads and lines cut short. A final test covers the table of release notes.
 */
#include "core/release/release_record.h"

#include <map>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/model/json_fields.h"
#include "core/release/whats_new.h"
#include "fakes/file_faults.h"
#include "fakes/forked_processes.h"
#include "fakes/temp_data_home.h"
#include "platform/files.h"
#include "platform/json_text.h"
#include "platform/kestrune_error.h"
#include "platform/text.h"

namespace kestrune {
namespace {

// All fields but the id and version are fixed, so calls with the same id give equal records. A
// test can therefore rebuild the exact text of a line with JsonText::dump(release("r2")).
ReleaseRecord release(std::string id, std::string version = "1.4.2") {
    return ReleaseRecord{std::move(id), std::move(version), 57, "beta", "2024-03-11T08:41:00Z", "abc123",
                         {"Faster renames"}, {"Undo after restart"}, {"Keynote footers"}, "14.0", 1, 2};
}

// Returns ids in file order with repeats kept, so callers can check both the order and the number
// of lines. A missing file gives an empty list.
std::vector<std::string> ids(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    const auto text = Files::read(folder / "releases.jsonl");
    if (!text) return out;
    // An existing file must hold at least one byte, as back() needs one, and must end its last
    // line.
    EXPECT_EQ(text->back(), '\n');
    for (const auto& line : Text::split(*text, "\n", true)) {
        if (line.empty()) continue;
        // A line that is not a whole record fails the calling test here, so this helper is no use
        // on a file that holds a fragment.
        out.push_back(JsonFields::decode<ReleaseRecord>(JsonText::parse(line).value()).id);
    }
    return out;
}

TEST(ReleaseRecordTest, AppendsEachIdOnce) {
    TempDataHome home;
    // The test does not make this subfolder itself, so append has to create it when it is missing.
    const auto folder = home.assistantFolder() / "history";
    ReleaseRecord::append(release("r1"), folder);
    EXPECT_EQ(Files::read(folder / "releases.jsonl").value().back(), '\n');
    EXPECT_EQ(ids(folder), std::vector<std::string>{"r1"});

    // The bytes are compared, not just the ids: the first record for an id wins, and the later one
    // with version 9.9.9 neither replaces it nor is merged into it.
    const auto before = Files::read(folder / "releases.jsonl");
    ReleaseRecord::append(release("r1"), folder);
    ReleaseRecord::append(release("r1", "9.9.9"), folder);  // another record with a known id
    EXPECT_EQ(Files::read(folder / "releases.jsonl"), before);

    // Searching the file for the bare id would go wrong here: "a1" occurs inside "a12", "r" inside
    // "r1", and "1.4.2" as the version in the earlier lines. Ids have to be compared whole, and
    // only with other ids.
    ReleaseRecord::append(release("a12"), folder);
    ReleaseRecord::append(release("a1"), folder);   // a prefix of a known id is a new id
    ReleaseRecord::append(release("r"), folder);
    ReleaseRecord::append(release("a\"1"), folder);  // quotes are escaped in the file and still found
    ReleaseRecord::append(release("a\"1"), folder);
    ReleaseRecord::append(release("1.4.2"), folder);  // an id that equals another record's version
    EXPECT_EQ(ids(folder), (std::vector<std::string>{"r1", "a12", "a1", "r", "a\"1", "1.4.2"}));
}

TEST(ReleaseRecordTest, ConcurrentAppendsKeepOneLinePerId) {
    TempDataHome home;
    const auto folder = home.assistantFolder();
    std::vector<std::thread> workers;
    // The threads walk the same ids in the same order, so they tend to collide on one id at a
    // time: 8 × 30 = 240 calls must leave 30 lines.
    for (int t = 0; t < 8; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < 30; ++i) ReleaseRecord::append(release("r" + std::to_string(i)), folder);
        });
    for (auto& worker : workers) worker.join();
    std::map<std::string, int> seen;
    for (const auto& id : ids(folder)) ++seen[id];
    // The size shows that no id was lost, the counts below that none was written twice.
    EXPECT_EQ(seen.size(), 30u);
    for (const auto& [id, count] : seen) EXPECT_EQ(count, 1) << id;
}

TEST(ReleaseRecordTest, AppendReportsAFileItCannotWriteAndLeavesItAlone) {
    TempDataHome home;
    const auto folder = home.assistantFolder();
    // A directory standing where the file belongs cannot be opened for writing. Its child makes it
    // non-empty, so clearing it out of the way would be noticed.
    std::filesystem::create_directories(folder / "releases.jsonl" / "kept");
    EXPECT_THROW(ReleaseRecord::append(release("r1"), folder), KestruneError);
    EXPECT_TRUE(std::filesystem::is_directory(folder / "releases.jsonl" / "kept"));
    // A folder that cannot be created is reported too.
    Files::writeAtomically(home.root() / "plain", "x");
    // "plain" is a regular file, so no folder can be made beneath it.
    EXPECT_THROW(ReleaseRecord::append(release("r1"), home.root() / "plain" / "below"), KestruneError);
}

TEST(ReleaseRecordTest, AnIdInALineCutShortIsNoRecordAndARetryWritesIt) {
    TempDataHome home;
    const auto folder = home.assistantFolder();
    ReleaseRecord::append(release("r0"), folder);
    const auto history = folder / "releases.jsonl";
    const auto whole = *Files::read(history);
    {
        // The disk fills up in the middle of the record's line.
        const auto limit = ProcessLimit::fileSize(whole.size() + 20);
        // The limit leaves room for 20 bytes past the present content, less than one record's
        // line. It is held by the enclosing block, so the retry below runs without it.
        EXPECT_THROW(ReleaseRecord::append(release("r1"), folder), KestruneError);
    }
    // A failed append has to put the file back as it was, so no half line remains in front of the
    // retry.
    EXPECT_EQ(Files::read(history), whole);
    ReleaseRecord::append(release("r1"), folder);  // the retry writes it
    EXPECT_EQ(ids(folder), (std::vector<std::string>{"r0", "r1"}));

    // A fragment an older build or a crash left, holding an id, is no record of it either.
    const std::string line = JsonText::dump(release("r2"));
    // The text searched for is 9 characters long, so 12 keeps the complete id and up to 3
    // characters after it: the id can be read, but the line is no valid JSON.
    const std::string fragment = line.substr(0, line.find(R"("id":"r2")") + 12);
    Files::writeAtomically(history, *Files::read(history) + fragment);
    ReleaseRecord::append(release("r2"), folder);
    ReleaseRecord::append(release("r3"), folder);
    ReleaseRecord::append(release("r2"), folder);  // now it is there, and stays once
    const auto text = *Files::read(history);
    // The fragment is kept but closed with a line feed, so r2 starts on a line of its own. Raw
    // text is compared because ids() cannot parse the fragment.
    EXPECT_EQ(text, whole + JsonText::dump(release("r1")) + "\n" + fragment + "\n" + JsonText::dump(release("r2")) + "\n" +
                        JsonText::dump(release("r3")) + "\n");
}

TEST(ReleaseRecordTest, AHistoryThatCannotBeReadNowFailsTheAppend) {
    TempDataHome home;
    const auto folder = home.assistantFolder();
    ReleaseRecord::append(release("r1"), folder);
    const auto before = Files::read(folder / "releases.jsonl");
    for (const auto& failure : passingFailures("releases.jsonl")) {
        SCOPED_TRACE(failure.label);
        // r1 is already recorded, so with a readable history this call would quietly do nothing.
        // The exception shows that a failed read is not mistaken for an empty history.
        failure.under([&] { EXPECT_THROW(ReleaseRecord::append(release("r1"), folder), KestruneError); });
        EXPECT_EQ(Files::read(folder / "releases.jsonl"), before);  // no second copy of a record it could not look for
    }
}

TEST(ReleaseRecordTest, TwoProcessesAppendingTheSameIdsKeepOneLineEach) {
    TempDataHome home;
    const auto folder = home.assistantFolder();
    // Processes share no ordinary mutex, so locking between threads alone would not keep 2 × 40
    // calls down to 40 lines. ASSERT stops here if a process fails, since the counts would then
    // mean little.
    ASSERT_TRUE(inProcesses(2, [&](int) {
        for (int i = 0; i < 40; ++i) ReleaseRecord::append(release("r" + std::to_string(i)), folder);
    }));
    std::map<std::string, int> seen;
    for (const auto& id : ids(folder)) ++seen[id];
    EXPECT_EQ(seen.size(), 40u);
    for (const auto& [id, count] : seen) EXPECT_EQ(count, 1) << id;
}

TEST(ReleaseRecordTest, JsonFormRoundTripsAndRequiresEveryKey) {
    const auto record = release("r1");
    const nlohmann::json encoded = record;
    // One key for each of the 12 values set in release(), so the loop below tries leaving out
    // every one.
    EXPECT_EQ(encoded.size(), 12u);
    EXPECT_EQ(JsonFields::decode<ReleaseRecord>(encoded), record);
    for (const auto& [key, value] : encoded.items()) {
        SCOPED_TRACE(key);
        auto lacking = encoded;
        lacking.erase(key);
        EXPECT_THROW(JsonFields::decode<ReleaseRecord>(lacking), KestruneError);
    }
    // A fraction must be refused, not cut down to 2; likewise one wrong element spoils a whole
    // list.
    auto fractional = encoded;
    fractional["skillSchemaVersion"] = 2.5;
    EXPECT_THROW(JsonFields::decode<ReleaseRecord>(fractional), KestruneError);
    auto mixedList = encoded;
    mixedList["fixes"] = nlohmann::json::array({"one", 2});
    EXPECT_THROW(JsonFields::decode<ReleaseRecord>(mixedList), KestruneError);
}

TEST(WhatsNewTest, NothingIsPendingWithAnEmptyTable) {
    // The checks on pending() rest on this one: once the table has entries, their expected results
    // may change.
    EXPECT_TRUE(WhatsNew::notes().empty());
    EXPECT_TRUE(WhatsNew::pending("1.4.2", "1.4.2").empty());
    EXPECT_TRUE(WhatsNew::pending("1.4.2", "1.4.1").empty());
    EXPECT_TRUE(WhatsNew::pending("1.4.2", "").empty());
}

}  // namespace
}  // namespace kestrune
