/*
 * Checks how FastPath words task timings, decides whether to sketch the layout or finish early,
 * and sums up stored paces in a report. Most tests run tables of cases through static functions;
 * the report tests write paces.json into a temporary folder and read it back through
 * FastPath::report. A time of -1 means that the phase did not run: it prints as "not run" and adds
 * nothing to a total. Expected texts are compared whole, so any change of wording or line breaks
 * has to be made here too.
 */
#include "core/runtime/fast_path.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fakes/fake_clock.h"
#include "fakes/temp_folder.h"
#include "platform/text.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view emptyReport =
    "Last task\nNo timed task yet.\n\nNovel pace\nNo novel task yet.\n\nAdapted pace\nNo adapted task yet.\n\n"
    "Compiled pace\nNo compiled task yet.\n\nTarget\nKnown under 1 s. Adapted under 3 s. A simple new task under 5 s.";

// The arguments are not in field order: TaskPace takes model before act, while here act comes
// first because model is optional. So paceOf("adapted", 500, 400) has model 400 and act 500, a
// total of 900.
TaskPace paceOf(std::string kind, std::int64_t act, std::int64_t model = -1) { return TaskPace{std::move(kind), -1, -1, model, act, 0, 0, 0}; }

TEST(FastPathTest, SpansByMagnitude) {
    struct Case { std::int64_t milliseconds; std::string_view text; };
    // Seconds begin at exactly 1000 and are rounded to one decimal, not cut: 1049 gives 1.0 and
    // 1051 gives 1.1. Longer times stay in seconds, so 62340 is 62.3 s.
    const Case cases[] = {{-5, "not run"}, {-1, "not run"}, {0, "0 ms"}, {999, "999 ms"}, {1000, "1.0 s"},
                          {1500, "1.5 s"}, {1049, "1.0 s"}, {1051, "1.1 s"}, {62340, "62.3 s"}};
    for (const auto& c : cases) EXPECT_EQ(FastPath::span(c.milliseconds), c.text) << c.milliseconds;
}

TEST(FastPathTest, MillisecondsTruncateAndNeverGoNegative) {
    FakeClock clock;
    const auto now = clock.now();
    EXPECT_EQ(FastPath::milliseconds(now + 5s, clock), 0);  // a start in the future
    // The start lies 1.9999 ms back. Truncation gives 1, where rounding would give 2.
    EXPECT_EQ(FastPath::milliseconds(now - std::chrono::microseconds(1999) - 900ns, clock), 1);
    EXPECT_EQ(FastPath::milliseconds(now - 2500ms, clock), 2500);
    EXPECT_EQ(FastPath::milliseconds(now, clock), 0);
}

TEST(FastPathTest, WantsLayoutOnlyWithoutLearningOrControls) {
    struct Case { bool learned, hasScript, hasControls; std::string_view prompt; bool wants; };
    // The first two rows have no script either, yet expect false: a learned task or page controls
    // outrank the rule that a missing script always wants a look. The prompt's words decide only
    // when a script exists and neither of those holds.
    const Case cases[] = {
        {true, false, false, "align the title", false},   // a learned task already knows its way
        {false, false, true, "align the title", false},   // page controls stand in for a sketch
        {false, false, false, "make it red", true},       // no script: always look first
        {false, true, false, "centre the logo where the title was", true},
        {false, true, false, "Fix the MARGINS", true},    // words are found in any letter case
        {false, true, false, "make it red", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prompt);
        EXPECT_EQ(FastPath::wantsLayout(c.learned, c.hasScript, c.hasControls, c.prompt), c.wants);
    }
}

TEST(FastPathTest, FinishesAfterAChangeOnlyForALearnedTaskThatChangedAndDidNotFail) {
    for (int bits = 0; bits < 8; ++bits) {
        const bool learned = bits & 1, mutated = bits & 2, failed = bits & 4;
        // Bit 0 is learned, bit 1 mutated and bit 2 failed, so 3 is the one combination with both
        // conditions met and no failure. With 7 the failure wins and the task goes on.
        EXPECT_EQ(FastPath::finishAfterChange(learned, mutated, failed), bits == 3) << bits;
    }
}

TEST(FastPathTest, WaterfallShowsPhasesAndCounts) {
    EXPECT_EQ(FastPath::waterfall(TaskPace{"compiled", -1, -1, -1, 250, 0, 0, 0}),
              "compiled\nintent not run\ncapture not run\nmodel not run\nact 250 ms\nmodel calls 0\nscreenshots 0\nresumes 0");
    EXPECT_EQ(FastPath::waterfall(TaskPace{"novel", 12, 300, 2500, 1640, 3, 2, 1}),
              "novel\nintent 12 ms\ncapture 300 ms\nmodel 2.5 s\nact 1.6 s\nmodel calls 3\nscreenshots 2\nresumes 1");
}

TEST(FastPathTest, PaceIsTheUpperMedianOfTheKindsTotals) {
    const std::vector<TaskPace> even{paceOf("adapted", 2000), paceOf("adapted", 100), paceOf("novel", 50), paceOf("adapted", 300),
                                     paceOf("adapted", 500, 400)};
    // With an even number of totals the higher middle one is taken, here 900 and not 300 or their
    // mean of 600. The novel task's 50 is left out before sorting.
    EXPECT_EQ(FastPath::pace(even, "adapted"), "900 ms");  // totals 100, 300, 900, 2000
    const std::vector<TaskPace> odd{paceOf("compiled", 2000), paceOf("compiled", 100), paceOf("compiled", 300)};
    EXPECT_EQ(FastPath::pace(odd, "compiled"), "300 ms");
    // A plain sum of the four times would be -4 and print as "not run". Phases that did not run
    // count as 0 instead, and the task still counts as one of its kind.
    EXPECT_EQ(FastPath::pace({TaskPace{"novel", -1, -1, -1, -1, 0, 0, 0}}, "novel"), "0 ms");  // nothing ran: total 0
    EXPECT_EQ(FastPath::pace(odd, "adapted"), "No adapted task yet.");
    EXPECT_EQ(FastPath::pace(odd, "Compiled"), "No Compiled task yet.");  // kinds match exactly
}

TEST(FastPathTest, ReportReadsPacesJson) {
    TempFolder folder;
    EXPECT_EQ(FastPath::report(folder.root()), emptyReport);  // no file at all

    // The last entry in the array is the last task, whatever its kind; "replayed" has no pace
    // section of its own. The novel total is 10 + 200 + 4000 + 900 = 5110, shown as 5.1 s.
    const std::vector<TaskPace> paces{paceOf("compiled", 250), TaskPace{"novel", 10, 200, 4000, 900, 2, 1, 0},
                                      TaskPace{"replayed", 5, -1, -1, 20, 0, 0, 0}};
    folder.file("paces.json", nlohmann::json(paces).dump());
    EXPECT_EQ(FastPath::report(folder.root()),
              "Last task\nreplayed\nintent 5 ms\ncapture not run\nmodel not run\nact 20 ms\nmodel calls 0\nscreenshots 0\nresumes 0\n\n"
              "Novel pace\n5.1 s\n\nAdapted pace\nNo adapted task yet.\n\nCompiled pace\n250 ms\n\n"
              "Target\nKnown under 1 s. Adapted under 3 s. A simple new task under 5 s.");
}

TEST(FastPathTest, AnyUndecodablePaceMakesTheWholeFileReadAsEmpty) {
    auto lacking = nlohmann::json(paceOf("compiled", 250));
    lacking.erase("resumes");
    auto fraction = nlohmann::json(paceOf("compiled", 250));
    // The library's own conversion to an integer would quietly turn 2.5 into 2, so decoding has to
    // check the number's type to refuse this.
    fraction["actMs"] = 2.5;
    // The first file also holds a valid novel pace, which must not appear in the report: one bad
    // entry discards its good neighbours too.
    const std::string files[] = {
        nlohmann::json::array({nlohmann::json(paceOf("novel", 100)), lacking}).dump(),
        nlohmann::json::array({fraction}).dump(),
        R"({"kind":"novel"})",
        "[{",
        "",
    };
    for (const auto& bytes : files) {
        SCOPED_TRACE(bytes);
        TempFolder folder;
        folder.file("paces.json", bytes);
        EXPECT_EQ(FastPath::report(folder.root()), emptyReport);
    }
}

TEST(FastPathTest, PaceJsonHasExactlyTheEightKeys) {
    // Each number differs, so two swapped fields would show up in the JSON.
    const TaskPace pace{"adapted", 1, 2, 3, 4, 5, 6, 7};
    const nlohmann::json json = pace;
    // Plain json compares objects by key and value whatever the order, so this catches a missing,
    // extra or renamed key but says nothing about the order of writing.
    EXPECT_EQ(json, nlohmann::json::parse(R"({"kind":"adapted","intentMs":1,"captureMs":2,"modelMs":3,"actMs":4,"modelCalls":5,"screenshots":6,"resumes":7})"));
    EXPECT_EQ(json.get<TaskPace>(), pace);
    // The ordered form is written in field order.
    EXPECT_EQ(nlohmann::ordered_json(pace).dump(),
              R"({"kind":"adapted","intentMs":1,"captureMs":2,"modelMs":3,"actMs":4,"modelCalls":5,"screenshots":6,"resumes":7})");
}

}  // namespace
}  // namespace kestrune
