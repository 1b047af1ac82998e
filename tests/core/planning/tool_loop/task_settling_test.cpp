/*
 * Checks how ModelPlanner closes a run. headline cuts the model's summary down to a title, and
 * finish uses that title to turn a summary and a Trail into a plain answer or a success that can
 * be undone. settle then takes the final turn with the RunRecord, hands a study to learning,
 * writes an event to the release log and returns the turn unchanged. The settle tests share one
 * sample run, which each test adjusts before settling it.
 */
#include "core/planning/tool_loop/task_settling.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/model/json_box.h"
#include "core/release/release_identity.h"
#include "core/release/release_log.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_installed_applications.h"
#include "fakes/fake_learning.h"
#include "fakes/fake_operating_system.h"
#include "fakes/temp_data_home.h"
#include "platform/iso8601.h"
#include "platform/text.h"

namespace kestrune {
namespace {

// The summary is trimmed and cut at its first line break before its length is judged. The limit is
// 80 characters without an added period: 80 letters pass and become 81 with it, while 81 letters
// are cut to 79 and an ellipsis, 80 in all. No period follows the ellipsis, and one already there
// is not doubled.
TEST(TaskSettlingTest, HeadlineIsOneShortLineEndingInAPeriod) {
    const std::string eighty(80, 'a');
    const std::string seventyNine(79, 'a');
    struct Case {
        // `empty` is the title to fall back on when the summary holds nothing but blank space.
        std::string summary, empty, headline;
    };
    const Case cases[] = {
        {"", "Done.", "Done."},
        {" \n\t ", "Done.", "Done."},
        {"", "Update the image.", "Update the image."},             // each caller names its own blank title
        {"Renamed 12 files", "Done.", "Renamed 12 files."},
        {"Renamed 12 files.", "Done.", "Renamed 12 files."},
        {"  Made the title bold\nThen checked it.\n", "Done.", "Made the title bold."},
        {"First\r\nSecond", "Done.", "First."},
        {"First\u2028Second", "Done.", "First."},                   // a Unicode line separator ends the line too
        {eighty, "Done.", eighty + "."},
        {seventyNine + ".", "Done.", seventyNine + "."},             // 80 with its period: kept as it is
        {eighty + "b", "Done.", seventyNine + "…"},
    };
    for (const auto& c : cases) EXPECT_EQ(ModelPlanner::headline(c.summary, c.empty), c.headline) << c.summary;
}

// A trail without steps gives an answer with nothing to undo. Once there are steps, the turn
// becomes a success whose undo carries the trail as its payload.
TEST(TaskSettlingTest, FinishAnswersWithoutChangesAndOffersTheWholeTrailForUndo) {
    Runtime::Trail trail{"com.apple.iWork.Pages", -1, 0, "", "undo", "", ""};
    EXPECT_EQ(ModelPlanner::finish("Nothing to do", trail), Turn::answer("Nothing to do.", ""));

    trail.steps = 2;
    // One character over the limit for the detail shown to the user. The detail is cut to 8000 and
    // an ellipsis, but the undo payload must decode to the full trail, or undoing would work from
    // a shortened script.
    trail.script = std::string(8001, 's');
    const auto turn = ModelPlanner::finish("Made it bold\nand more", trail);
    const auto* success = std::get_if<Turn::Success>(&turn.value);
    // Ends the test before the pointer is used, should finish return another kind of turn.
    ASSERT_NE(success, nullptr);
    EXPECT_EQ(success->title, "Made it bold.");
    EXPECT_EQ(success->detail, std::string(8000, 's') + "…");
    ASSERT_TRUE(success->undo);
    EXPECT_EQ(success->undo->summary, "Made it bold.");
    EXPECT_EQ(success->undo->adapter, "runtime");
    EXPECT_EQ(success->undo->action, "undo");
    EXPECT_EQ(success->undo->id.size(), 36u);
    EXPECT_EQ(JSONBox::decode<Runtime::Trail>(success->undo->payload), trail);
    EXPECT_NE(ModelPlanner::finish("x", trail).value, turn.value);  // a fresh id each time

    // Exactly at the limit, so the script is shown whole and without an ellipsis.
    trail.script = std::string(8000, 's');
    EXPECT_EQ(std::get<Turn::Success>(ModelPlanner::finish("x", trail).value).detail, trail.script);
}

class TaskSettleTest : public testing::Test {
protected:
    TaskSettleTest() {
        applications.install("com.apple.iWork.Pages", "14.1", "7041");
        run.prompt = "make the headings bold";
        run.operation = "STYLE";
        run.intent = IntentCompiler::compile(run.prompt);
        run.context = HostContext::make("com.apple.iWork.Pages", "Pages");
        run.tools = {"inspect_app", "execute_script"};
        run.started = clock.now() - std::chrono::seconds(4);
        run.modelCalls = 3;
        run.replans = 1;
        // The first field, the route, is left empty because settle fills it in from
        // `run.familiar`. The fifth, 640, is actMs, which the logged event reports as its
        // duration.
        run.pace = TaskPace{"", 12, 300, 2500, 640, 3, 0, 1};
    }
    Turn settle(const Turn& turn) { return ModelPlanner::settle(turn, run, learning, sources, home.assistantFolder()); }
    // Reads the log back from disk on each call, so the tests see what was really written.
    std::vector<ReleaseEvent> events() const { return ReleaseLog::load(home.assistantFolder()); }

    TempDataHome home;
    FakeLearning learning;
    FakeInstalledApplications applications;
    FakeOperatingSystem system{"14.5.0"};
    FakeClock clock;
    // Declared after the three fakes it is built from, since members are initialised in the order
    // of their declaration.
    const ReleaseTrace::Sources sources{applications, system, clock};
    ModelPlanner::RunRecord run;
};

// A failure counts as failed even when the run was verified. A success depends on that flag, and
// the two records word it differently: a verified one is "passed" for learning and "verified" in
// the log, while an unverified one is "unknown" in both.
TEST_F(TaskSettleTest, VerdictsReachLearningAndTheEventLog) {
    struct Case {
        std::string name;
        Turn turn;
        bool verified;
        std::string verdict, result, errorClass;
    };
    const Case cases[] = {
        {"failure", Turn::failure("Pages stopped answering."), true, "failed", "failed", "execution"},
        {"verified success", Turn::success("Done.", ""), true, "passed", "verified", ""},
        {"unverified success", Turn::success("Done.", ""), false, "unknown", "unknown", ""},
    };
    // Grows by one per turn, which proves that each settling adds exactly one study and one event.
    std::size_t count = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run.verified = c.verified;
        EXPECT_EQ(settle(c.turn), c.turn);
        ++count;
        ASSERT_EQ(learning.studies().size(), count);
        EXPECT_EQ(learning.studies().back().verification, c.verdict);
        const auto logged = events();
        ASSERT_EQ(logged.size(), count);
        // 14.1 is the version installed in the fixture, 640 the run's actMs, and `true` follows
        // from its three model calls.
        ReleaseEvent expected{"procedure_execution", Iso8601::format(clock.now()), "", "STYLE", "com.apple.iWork.Pages", "14.1", 0,
                              ReleaseIdentity::current().version, c.result, 640, true, c.errorClass};
        expected.adapterVersion = logged.back().adapterVersion;  // the adapter table's own number
        EXPECT_EQ(logged.back(), expected);
    }
}

TEST_F(TaskSettleTest, StudyCarriesTheRunWithRouteDifficultyAndPace) {
    // Learning already knows this operation in both rounds below, so any difference between the
    // rounds comes from the run record alone.
    learning.answers.familiar[{"com.apple.iWork.Pages", "STYLE"}] = "scripting";
    learning.answers.promoted.insert({"com.apple.iWork.Pages", "STYLE"});
    learning.answers.encountered.insert("com.apple.iWork.Pages");
    learning.answers.classes[run.prompt] = "P0";
    // A negative time stays -1 in the study's pace, but the log reports it as a duration of 0.
    run.pace.actMs = -1;
    run.modelCalls = 0;

    for (const bool familiarAtStart : {false, true}) {
        SCOPED_TRACE(familiarAtStart);
        // The route follows what was known when the run began: "adapted" with a familiar hand,
        // "novel" without one.
        run.familiar = familiarAtStart ? std::optional<std::string>("scripting") : std::nullopt;
        settle(Turn::success("Done.", ""));
        const auto task = learning.studies().back();
        const std::string route = familiarAtStart ? "adapted" : "novel";
        EXPECT_EQ(task.operation, "STYLE");
        EXPECT_EQ(task.context, run.context);
        EXPECT_EQ(task.tools, run.tools);
        EXPECT_EQ(task.started, run.started);
        EXPECT_EQ(task.modelCalls, 0);
        EXPECT_EQ(task.replans, 1);
        EXPECT_EQ(task.difficulty, "P0");
        EXPECT_TRUE(task.invented);
        EXPECT_EQ(task.at, clock.now());
        EXPECT_EQ(task.intent, run.intent.render());
        EXPECT_EQ(task.objective, run.intent.objective);
        EXPECT_EQ(task.steps, run.intent.steps());
        EXPECT_EQ(task.pace, route);
        EXPECT_EQ(task.timed, (TaskPace{route, 12, 300, 2500, -1, 3, 0, 1}));  // the pace as the loop kept it
    }
    // The class is asked with what learning knows now, whatever was known when the run began.
    const auto calls = learning.calls();
    // Finds the call of the first round, when `run.familiar` was still empty. That it says
    // "familiar" all the same shows that the class is asked with learning's present answers.
    const auto classify = std::find_if(calls.begin(), calls.end(), [](const FakeLearning::Call& call) { return call.name == "classify"; });
    ASSERT_NE(classify, calls.end());
    EXPECT_EQ(classify->arguments,
              (std::vector<std::string>{run.prompt, "Pages", "com.apple.iWork.Pages", "familiar", "promoted", "encountered"}));
    for (const auto& call : calls) EXPECT_EQ(call.directory, std::nullopt) << call.name;

    const auto logged = events();
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged.back().durationMs, 0);
    EXPECT_FALSE(logged.back().modelCalled);

    // A prompt that learning lists as authored is no longer counted as invented.
    learning.answers.authored.insert(run.prompt);
    settle(Turn::failure("No."));
    EXPECT_FALSE(learning.studies().back().invented);
}

TEST_F(TaskSettleTest, AnswersAndProposalsAreNotSettled) {
    const Turn unsettled[] = {Turn::answer("Cancelled.", ""), Turn::answer("The title is Budget.", ""), Turn::proposal(ActionPlan{})};
    for (const auto& turn : unsettled) EXPECT_EQ(settle(turn), turn);
    EXPECT_TRUE(learning.calls().empty());
    EXPECT_TRUE(events().empty());
    // Checked last, so it also covers the log read just above: neither settling nor loading an
    // absent log may create the data folder.
    EXPECT_FALSE(std::filesystem::exists(home.assistantFolder()));
}

}  // namespace
}  // namespace kestrune
