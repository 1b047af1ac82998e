#include "core/runtime/script_runs.h"

#include "core/model/tool_result.h"

#include "runtime_hosts.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

using Runtime::Trail;

ScriptReply failure(std::string message) {
    return ScriptReply::failure({-2700, std::move(message), std::nullopt});
}

TEST(ScriptRunsTest, SuccessfulRunsAddTheirStepsAndTrimmedScripts) {
    RuntimeHosts fake;
    fake.scripts.queue(ScriptReply::success("  done \n"));
    fake.scripts.queue(ScriptReply::success(""));
    auto trail = trailFor("com.apple.TextEdit");

    EXPECT_EQ(Runtime::run("\n  set a to 1  \n", trail, fake.hosts), "status: ok\noutput: done");
    EXPECT_EQ(Runtime::run("set b to 2", trail, fake.hosts), "status: ok");  // no output line for an empty result
    const Trail afterTwo{"com.apple.TextEdit", -1, 2, "set a to 1\n\nset b to 2", "undo", "", ""};
    EXPECT_EQ(trail, afterTwo);

    // A refused third script reaches nothing and changes nothing.
    EXPECT_EQ(Runtime::run("do shell script \"rm -rf ~\"", trail, fake.hosts), "status: error\nerror: Kestrune won't run the shell.");
    EXPECT_EQ(trail, afterTwo);

    // The script is sent as written, with the minute's time-out.
    const auto calls = fake.scripts.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].script, fake.sent("\n  set a to 1  \n", 60));
    EXPECT_EQ(calls[0].timeout, std::chrono::seconds(60));
    EXPECT_EQ(calls[1].script, fake.sent("set b to 2", 60));
}

TEST(ScriptRunsTest, AFailedRunKeepsTheChosenStrategyAndTheEarlierSteps) {
    RuntimeHosts fake;
    fake.scripts.queue(ScriptReply::success("1"));
    fake.scripts.queue(failure("Can't get paragraph 9 of document 1."));
    auto trail = trailFor("com.apple.TextEdit");

    Runtime::run("set a to 1", trail, fake.hosts);
    EXPECT_EQ(Runtime::run("set p to paragraph 9", trail, fake.hosts), "status: error\nerror: Can't get paragraph 9 of document 1.");
    EXPECT_EQ(trail, (Trail{"com.apple.TextEdit", -1, 1, "set a to 1", "undo", "", ""}));

    // A refused first run leaves even the strategy unchosen.
    auto fresh = trailFor("com.apple.TextEdit");
    EXPECT_TRUE(Runtime::failed(Runtime::run("   ", fresh, fake.hosts)));
    EXPECT_EQ(fresh, trailFor("com.apple.TextEdit"));

    // Failing to reach the application is a failure like any other.
    auto elsewhere = trailFor("com.example.Missing");
    EXPECT_EQ(Runtime::run("tell application id \"com.example.Missing\" to set x to 1", elsewhere, fake.hosts),
              "status: error\nerror: Missing isn't available. Kestrune won't ask you to find it.");
    EXPECT_EQ(elsewhere.strategy, "undo");
    EXPECT_EQ(elsewhere.steps, 0);
}

TEST(ScriptRunsTest, TheFirstRunInPhotoshopTakesTheHistoryMarker) {
    RuntimeHosts fake;
    fake.runPhotoshop();
    fake.scripts.whenContains("historyStates.length - 1", ScriptReply::success("OK 6"));
    auto trail = trailFor("com.adobe.Photoshop");

    EXPECT_EQ(Runtime::run("set x to 1", trail, fake.hosts), "status: ok");
    EXPECT_EQ(Runtime::run("set y to 2", trail, fake.hosts), "status: ok");
    EXPECT_EQ(trail.strategy, "history");
    EXPECT_EQ(trail.marker, 6);
    // The marker is read once, before the first change, with its own 20-second limit.
    const auto calls = fake.scripts.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].script, fake.sent(photoshopMarkerScript, 20));
    EXPECT_EQ(calls[0].timeout, std::chrono::seconds(20));
    EXPECT_EQ(calls[1].script, fake.sent("set x to 1", 60));
}

TEST(ScriptRunsTest, PhotoshopWithoutAMarkerFallsBackToUndo) {
    struct Case { bool running; std::optional<ScriptReply> markerReply; std::size_t scriptsSent; };
    const Case cases[] = {
        {false, std::nullopt, 1},                         // not running: no marker script at all
        {true, ScriptReply::success("ERR"), 2},           // no open document
        {true, ScriptReply::success("OK"), 2},            // no number
        {true, failure("Photoshop got an error."), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scriptsSent);
        RuntimeHosts fake;
        if (c.running) fake.runPhotoshop();
        if (c.markerReply) fake.scripts.whenContains("historyStates.length - 1", *c.markerReply);
        auto trail = trailFor("com.adobe.Photoshop");
        EXPECT_EQ(Runtime::run("return 1", trail, fake.hosts), "status: ok");
        EXPECT_EQ(trail.strategy, "undo");
        EXPECT_EQ(trail.marker, -1);
        EXPECT_EQ(fake.scripts.calls().size(), c.scriptsSent);
    }
}

TEST(ScriptRunsTest, AStrategyTheCheckpointSetStays) {
    RuntimeHosts fake;
    fake.runPhotoshop();
    Trail trail{"com.adobe.Photoshop", -1, 0, "", "file", "/stash/checkpoint-A-x.psd", "/d/x.psd"};
    EXPECT_EQ(Runtime::run("return 1", trail, fake.hosts), "status: ok");
    EXPECT_EQ(trail, (Trail{"com.adobe.Photoshop", -1, 1, "return 1", "file", "/stash/checkpoint-A-x.psd", "/d/x.psd"}));
    EXPECT_EQ(fake.seen(), std::vector<std::string>{fake.sent("return 1", 60)});
}

TEST(ScriptRunsTest, ReadRunsOnlyWhatLeavesTheDocumentAlone) {
    RuntimeHosts fake;
    fake.scripts.queue(ScriptReply::success("\tTitle\n"));
    fake.scripts.queue(failure("Can't get document 1."));
    EXPECT_EQ(Runtime::read("return name of document 1", fake.hosts), "status: ok\noutput: Title");
    EXPECT_EQ(Runtime::read("return name of document 1", fake.hosts), "status: error\nerror: Can't get document 1.");
    EXPECT_EQ(Runtime::read("return quite a lot", fake.hosts),
              "status: error\nerror: That script would change the document. Use execute_script to change it, or inspect to read it.");
    EXPECT_EQ(Runtime::read("tell application \"System Events\" to return 1", fake.hosts),
              "status: error\nerror: Use the application's own command, or press or type the named control.");
    EXPECT_EQ(fake.scripts.calls().size(), 2u);
    EXPECT_EQ(fake.scripts.calls()[0].timeout, std::chrono::seconds(60));
}

}  // namespace
}  // namespace kestrune
