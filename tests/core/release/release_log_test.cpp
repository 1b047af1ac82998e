/*
 * Follows release events from disk to screen. append writes each event as one compact JSON line to
 * events.jsonl, and load reads back the lines that are complete and decode, in file order. Logging
 * must not disturb its caller, so a failed append loses its event quietly and leaves the existing
 * log as it was. The loaded events then feed the activity list, the developer text that
 * diagnostics share, and the health totals.
 */
#include "core/release/release_log.h"

#include <algorithm>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "core/release/diagnostic_report.h"
#include "core/release/release_health.h"
#include "fakes/file_faults.h"
#include "fakes/temp_data_home.h"
#include "platform/files.h"
#include "platform/iso8601.h"
#include "platform/json_text.h"
#include "platform/local_calendar.h"
#include "platform/text.h"

namespace kestrune {
namespace {

// Fills in the fields most tests do not care about: empty ids and error class, adapter version 1,
// no duration and no model call.
ReleaseEvent event(std::string name, std::string timestamp, std::string result, std::string appID = "com.apple.finder") {
    return ReleaseEvent{std::move(name), std::move(timestamp), "", "", std::move(appID), "14.5", 1, "1.4.2", std::move(result), 0, false, ""};
}

std::chrono::system_clock::time_point at(std::string_view text) {
    return std::chrono::system_clock::time_point(Iso8601::parse(text).value());
}

TEST(ReleaseLogTest, AppendsOneLinePerEventAndLoadsThemInOrder) {
    TempDataHome home;
    // This subfolder does not exist yet, so the first append has to create it.
    const auto folder = home.assistantFolder() / "nested";
    const ReleaseEvent first{"procedure_execution", "2024-03-11T08:41:00Z", "proc-1", "rename", "com.apple.finder", "14.5", 2, "1.4.2", "verified", 120, true, ""};
    const ReleaseEvent second{"undo", "2024-03-11T08:42:00Z", "", "", "com.apple.TextEdit", "1.19", 1, "1.4.2", "restyle", 0, false, "script"};
    ReleaseLog::append(first, folder);
    const auto text = Files::read(folder / "events.jsonl");
    ASSERT_TRUE(text);
    // One line feed, and that at the very end, means the event takes exactly one line. load
    // depends on this, as it treats a line feed as the end of an event.
    EXPECT_EQ(std::count(text->begin(), text->end(), '\n'), 1);
    EXPECT_EQ(text->back(), '\n');
    EXPECT_EQ(text->find("\": "), std::string::npos) << "lines are compact";
    ReleaseLog::append(second, folder);
    EXPECT_EQ(ReleaseLog::load(folder), (std::vector<ReleaseEvent>{first, second}));
}

TEST(ReleaseLogTest, LoadSkipsLinesThatDoNotDecode) {
    TempDataHome home;
    const auto folder = home.assistantFolder();
    // The same good event goes in before and after the broken lines, so finding it twice proves
    // that load carries on past them.
    const auto good = event("undo", "2024-03-11T08:42:00Z", "x");
    ReleaseLog::append(good, folder);
    Files::appendLine(folder / "events.jsonl", "");
    Files::appendLine(folder / "events.jsonl", "{not json");
    Files::appendLine(folder / "events.jsonl",
                      R"({"event":"undo","timestamp":"","procedureID":"","intentID":"","appID":"","appVersion":"","adapterVersion":1,)"
                      R"("kestruneVersion":"","result":"","durationMs":0,"modelCalled":false})");  // no errorClass
    Files::appendLine(folder / "events.jsonl", R"([1,2,3])");
    // Here every key is present, but adapterVersion is text; a wrong type drops the line just as a
    // missing key does.
    Files::appendLine(folder / "events.jsonl",
                      R"({"event":"undo","timestamp":"","procedureID":"","intentID":"","appID":"","appVersion":"","adapterVersion":"1",)"
                      R"("kestruneVersion":"","result":"","durationMs":0,"modelCalled":false,"errorClass":""})");  // mistyped
    ReleaseLog::append(good, folder);
    EXPECT_EQ(ReleaseLog::load(folder), (std::vector<ReleaseEvent>{good, good}));
    // A folder that does not exist gives an empty list, the normal state before the first event.
    EXPECT_TRUE(ReleaseLog::load(home.root() / "missing").empty());
}

TEST(ReleaseLogTest, ALastLineWithoutItsLineFeedIsNoEventYet) {
    TempDataHome home;
    const auto folder = home.assistantFolder();
    const auto first = event("undo", "2024-03-11T08:42:00Z", "x");
    const auto second = event("undo", "2024-03-11T08:43:00Z", "y");
    ReleaseLog::append(first, folder);
    // A line still being written, or one a crash cut off before its line feed.
    const auto file = folder / "events.jsonl";
    // The second event is complete JSON and would decode. Only the missing line feed keeps it out,
    // because a reader cannot tell a finished line from one still being written.
    Files::writeAtomically(file, *Files::read(file) + JsonText::dump(nlohmann::json(second)));
    EXPECT_EQ(ReleaseLog::load(folder), std::vector<ReleaseEvent>{first});
    {
        // The file may grow by ten bytes at most, far less than an event line, so the write fails
        // part way through.
        const auto limit = ProcessLimit::fileSize(std::filesystem::file_size(file) + 10);
        ReleaseLog::append(first, folder);  // cut short: lost, and nothing of it left
    }
    // The partial bytes must be taken back. Left in place, they would run into the waiting second
    // event and spoil it for good.
    EXPECT_EQ(ReleaseLog::load(folder), std::vector<ReleaseEvent>{first});
    // This append first has to end the waiting line with a line feed. Without it, both events
    // would share one line and neither would decode.
    ReleaseLog::append(first, folder);  // the line that was waiting is whole now, and so is this one
    EXPECT_EQ(ReleaseLog::load(folder), (std::vector<ReleaseEvent>{first, second, first}));
}

TEST(ReleaseLogTest, AppendNeverReplacesAFileItCannotOpen) {
    TempDataHome home;
    const auto folder = home.assistantFolder();
    // A log that holds lines this build cannot read is kept and grows at its end.
    Files::ensureFolder(folder);
    Files::writeAtomically(folder / "events.jsonl", "older line\n");
    ReleaseLog::append(event("undo", "2024-03-11T08:42:00Z", "x"), folder);
    // rfind with position 0 is a starts-with test: the old line is untouched and the new object
    // begins right after its line feed.
    EXPECT_EQ(Files::read(folder / "events.jsonl")->rfind("older line\n{", 0), 0u);
    // A log that cannot be opened at all loses the event, and nothing takes its place.
    std::filesystem::remove(folder / "events.jsonl");
    // A directory under the log's name cannot be opened for appending. The folder inside it would
    // vanish if append cleared the path to make room.
    std::filesystem::create_directory(folder / "events.jsonl");
    std::filesystem::create_directory(folder / "events.jsonl" / "kept");
    // An event that cannot be written must not raise an error in the action being logged.
    EXPECT_NO_THROW(ReleaseLog::append(event("undo", "2024-03-11T08:42:00Z", "x"), folder));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "events.jsonl" / "kept"));
    EXPECT_TRUE(ReleaseLog::load(folder).empty());
}

TEST(ReleaseLogTest, ManyThreadsAppendWithoutLosingALine) {
    TempDataHome home;
    const auto folder = home.assistantFolder();
    constexpr int threads = 8, perThread = 50;
    std::vector<std::thread> workers;
    // Each worker copies t, since the loop goes on changing it while the threads run. The folder
    // is shared by reference, which holds because all workers are joined before it goes out of
    // scope.
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                auto e = event("procedure_execution", "2024-03-11T08:41:00Z", "verified");
                // Thread and index make each id unique, for example "3-17", so a lost or doubled
                // line can be told apart later.
                e.procedureID = std::to_string(t) + "-" + std::to_string(i);
                e.result = std::string(200, 'x');  // long enough lines that torn writes would show
                ReleaseLog::append(e, folder);
            }
        });
    for (auto& worker : workers) worker.join();
    const auto loaded = ReleaseLog::load(folder);
    // 8 threads with 50 events each must give 400 lines. A torn or interleaved line would not
    // decode, so load would skip it and the count would fall short.
    ASSERT_EQ(loaded.size(), static_cast<std::size_t>(threads * perThread));
    std::set<std::string> ids;
    for (const auto& e : loaded) ids.insert(e.procedureID);
    // The count alone would miss one line lost and another written twice; 400 distinct ids rule
    // that out.
    EXPECT_EQ(ids.size(), loaded.size());
}

TEST(ReleaseLogTest, ClearActivityDeletesBothLogsAndToleratesMissingOnes) {
    TempDataHome home;
    const auto folder = home.assistantFolder();
    // Nothing has been logged yet, so clearing must accept that both files are missing.
    EXPECT_NO_THROW(ReleaseLog::clearActivity(folder));
    ReleaseLog::append(event("undo", "2024-03-11T08:42:00Z", "x"), folder);
    Files::appendLine(folder / "activity.jsonl", "{}");
    ReleaseLog::clearActivity(folder);
    EXPECT_FALSE(std::filesystem::exists(folder / "events.jsonl"));
    EXPECT_FALSE(std::filesystem::exists(folder / "activity.jsonl"));
    // Only the activity log left: it still goes.
    Files::appendLine(folder / "activity.jsonl", "{}");
    // events.jsonl is already gone here, and its absence must not end the clearing early.
    ReleaseLog::clearActivity(folder);
    EXPECT_FALSE(std::filesystem::exists(folder / "activity.jsonl"));
}

// Pins both the clock and the time zone, so that the day headings do not depend on when or where
// the tests run.
class ReleaseActivityTest : public testing::Test {
protected:
    // 10:00 in Berlin on Monday 11 March 2024.
    const std::chrono::system_clock::time_point now = at("2024-03-11T09:00:00Z");
    const LocalCalendar berlin{"Europe/Berlin"};
};

TEST_F(ReleaseActivityTest, NoEventsGiveTheEmptyText) {
    // With no events there are no day headings either, so a caller can test for empty text.
    EXPECT_EQ(ReleaseLog::activity({}, now, berlin), "");
}

TEST_F(ReleaseActivityTest, OneVerifiedRunToday) {
    // 08:41 UTC is 09:41 in Berlin, one hour ahead in early March. A verified run is titled "Known
    // procedure", where other results give plain "Procedure".
    EXPECT_EQ(ReleaseLog::activity({event("procedure_execution", "2024-03-11T08:41:00Z", "verified")}, now, berlin),
              "TODAY\n\n09:41\nKnown procedure\ncom.apple.finder\nVerified");
}

TEST_F(ReleaseActivityTest, GroupsByLocalDayKeepingInputOrder) {
    // The input is deliberately out of time order. Days are split at Berlin midnight: 23:30 UTC on
    // the 10th is already 00:30 on the 11th, while 22:59 UTC is still 23:59 on the 10th.
    const std::vector<ReleaseEvent> events{
        event("undo", "2024-03-04T12:00:00Z", "restyle"),                          // last week
        event("application_detected", "2024-03-10T23:30:00Z", "Finder"),           // 00:30 today in Berlin
        event("kestrune_launched", "2024-03-10T10:15:00Z", ""),                    // yesterday
        event("application_changed", "yesterday", ""),                            // unreadable time
        event("procedure_execution", "2024-03-09T22:59:00Z", "needs review"),      // 23:59 two days ago
        event("kestrune_updated", "2024-03-11T07:00:00Z", "1.4.1 → 1.4.2"),
        event("procedure_execution", "2024-03-10T22:59:00Z", ""),                  // 23:59 yesterday
    };
    // An unreadable time puts the event under EARLIER without a time line, in its input position.
    // An empty result leaves out its line instead of printing a blank one, since blank lines
    // separate entries. Updates of the application or of Kestrune do not show the app id.
    EXPECT_EQ(ReleaseLog::activity(events, now, berlin),
              "TODAY\n\n"
              "00:30\nApplication Detected\ncom.apple.finder\nFinder\n\n"
              "08:00\nKestrune updated\n1.4.1 → 1.4.2"
              "\n\nYESTERDAY\n\n"
              "11:15\nKestrune Launched\ncom.apple.finder\n\n"
              "23:59\nProcedure\ncom.apple.finder"
              "\n\nEARLIER\n\n"
              "13:00\nUndo\ncom.apple.finder\nrestyle\n\n"
              "Application updated\nCompatibility checked\n\n"
              "23:59\nProcedure\ncom.apple.finder\nNeeds Review");
    // The same moments in UTC fall on other days.
    EXPECT_EQ(ReleaseLog::activity({events[1]}, now, LocalCalendar("UTC")), "YESTERDAY\n\n23:30\nApplication Detected\ncom.apple.finder\nFinder");
}

TEST(ReleaseDeveloperTextTest, PadsLabelsAndLeavesOutAnEmptyErrorRow) {
    ReleaseEvent e{"procedure_execution", "2024-03-11T08:41:00Z", "proc-1", "rename", "com.apple.finder", "14.5", 2, "1.4.2", "verified", 120, true, ""};
    // Labels are padded to 15 columns so that the values line up. With an empty error class there
    // are nine lines and no Error row.
    EXPECT_EQ(ReleaseLog::developerText(e),
              "procedure_execution\n"
              "Kestrune       1.4.2\n"
              "Application    com.apple.finder 14.5\n"
              "Adapter        2\n"
              "Procedure      proc-1\n"
              "Intent         rename\n"
              "Result         verified\n"
              "Execution      120ms\n"
              "Model          Called");
    e.modelCalled = false;
    e.errorClass = "execution";
    const auto text = ReleaseLog::developerText(e);
    // The nine lines from before plus the Error row, which appears once the error class has text.
    EXPECT_EQ(Text::split(text, "\n").size(), 10u);
    EXPECT_NE(text.find("\nModel          Not called\nError          execution"), std::string::npos) << text;
    // Diagnostics carry exactly these rows, and only when shared.
    EXPECT_EQ(DiagnosticReport::text(e, true), text);
    EXPECT_EQ(DiagnosticReport::text(e, false), std::nullopt);
}

TEST(ReleaseHealthTest, CountsEventsExactly) {
    EXPECT_EQ(ReleaseHealth::totals({}), HealthTotals{});
    // Names and results are matched exactly, including case. "Verified" and "unknown" still count
    // as executions but as neither verified nor failed, and "Undo" is not an undo. A "verified" or
    // "failed" result on another kind of event counts for nothing.
    const std::vector<ReleaseEvent> events{
        event("procedure_execution", "", "verified"), event("procedure_execution", "", "failed"),
        event("procedure_execution", "", "unknown"),  event("procedure_execution", "", "Verified"),
        event("kestrune_launched", "", ""),           event("kestrune_launched", "", ""),
        event("undo", "", ""),                        event("application_detected", "", "verified"),
        event("application_changed", "", "failed"),   event("kestrune_updated", "", ""),
        event("Undo", "", ""),
    };
    // Four executions with one verified and one failed: the two totals need not add up to the
    // executions.
    EXPECT_EQ(ReleaseHealth::totals(events), (HealthTotals{.sessions = 2, .executions = 4, .verified = 1, .failures = 1, .undos = 1}));
}

}  // namespace
}  // namespace kestrune
