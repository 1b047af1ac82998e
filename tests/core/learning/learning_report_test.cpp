/*
 * Checks the learning report as text, section by section. A test lays lists such as traces.json,
 * grades.json, when.json and invented.json into a temporary folder, fixes the clock, and compares
 * the summary with the expected wording. The lists are parallel: the entry at an index belongs to
 * the trace at the same index, and a missing or damaged list is filled up in memory. The last
 * tests call the formatting helpers directly, switch the process's locale, and go through
 * LiveLearning with a calendar other than UTC.
 */
#include "core/learning/learning_report.h"

#include "core/learning/learning_files.h"
#include "core/learning/learning_report_internal.h"
#include "core/learning/learning_rules_internal.h"
#include "core/learning/live_learning.h"
#include "core/learning/relation_ledger.h"
#include "core/model/host_context.h"
#include "core/runtime/fast_path.h"
#include "core/runtime/task_pace.h"
#include "platform/files.h"
#include "platform/iso8601.h"
#include "platform/local_calendar.h"

#include "fakes/fake_application_hosts.h"
#include "fakes/fake_clock.h"
#include "fakes/temp_data_home.h"
#include "fakes/temp_folder.h"

#include <clocale>
#include <cstdint>
#include <locale>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kestrune {
namespace {

constexpr std::string_view pages = "com.apple.iWork.Pages";
constexpr std::string_view finder = "com.apple.finder";

// The pace part of the report when no task was timed. It stands between the measures and the last
// thirty days, and several tests compare it whole.
const std::string noPaces =
    "Last task\nNo timed task yet.\n\nNovel pace\nNo novel task yet.\n\nAdapted pace\nNo adapted task yet.\n\n"
    "Compiled pace\nNo compiled task yet.\n\nTarget\nKnown under 1 s. Adapted under 3 s. A simple new task under 5 s.";

const std::string noRecentUse =
    "Last 30 days\n\nTheir requests\nNo request from them yet.\n\nTheir requests finished\nNo request from them yet.\n\n"
    "Came back\nNo request from them yet.\n\nSame kind of task, again\nNo repeated task yet.";

// Latency comes before model calls and both are plain integers, so swapped arguments would
// compile. With no model calls the rung becomes "compiled", which keeps the two fields in step for
// the Frontier reasoning and Compiled execution counts. The defaults make two traces in one
// application the same kind of task, both passed.
ExecutionTrace trace(std::string_view bundleID, std::int64_t latencyMs, std::int64_t modelCalls, std::string verification = "passed",
                     std::string operation = "STYLE") {
    return ExecutionTrace{
        .operation = std::move(operation),
        .application = "An application",
        .bundleID = std::string(bundleID),
        .rung = modelCalls == 0 ? "compiled" : "scripting",
        .actions = {"execute_script"},
        .errors = {},
        .replans = 0,
        .verification = std::move(verification),
        .latencyMs = latencyMs,
        .modelCalls = modelCalls,
        .uiActions = 0,
        .userUndo = false,
    };
}

// Works on a copy and sets both marks of an undo. Such a trace counts as human intervention and
// not as accepted, so its latency stays out of the median completion time while its model calls
// still count.
ExecutionTrace undone(ExecutionTrace trace) {
    trace.verification = "undone";
    trace.userUndo = true;
    return trace;
}

std::chrono::system_clock::time_point at(std::string_view text) { return Iso8601::parse(text).value(); }

// Whole seconds since the Unix epoch as a double, the form in which when.json holds its stamps.
double secondsOf(std::string_view text) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(at(text).time_since_epoch()).count());
}

// A learning folder the test lays out, and the report over it at a fixed now in UTC.
struct Folder {
    TempFolder root;
    FakeClock clock;
    const LocalCalendar utc{"UTC"};

    // Makes 2026-12-18 today in UTC, and puts the start of the thirty-day window at
    // 2026-11-18T15:00:00Z. The stamps in the tests below are chosen around these two limits.
    Folder() { clock.set(at("2026-12-18T15:00:00Z")); }

    template <class T>
    void write(std::string_view name, const std::vector<T>& list) const {
        root.file(name, nlohmann::ordered_json(list).dump());
    }
    std::string summary() { return LearningEngine::summary(root.root(), clock, utc); }
};

// The report from its first section to the pace report's heading.
std::string measuresOf(const std::string& report) { return report.substr(0, report.find("Last task\n") + 10); }

// When the heading is missing, find gives npos and substr throws std::out_of_range, so the test
// fails instead of comparing some other part of the report.
std::string recentUseOf(const std::string& report) { return report.substr(report.find("Last 30 days")); }

TEST(LearningReportTest, AFolderWithoutTracesGivesTheSevenSections) {
    Folder folder;
    // Relations are not counted while there is no trace.
    RelationLedger::record(HostContext::make(std::string(pages), "Pages"), "STYLE", "bold the titles", "none", {"execute_script"},
                           "passed", 1, true, false, LearningEngine::LockedFolder(folder.root.root()));
    // With no trace the relations section says "None yet." although one relation was just
    // recorded; once there are traces it holds a number, even 0. The sections on today's tasks,
    // repeats, model calls and first or later tasks are left out altogether.
    const auto expected =
        "Novel-task success\nNo novel tasks yet.\n\nUnknown-app success\nNo unknown-app tasks yet.\n\n"
        "Median completion time\nNo finished tasks yet.\n\nHuman intervention\nNo finished tasks yet.\n\n"
        "Frontier reasoning\nNo finished tasks yet.\n\nCompiled execution\nNo finished tasks yet.\n\n"
        "Observed relationships\nNone yet.\n\n" +
        noPaces + "\n\n" + noRecentUse;
    EXPECT_EQ(folder.summary(), expected);

    // A folder that does not exist reads the same and is not made; so does a damaged traces file.
    EXPECT_EQ(LearningEngine::summary(folder.root / "absent", folder.clock, folder.utc), expected);
    EXPECT_FALSE(std::filesystem::exists(folder.root / "absent"));
    // The record lacks most of its keys, so the whole list reads as empty and the report is the
    // one for no traces.
    folder.root.file("traces.json", R"([{"operation":"STYLE"}])");
    EXPECT_EQ(folder.summary(), expected);
}

TEST(LearningReportTest, MeasuresPassedUndoneAndFirstTasks) {
    struct Case {
        std::string_view name;
        std::vector<ExecutionTrace> traces;
        std::string measures;
    };
    // The median is the upper middle: of 900 and 1200 ms it is 1200, written 1.2 s, and of 1 and 2
    // calls it is 2. Undoing the second task leaves only 900 ms among the accepted latencies, but
    // both tasks still count for the calls, so that median stays 2. In the third case both tasks
    // are the first in their application, which leaves no later task. Repeat tasks stays at 0
    // because it follows the grades, here filled up, and not the equal operations.
    const Case cases[] = {
        {"two passed in one application",
         {trace(pages, 900, 1), trace(pages, 1200, 2)},
         "Novel-task success\n2 of 2\n\nUnknown-app success\nNo tasks in this class yet.\n\nMedian completion time\n1.2 s\n\n"
         "Human intervention\n0 of 2\n\nTasks today\n0\n\nRepeat tasks\n0 of 2\n\nMedian model calls\n2\n\n"
         "First task in an application\n1 of 1, 900 ms, 1 model call\n\n"
         "Later tasks in an application\n1 of 1, 1.2 s, 2 model calls\n\n"
         "Frontier reasoning\n2 of 2\n\nCompiled execution\n0 of 2\n\nObserved relationships\n0\n\nLast task\n"},
        {"the second undone",
         {trace(pages, 900, 1), undone(trace(pages, 1200, 2))},
         "Novel-task success\n1 of 2\n\nUnknown-app success\nNo tasks in this class yet.\n\nMedian completion time\n900 ms\n\n"
         "Human intervention\n1 of 2\n\nTasks today\n0\n\nRepeat tasks\n0 of 2\n\nMedian model calls\n2\n\n"
         "First task in an application\n1 of 1, 900 ms, 1 model call\n\n"
         "Later tasks in an application\n0 of 1, none accepted, 2 model calls\n\n"
         "Frontier reasoning\n2 of 2\n\nCompiled execution\n0 of 2\n\nObserved relationships\n0\n\nLast task\n"},
        {"each in another application",
         {trace(pages, 900, 1), trace(finder, 1200, 2)},
         "Novel-task success\n2 of 2\n\nUnknown-app success\nNo tasks in this class yet.\n\nMedian completion time\n1.2 s\n\n"
         "Human intervention\n0 of 2\n\nTasks today\n0\n\nRepeat tasks\n0 of 2\n\nMedian model calls\n2\n\n"
         "First task in an application\n2 of 2, 1.2 s, 2 model calls\n\n"
         "Later tasks in an application\nNo later task yet.\n\n"
         "Frontier reasoning\n2 of 2\n\nCompiled execution\n0 of 2\n\nObserved relationships\n0\n\nLast task\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        folder.write("traces.json", c.traces);
        const auto report = folder.summary();
        // measuresOf keeps the ten characters of "Last task\n" after the measures, so the expected
        // texts end with that heading and a section slipped in before it would be noticed.
        EXPECT_EQ(measuresOf(report), c.measures);
        // Without stamps no request is recent, and the report ends with the repeats' section.
        EXPECT_TRUE(report.ends_with("\n\n" + noPaces + "\n\n" + noRecentUse)) << report;
        // The missing lists were filled up in memory only.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.root.root()), std::filesystem::directory_iterator()), 1);
    }
}

TEST(LearningReportTest, CountsGradesRelationsAndTheWholeStampListAndInsertsThePaceReport) {
    Folder folder;
    // Only the first trace is accepted: "failed" and "unknown" are not, and neither is "Passed",
    // because the comparison minds the capital. The first and second traces are the first tasks in
    // their applications, the third and fourth the later ones.
    folder.write("traces.json", std::vector{trace(pages, 400, 0), trace(finder, 3000, 4, "failed"), trace(finder, 2500, 0, "unknown"),
                                            trace(pages, 600, 1, "Passed")});
    // A grade for each of the first three traces; the fourth is filled up as "P2".
    folder.write("grades.json", std::vector<std::string>{"P0", "P4", "P1"});
    // Two entries beyond the traces fall on today: every entry of the list counts, orphans too.
    folder.write("when.json", std::vector<double>{secondsOf("2026-12-18T00:00:00Z"), 0, secondsOf("2026-12-17T23:59:59Z"),
                                                  secondsOf("2026-12-19T00:00:00Z"), secondsOf("2026-12-18T23:59:59Z"),
                                                  secondsOf("2026-12-18T09:00:00Z")});
    // One timed task is enough to make the pace report differ from the text for no paces, which
    // the last check relies on.
    folder.write("paces.json", std::vector{TaskPace{"novel", 10, 20, 1500, 300, 2, 1, 0}});
    // The LockedFolder is a temporary and is gone at the end of this statement, so the summary
    // below does not run while it is still held.
    RelationLedger::record(HostContext::make(std::string(pages), "Pages"), "STYLE", "bold the titles", "none", {"execute_script"},
                           "passed", 1, true, false, LearningEngine::LockedFolder(folder.root.root()));
    const auto report = folder.summary();
    // Today runs from 00:00:00 up to but not including the next midnight, so three of the six
    // stamps count, among them 23:59:59, which is later than the fixed now. Model calls sorted are
    // 0, 0, 1, 4, with 1 as upper middle. For the first tasks the calls are 0 and 4, giving 4, and
    // for the later ones 0 and 1, giving 1. The completion medians use accepted tasks only, so 400
    // ms is all there is.
    EXPECT_EQ(measuresOf(report),
              "Novel-task success\n0 of 2\n\nUnknown-app success\n0 of 1\n\nMedian completion time\n400 ms\n\n"
              "Human intervention\n0 of 4\n\nTasks today\n3\n\nRepeat tasks\n2 of 4\n\nMedian model calls\n1\n\n"
              "First task in an application\n1 of 2, 400 ms, 4 model calls\n\n"
              "Later tasks in an application\n0 of 2, none accepted, 1 model call\n\n"
              "Frontier reasoning\n2 of 4\n\nCompiled execution\n2 of 4\n\nObserved relationships\n1\n\nLast task\n");
    // The pace report must appear word for word, set off by blank lines and directly before the
    // last thirty days.
    EXPECT_NE(report.find("\n\n" + FastPath::report(folder.root.root()) + "\n\nLast 30 days\n\n"), std::string::npos) << report;
    EXPECT_NE(FastPath::report(folder.root.root()), noPaces);
}

TEST(LearningReportTest, ReadsADamagedParallelListAsEmpty) {
    Folder folder;
    folder.write("traces.json", std::vector{trace(pages, 400, 0), trace(pages, 800, 0)});
    folder.root.file("grades.json", R"(["P0", 1])");
    folder.root.file("when.json", R"([1766070000, "today"])");
    folder.root.file("invented.json", R"([true, 1])");
    const auto report = folder.summary();
    // The "P0" that could still be read is not kept for the first trace. Both grades are filled up
    // as if the file were missing, so both tasks count as novel; a task graded P0 would not.
    EXPECT_NE(report.find("Novel-task success\n2 of 2\n\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Tasks today\n0\n\n"), std::string::npos) << report;
    EXPECT_TRUE(report.ends_with(noRecentUse)) << report;
    EXPECT_EQ(Files::read(folder.root / "grades.json"), R"(["P0", 1])");  // kept as it was
}

// Own requests as the study leaves them: each trace with its stamp and its invented flag.
struct Request {
    ExecutionTrace trace;
    // Empty means that the trace has no known time.
    std::string_view stamp;
    // True marks a request of the user's own and false a prepared one. Prepared requests are left
    // out of the three sections on own requests but still count as repeats.
    bool invented = true;
};

// Writes three lists of equal length, since only the index ties a stamp and a flag to their trace.
void lay(Folder& folder, const std::vector<Request>& requests) {
    std::vector<ExecutionTrace> traces;
    std::vector<double> stamps;
    std::vector<bool> invented;
    for (const auto& request : requests) {
        traces.push_back(request.trace);
        // A missing time is written as 0 and not skipped, because a shorter list would move the
        // later stamps to the wrong traces.
        stamps.push_back(request.stamp.empty() ? 0 : secondsOf(request.stamp));
        invented.push_back(request.invented);
    }
    folder.write("traces.json", traces);
    folder.write("when.json", stamps);
    folder.write("invented.json", invented);
}

// The arguments follow the order of the sections, and all four are texts, so a swap would compile.
// The layout must match noRecentUse above.
std::string recentUse(std::string_view requests, std::string_view finished, std::string_view cameBack, std::string_view again) {
    return "Last 30 days\n\nTheir requests\n" + std::string(requests) + "\n\nTheir requests finished\n" + std::string(finished) +
           "\n\nCame back\n" + std::string(cameBack) + "\n\nSame kind of task, again\n" + std::string(again);
}

TEST(LearningReportTest, TellsTheLastThirtyDaysOfTheUsersOwnRequests) {
    struct Case {
        std::string_view name;
        std::vector<Request> requests;
        std::string section;
    };
    // The first run is the Pages task of 500 ms, the later one that of 2000 ms. Three cases share
    // this text because the first run may lie before the window, while a later run must lie inside
    // it and be accepted: the undone run of 800 ms with 2 calls changes nothing.
    const std::string styleAgain = "First: 500 ms, 1 model call\nLater: 2.0 s, 1 model call";
    // Later days are counted from the day of the user's first own request, whether or not that
    // request is in the window. In the edge case it falls on 2026-11-18, one second too early, so
    // the request a second later is on the same day and only 2026-12-18 is a later day. In the
    // repeats case the later runs are 2000 ms with 1 call and 1000 ms with 3, whose upper middles
    // are 2.0 s and 3; the failed run would have brought the calls down to 1.
    const Case cases[] = {
        {"four on three days",
         {{trace(pages, 500, 1), "2026-12-08T10:00:00Z"},
          {trace(pages, 2000, 1), "2026-12-13T10:00:00Z"},
          {trace(finder, 300, 0, "passed", "RENAME"), "2026-12-13T23:00:00Z"},
          {trace(finder, 700, 3, "passed", "EXPORT"), "2026-12-18T08:00:00Z"}},
         recentUse("4", "4 of 4", "2 later days", styleAgain)},
        {"only on the first day",
         {{trace(pages, 500, 1), "2026-12-08T10:00:00Z"}, {trace(pages, 2000, 1, "failed"), "2026-12-08T23:59:59Z"}},
         recentUse("2", "1 of 2", "No return day yet.", "No repeated task yet.")},
        // The very first own request lies before the window, so both days in it are later days; a
        // prepared request earlier still is not the user's first.
        {"first own request before the window",
         {{trace(finder, 100, 0), "2026-10-01T10:00:00Z", false},
          {trace(pages, 500, 1), "2026-11-01T10:00:00Z"},
          {trace(pages, 2000, 1), "2026-12-01T10:00:00Z"},
          {undone(trace(pages, 800, 2)), "2026-12-02T10:00:00Z"}},
         recentUse("2", "1 of 2", "2 later days", styleAgain)},
        // Exactly 30 days old is inside the window, a second more is not.
        {"the window's edge",
         {{trace(pages, 500, 1), "2026-11-18T14:59:59Z"},
          {trace(pages, 2000, 1), "2026-11-18T15:00:00Z"},
          {trace(finder, 300, 1, "failed"), "2026-12-18T01:00:00Z"}},
         recentUse("2", "1 of 2", "1 later day", styleAgain)},
        // A repeat outside the window is ignored and does not replace the first occurrence; a third
        // run goes to the later list only, and kinds differ by operation and application.
        {"repeats",
         {{trace(pages, 500, 1), "", false},
          {trace(pages, 4000, 5), "2026-10-01T10:00:00Z", false},
          {trace(pages, 2000, 1, "failed"), "2026-12-10T10:00:00Z", false},
          {trace(pages, 2000, 1), "2026-12-10T10:00:00Z", false},
          {trace(pages, 1000, 3), "2026-12-11T10:00:00Z", false},
          {trace(finder, 900, 1), "2026-12-11T10:00:00Z", false},
          {trace(pages, 900, 1, "passed", "RENAME"), "2026-12-11T10:00:00Z", false}},
         recentUse("No request from them yet.", "No request from them yet.", "No request from them yet.",
                   "First: 500 ms, 1 model call\nLater: 2.0 s, 3 model calls")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        lay(folder, c.requests);
        EXPECT_EQ(recentUseOf(folder.summary()), c.section);
    }
}

TEST(LearningReportTest, AMissingInventedListHidesOwnRequestsButNotRepeats) {
    Folder folder;
    lay(folder, {{trace(pages, 500, 1), "2026-12-08T10:00:00Z"}, {trace(pages, 2000, 1), "2026-12-18T10:00:00Z"}});
    // Without the flags both traces count as prepared, although lay marked them as the user's own.
    // The repeats do not ask whose request it was, and the second stamp still falls on today.
    std::filesystem::remove(folder.root / "invented.json");
    const auto report = folder.summary();
    EXPECT_EQ(recentUseOf(report), recentUse("No request from them yet.", "No request from them yet.", "No request from them yet.",
                                             "First: 500 ms, 1 model call\nLater: 2.0 s, 1 model call"));
    EXPECT_NE(report.find("Tasks today\n1\n\n"), std::string::npos) << report;
    EXPECT_FALSE(std::filesystem::exists(folder.root / "invented.json"));
}

TEST(LearningReportTest, WritesSpansCohortsAndPaces) {
    struct SpanCase {
        std::int64_t milliseconds;
        std::string_view text;
    };
    // Below 1000 the value stays in whole milliseconds, negative ones included; from 1000 on it is
    // seconds with one decimal. So 1049 gives 1.0 and 59950 rounds up to 60.0. There is no step to
    // minutes or hours: one hour is 3600.0 s.
    const SpanCase spans[] = {{0, "0 ms"},     {999, "999 ms"},    {1000, "1.0 s"},   {1500, "1.5 s"},
                              {1049, "1.0 s"}, {59950, "60.0 s"}, {-5, "-5 ms"},
                              {3'600'000, "3600.0 s"}};
    for (const auto& c : spans) EXPECT_EQ(LearningEngine::span(c.milliseconds), c.text) << c.milliseconds;

    struct ListCase {
        std::vector<ExecutionTrace> traces;
        std::string_view rate, cohort, pace;
    };
    const ListCase lists[] = {
        {{}, "No tasks in this class yet.", "0 of 0, none accepted, 0 model calls", "none accepted, 0 model calls"},
        {{trace(pages, 999, 1)}, "1 of 1", "1 of 1, 999 ms, 1 model call", "999 ms, 1 model call"},
        {{trace(pages, 1500, 0, "failed"), undone(trace(pages, 200, 0))}, "0 of 2", "0 of 2, none accepted, 0 model calls",
         "1.5 s, 0 model calls"},
        // The upper middle of an even count: of 1 and 3 calls, 3; of 900 and 1200 ms, 1200.
        {{trace(pages, 1200, 3), trace(pages, 900, 1)}, "2 of 2", "2 of 2, 1.2 s, 3 model calls", "1.2 s, 3 model calls"},
        {{trace(pages, 1000, 1), trace(pages, 5000, 2, "unknown"), trace(pages, 3000, 1)}, "2 of 3", "2 of 3, 3.0 s, 1 model call",
         "3.0 s, 1 model call"},
    };
    // rate and cohort take the test for success as an argument, while pace takes none and uses the
    // latency of all its tasks. That is why the failed 1500 ms and the undone 200 ms give "none
    // accepted" in the cohort but 1.5 s in the pace. The model calls cover all tasks in both. An
    // empty list has its own sentence in rate, but counts as 0 of 0 in cohort.
    for (const auto& c : lists) {
        SCOPED_TRACE(testing::Message() << c.cohort);
        EXPECT_EQ(LearningEngine::rate(c.traces, LearningEngine::accepted), c.rate);
        EXPECT_EQ(LearningEngine::cohort(c.traces, LearningEngine::accepted), c.cohort);
        EXPECT_EQ(LearningEngine::pace(c.traces), c.pace);
    }
}

// Seconds are written with a point whatever the process's locale says of numbers.
TEST(LearningReportTest, WritesSecondsWithAPointUnderADecimalCommaLocale) {
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    // The locale takes ownership of the facet, so nothing deletes it here. A locale combined this
    // way has no name and cannot be relied on to change the C library's locale too, which is why
    // LC_NUMERIC is switched separately below.
    const auto savedGlobal = std::locale::global(std::locale(std::locale::classic(), new Comma));
    // Copied into a string because a later setlocale call may overwrite the buffer it points to.
    const std::string savedNumeric = std::setlocale(LC_NUMERIC, nullptr);
    bool cComma = false;
    // Which locales are installed differs between machines. setlocale returns null for a missing
    // one and changes nothing, and the decimal point is checked as well before the search stops.
    for (const auto* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8", "es_ES.UTF-8"})
        if (std::setlocale(LC_NUMERIC, name) && std::localeconv()->decimal_point == std::string(",")) {
            cComma = true;
            break;
        }
    // The texts are made under the comma locales but compared only after both are restored, so
    // neither the checks nor later tests run with the changed settings.
    const auto written = LearningEngine::span(1500);
    const auto cohort = LearningEngine::cohort({trace(pages, 1500, 1)}, LearningEngine::accepted);
    std::setlocale(LC_NUMERIC, savedNumeric.c_str());
    std::locale::global(savedGlobal);
    EXPECT_EQ(written, "1.5 s");
    EXPECT_EQ(cohort, "1 of 1, 1.5 s, 1 model call");
    // Without such a locale the test still covers the C++ side, so it leaves a note in the results
    // instead of failing.
    if (!cComma) RecordProperty("c_locale", "no decimal-comma locale is installed; only the C++ locale was switched");
}

TEST(LearningReportTest, TheLiveEngineReportsOverTheLearningFolderWithItsCalendar) {
    // No folder is handed to LiveLearning below; it has to find the files through this temporary
    // data home, which therefore has to exist first and outlive it.
    TempDataHome home;
    Files::ensureFolder(home.assistantFolder());
    Files::writeAtomically(home.assistantFolder() / "traces.json",
                           nlohmann::ordered_json(std::vector{trace(pages, 500, 1), trace(pages, 600, 1)}).dump());
    Files::writeAtomically(home.assistantFolder() / "when.json",
                           nlohmann::ordered_json(std::vector<double>{secondsOf("2026-12-18T23:10:00Z"),
                                                                      secondsOf("2026-12-18T22:50:00Z")})
                               .dump());
    FakeApplicationHosts fakes;
    FakeClock clock;
    clock.set(at("2026-12-18T23:30:00Z"));
    // Berlin is one hour ahead of UTC in December, so the stamps fall at 00:10 on the 19th and
    // 23:50 on the 18th. By UTC days both would be today and the count would be 2, so the expected
    // 1 shows that the given calendar is used.
    const LiveLearning learning(fakes.hosts, clock, {}, {}, LocalCalendar("Europe/Berlin"));
    // At 00:30 in Berlin, the task at 23:10 UTC was today and the one at 22:50 UTC yesterday.
    const auto report = learning.summary(std::nullopt);
    EXPECT_NE(report.find("Novel-task success\n2 of 2\n\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Tasks today\n1\n\n"), std::string::npos) << report;
}

}  // namespace
}  // namespace kestrune
