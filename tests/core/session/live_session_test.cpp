// Whole requests through the session as the desktop application makes it: real files, the real
// service executable, the learning folder, and this system's own stand-ins for everything else.

#include "core/session/live_session.h"

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/access/browser_bridge.h"
#include "core/client/cloud_client.h"
#include "core/indesign/indesign_frame.h"
#include "core/learning/learning_engine.h"
#include "core/learning/live_learning.h"
#include "core/model/settings_store.h"
#include "core/planning/tool_loop/work_memory.h"
#include "core/session/kestrune_session.h"
#include "fakes/cloud_process.h"
#include "fakes/failure_sentence.h"
#include "fakes/fake_model_api.h"
#include "fakes/recording_http_client.h"
#include "fakes/temp_data_home.h"
#include "fakes/temp_folder.h"
#include "platform/files.h"
#include "platform/user_defaults.h"

namespace kestrune {
namespace {

using nlohmann::json;

// Every regular file below the folder by its path inside it, with its bytes.
std::map<std::string, std::string> tree(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files[entry.path().lexically_relative(folder).string()] = *Files::read(entry.path());
    return files;
}

// A learning file as the engine wrote it: a JSON array, empty when the file is not there.
json learningFile(const std::filesystem::path& folder, std::string_view name) {
    const auto text = Files::read(folder / name);
    return text ? json::parse(*text) : json::array();
}

std::size_t entries(const std::filesystem::path& folder) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
}

// The desktop application's own values (its settings over its defaults file, and its client of the
// service) in a fresh data home, and the live session made from them.
class LiveSessionTest : public testing::Test {
protected:
    Turn inspect(std::string_view prompt, const HostContext& context) {
        return live->inspect(
            prompt, context, [context] { return context; }, [](std::string_view) { return true; },
            [](std::string_view) { return true; }, [this](std::string_view line) { progress.emplace_back(line); });
    }
    // Checked runs of the request's operation in the application: six make it trusted.
    void trust(const HostContext& context, std::string_view request, int runs) {
        FinishedTask task;
        task.operation = WorkMemory::operation(request);
        task.context = context;
        task.tools = {"compiled"};
        task.verification = "passed";
        task.difficulty = "P0";
        for (int run = 0; run < runs; ++run) live.learning().study(task, std::nullopt, {});
        ASSERT_EQ(live.learning().stage(context.bundleID, task.operation, std::nullopt), "trusted");
    }

    TempDataHome home;
    TempFolder files;
    FileUserDefaults defaults{home.root() / "defaults.json"};
    SettingsStore settings{defaults};
    RecordingHttpClient http;
    CloudClient cloud{http, defaults, std::nullopt, ""};
    LiveSession live{settings, cloud, DesktopSettings{.dataFolder = home.assistantFolder()}};
    std::vector<std::string> progress;
};

TEST_F(LiveSessionTest, OrganizesRealFilesAndPutsEveryByteBack) {
    const auto desk = files.root() / "Desk";
    const std::map<std::string, std::string> originals{
        {"notes.txt", "plain words\n"},
        {"photo.png", std::string("\x89PNG\r\n\x1a\n\0\xff\0", 11)},
        {"report.pdf", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"},
        {"README", ""},
    };
    auto finder = HostContext::make("com.apple.finder", "Finder");
    finder.finderDirectory = desk.string();
    for (const auto& [name, bytes] : originals) finder.finderPaths.push_back(files.file("Desk/" + name, bytes).string());
    const std::map<std::string, std::string> filed{
        {"TXT/notes.txt", originals.at("notes.txt")},
        {"PNG/photo.png", originals.at("photo.png")},
        {"PDF/report.pdf", originals.at("report.pdf")},
        {"Files/README", originals.at("README")},
    };
    constexpr std::string_view request = "Organize these files";
    // One more than trust needs, as each undo below takes one back.
    trust(finder, request, 7);
    const auto learned = home.assistantFolder();

    // Under the default mode the trusted plan is applied at once and studied as a local run.
    const auto applied = inspect(request, finder);
    const auto* done = std::get_if<Turn::Success>(&applied.value);
    ASSERT_NE(done, nullptr) << applied.headline();
    ASSERT_TRUE(done->undo);
    EXPECT_EQ(done->undo->adapter, "finder");
    EXPECT_EQ(progress, std::vector<std::string>{"Known procedure"});
    EXPECT_EQ(tree(desk), filed);

    const auto traces = LearningEngine::traces(learned);
    ASSERT_EQ(traces.size(), 8u);
    EXPECT_EQ(traces.back().bundleID, "com.apple.finder");
    EXPECT_EQ(traces.back().operation, WorkMemory::operation(request));
    EXPECT_EQ(traces.back().actions, std::vector<std::string>{"compiled"});
    EXPECT_EQ(traces.back().verification, "unknown");  // a local run does not check its outcome
    const auto grades = learningFile(learned, "grades.json");
    ASSERT_EQ(grades.size(), 8u);
    EXPECT_EQ(grades.back(), "P0");
    const auto paces = learningFile(learned, "paces.json");
    ASSERT_EQ(paces.size(), 1u);  // the trusting runs took no timings
    EXPECT_EQ(paces.back().at("kind"), "compiled");

    const auto undone = live->undo(*done->undo, finder);
    EXPECT_EQ(undone.headline(), "Undone") << undone.headline();
    EXPECT_EQ(tree(desk), originals);
    // The type folders stay, empty, as an organize's undo leaves them.
    for (const auto* folder : {"TXT", "PNG", "PDF", "Files"}) EXPECT_TRUE(std::filesystem::is_empty(desk / folder)) << folder;
    // The undo takes back the application's newest checked task: the local run was never checked,
    // so that is the last trusting run, and the request's own trace stays as it was.
    const auto afterUndo = LearningEngine::traces(learned);
    EXPECT_TRUE(afterUndo[6].userUndo);
    EXPECT_EQ(afterUndo[6].verification, "undone");
    EXPECT_EQ(afterUndo.back(), traces.back());

    // Asked always, the same request is proposed; once confirmed it is applied, then undone.
    settings.setPermission(PermissionMode::askAlways);
    const auto proposed = inspect(request, finder);
    const auto* plan = std::get_if<ActionPlan>(&proposed.value);
    ASSERT_NE(plan, nullptr) << proposed.headline();
    EXPECT_EQ(plan->title, "4 files will be filed by type");
    EXPECT_EQ(tree(desk), originals);
    EXPECT_TRUE(live->confirms(*plan));
    const auto acted = live->act(*plan, finder);
    const auto* actedDone = std::get_if<Turn::Success>(&acted.value);
    ASSERT_NE(actedDone, nullptr) << acted.headline();
    ASSERT_TRUE(actedDone->undo);
    EXPECT_EQ(tree(desk), filed);
    EXPECT_EQ(live->undo(*actedDone->undo, finder).headline(), "Undone");
    EXPECT_EQ(tree(desk), originals);
    // A proposal is studied by nobody: the confirmed change left no trace of its own.
    EXPECT_EQ(LearningEngine::traces(learned).size(), 8u);
}

TEST_F(LiveSessionTest, ModelRoadRunsOnTheServiceAndIsStudied) {
    FakeModelApi geminiApi;
    CloudProcess service(KESTRUNE_CLOUD_BINARY,
                         {{"KESTRUNE_PORT", "0"}, {"KESTRUNE_GEMINI_URL", geminiApi.baseUrl()}, {"GEMINI_API_KEY", "test-gemini-key"}});
    ASSERT_TRUE(service.listening()) << service.stop();
    cloud.setBaseURL("http://127.0.0.1:" + std::to_string(service.port()));
    cloud.join("ada@example.com", "correct horse");
    http.exchanges.clear();

    // No application here has a scripting dictionary, so the change script is refused without
    // running and the model gives up.
    geminiApi.reply(FakeModelApi::Reply::gemini({FakeModelApi::Reply::geminiCall(
        "execute_script", {{"code", "tell application \"TextEdit\" to set font of paragraph 1 of document 1 to \"Helvetica\""},
                           {"summary", "Set the font to Helvetica"}})}));
    geminiApi.reply(FakeModelApi::Reply::gemini({FakeModelApi::Reply::geminiCall("done", {{"summary", "Stopped"}})}));
    const auto textEdit = HostContext::make("com.apple.TextEdit", "TextEdit");

    const auto turn = inspect("Set the font of the first paragraph to Helvetica", textEdit);

    // Nothing changed, so the failure carries no undo record.
    EXPECT_EQ(turn, Turn::failure("Couldn't do that."));
    const auto rounds = geminiApi.requests();
    ASSERT_EQ(rounds.size(), 2u);
    EXPECT_EQ(rounds[1].geminiResult("execute_script"),
              "status: error\nerror: This application has no script. Press or type the control.");

    // The run opened a task, sent one round and finished the task, which the service then forgets.
    ASSERT_EQ(http.exchanges.size(), 3u);
    EXPECT_EQ(http.exchanges[0].path, "/v1/tasks");
    const auto id = http.exchanges[1].path.substr(std::string_view("/v1/tasks/").size());
    EXPECT_EQ(http.exchanges[2].path, "/v1/tasks/" + id + "/finish");
    for (const auto& exchange : http.exchanges) EXPECT_EQ(exchange.status, 200) << exchange.path;
    EXPECT_EQ(failureOf([&] { cloud.resume(id, {}, std::nullopt); }), "That request ended. Ask again.");

    // The run was studied into the learning folder as a failed novel task.
    const auto learned = home.assistantFolder();
    const auto traces = LearningEngine::traces(learned);
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0].bundleID, "com.apple.TextEdit");
    EXPECT_EQ(traces[0].verification, "failed");
    EXPECT_EQ(traces[0].modelCalls, 2);
    EXPECT_EQ(learningFile(learned, "grades.json").size(), 1u);
    const auto paces = learningFile(learned, "paces.json");
    ASSERT_EQ(paces.size(), 1u);
    EXPECT_EQ(paces[0].at("kind"), "novel");
}

TEST_F(LiveSessionTest, ApplicationsMissingHereAnswerTheirOwnSentences) {
    const auto indesign = HostContext::make("com.adobe.InDesign", "Adobe InDesign");
    const auto keynote = HostContext::make("com.apple.iWork.Keynote", "Keynote");
    const std::string notRunning(InDesignAdapter::notRunning);
    EXPECT_EQ(live->preview(Intent{"indesign.missingLinks", {}, ""}, indesign), Turn::failure(notRunning));
    EXPECT_EQ(live->act(ActionPlan{"Captions", "", "", Risk::document, "indesign", "captions", "{}", std::nullopt}, indesign),
              Turn::failure(notRunning));
    EXPECT_EQ(live->undo(UndoRecord{"R", "Captions", "indesign", "captions", "{}"}, indesign), Turn::failure(notRunning));
    EXPECT_EQ(live->undo(UndoRecord{"K", "Footer", "keynote", "moveFooter", "{}"}, keynote),
              Turn::failure("That Keynote change has to be undone in Keynote."));
}

TEST_F(LiveSessionTest, MadeMovedAndDestroyedAHundredTimesLeavesNothingRunning) {
    const auto keynote = HostContext::make("com.apple.iWork.Keynote", "Keynote");
    const UndoRecord footer{"K", "Footer", "keynote", "moveFooter", "{}"};
    // The first one sets up what a process sets up once (the network library, the fonts).
    { LiveSession first(settings, cloud, DesktopSettings{.dataFolder = home.assistantFolder()}); }
    const auto threads = entries("/proc/self/task");
    const auto descriptors = entries("/proc/self/fd");

    for (int round = 0; round < 100; ++round) {
        LiveSession made(settings, cloud, DesktopSettings{.dataFolder = home.assistantFolder()});
        // The bridge listens when the extension's port is free here, and must stop with the rest.
        made.bridge().start();
        auto* const session = &made.session();
        LiveSession kept(std::move(made));
        ASSERT_EQ(&kept.session(), session);
        ASSERT_EQ(kept->undo(footer, keynote), Turn::failure("That Keynote change has to be undone in Keynote."));
    }

    EXPECT_EQ(entries("/proc/self/task"), threads);
    EXPECT_EQ(entries("/proc/self/fd"), descriptors);
    EXPECT_FALSE(std::filesystem::exists(home.assistantFolder())) << "making a session writes nothing";
}

}  // namespace
}  // namespace kestrune
