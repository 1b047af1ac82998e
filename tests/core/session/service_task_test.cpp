// Whole requests from the session through the service executable, with a loopback stand-in for
// the Gemini API behind it and the application fakes in front of it.

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/client/cloud_client.h"
#include "core/model/settings_store.h"
#include "core/planning/tool_loop/tool_bench.h"
#include "core/session/kestrune_session.h"
#include "core/session/live_session_cloud.h"
#include "fakes/cloud_process.h"
#include "fakes/failure_sentence.h"
#include "fakes/fake_model_api.h"
#include "fakes/fake_skill_adapters.h"
#include "fakes/fake_user_defaults.h"
#include "fakes/recording_http_client.h"

namespace kestrune {
namespace {

using nlohmann::json;

FakeModelApi::Reply gemini(json parts) { return FakeModelApi::Reply::gemini(std::move(parts)); }
json call(const std::string& name, json args = json::object()) { return FakeModelApi::Reply::geminiCall(name, std::move(args)); }

// The service started against the fake Gemini API; a client signed in to a fresh account on it;
// and a session whose model road runs the tool loop over that client, with Writer (an application
// with a scripting dictionary) in front and learning, adapters and release records as fakes.
class ServiceTaskTest : public testing::Test, protected LoopBench {
protected:
    ServiceTaskTest() {
        writerHost = runWriter();
        writerHost.windowTitle = "Letter";
        observe = [this] { return writerHost; };
    }

    void SetUp() override {
        const std::map<std::string, std::string> environment{
            {"KESTRUNE_PORT", "0"}, {"KESTRUNE_GEMINI_URL", geminiApi.baseUrl()}, {"GEMINI_API_KEY", "test-gemini-key"}};
        service = std::make_unique<CloudProcess>(KESTRUNE_CLOUD_BINARY, environment);
        ASSERT_TRUE(service->listening()) << service->stop();
        client.setBaseURL("http://127.0.0.1:" + std::to_string(service->port()));
        client.join("ada@example.com", "correct horse");
        http.exchanges.clear();
    }

    KestruneSession session() {
        return KestruneSession({settings, cloud, adapters.registry(), learning, fake.hosts, sources, migrations}, DesktopSettings{.dataFolder = files.root() / "data"});
    }
    Turn inspect(std::string_view prompt) {
        return session().inspect(prompt, writerHost, observe, [](std::string_view) { return true; }, handoff, progress);
    }
    // The id of the task the loop opened, from the path of its first round.
    std::string taskID() const {
        EXPECT_GE(http.exchanges.size(), 2u);
        return http.exchanges.size() < 2 ? "" : http.exchanges[1].path.substr(std::string_view("/v1/tasks/").size());
    }
    // The paths the client posted to, with the task's id as "<id>".
    std::vector<std::string> servicePaths(std::string_view taskID) const {
        std::vector<std::string> paths;
        for (const auto& exchange : http.exchanges) {
            auto path = exchange.path;
            if (path.find(taskID) != std::string::npos) path.replace(path.find(taskID), taskID.size(), "<id>");
            paths.push_back(path);
        }
        return paths;
    }
    std::size_t scriptsContaining(std::string_view text) const {
        const auto calls = fake.scripts.calls();
        return std::count_if(calls.begin(), calls.end(), [text](const auto& call) { return call.script.find(text) != std::string::npos; });
    }

    FakeModelApi geminiApi;
    std::unique_ptr<CloudProcess> service;
    RecordingHttpClient http;
    FakeUserDefaults defaults;
    CloudClient client{http, defaults, std::nullopt, ""};
    SettingsStore settings{defaults};
    FakeSkillAdapters adapters;
    LiveSessionCloud cloud{client, ChatGPTTransport{.send = [](const HttpRequest&) { return HttpResponse{}; }, .origin = "https://signin.example"},
                           ChatGPTStore{[] { return std::optional<ChatGPTSession>(); }, [](const ChatGPTSession&) {}}, loopServices};
    ModelPlanner::Handoff handoff = [](std::string_view) { return true; };
    HostContext writerHost;
    Product::MigrationAttempts migrations;
};

TEST_F(ServiceTaskTest, AChangeIsMadeCheckedFinishedAndUndone) {
    constexpr std::string_view change = "set font of paragraph 1 of document 1 to \"Helvetica\"";
    fake.scripts.whenContains("get font of paragraph 1", ScriptReply::success("Helvetica"));
    geminiApi.reply(gemini({call("execute_script", {{"code", change}, {"summary", "Set the font to Helvetica"}})}));
    geminiApi.reply(gemini({call("inspect", {{"code", "get font of paragraph 1 of document 1"}}), {{"text", "Checking."}}}));
    geminiApi.reply(gemini({call("done", {{"summary", "The first paragraph is now in Helvetica."}})}));

    const auto turn = inspect("Set the font of the first paragraph to Helvetica");

    const auto* success = std::get_if<Turn::Success>(&turn.value);
    ASSERT_NE(success, nullptr) << turn.headline();
    EXPECT_EQ(success->title, "The first paragraph is now in Helvetica.");
    ASSERT_TRUE(success->undo);
    EXPECT_EQ(success->undo->adapter, "runtime");
    EXPECT_EQ(scriptsContaining(change), 1u);

    // The Gemini API saw the request, then each tool's result in the round after the call.
    const auto rounds = geminiApi.requests();
    ASSERT_EQ(rounds.size(), 3u);
    for (const auto& round : rounds) EXPECT_EQ(round.path, "/v1beta/models/gemini-3.5-flash:generateContent");
    EXPECT_NE(rounds[0].json.at("contents")[0].at("parts")[0].at("text").get<std::string>().find("Helvetica"), std::string::npos);
    const auto scripted = rounds[1].geminiResult("execute_script");
    EXPECT_TRUE(scripted.starts_with("status: ok")) << scripted;
    EXPECT_NE(scripted.find("The script returned no value. Read the property you set."), std::string::npos) << scripted;
    const auto read = rounds[2].geminiResult("inspect");
    EXPECT_TRUE(read.starts_with("status: ok")) << read;
    EXPECT_NE(read.find("Helvetica"), std::string::npos) << read;

    // The loop opened one task, sent two rounds without a context (Writer stayed in front) and
    // finished it; the service no longer knows it.
    const auto id = taskID();
    ASSERT_EQ(servicePaths(id), (std::vector<std::string>{"/v1/tasks", "/v1/tasks/<id>", "/v1/tasks/<id>", "/v1/tasks/<id>/finish"}));
    for (const auto& exchange : http.exchanges) EXPECT_EQ(exchange.status, 200) << exchange.path;
    EXPECT_FALSE(http.exchanges[1].body.contains("context"));
    EXPECT_FALSE(http.exchanges[2].body.contains("context"));
    EXPECT_EQ(failureOf([&] { client.resume(id, {}, std::nullopt); }), "That request ended. Ask again.");
    EXPECT_EQ(geminiApi.requestCount(), 3u);

    // The run was settled as checked, and the session undoes it through the application's undo.
    ASSERT_EQ(learning.studies().size(), 1u);
    EXPECT_EQ(learning.studies()[0].verification, "passed");
    EXPECT_EQ(scriptsContaining("\nundo\nend tell"), 0u);
    EXPECT_EQ(session().undo(*success->undo, writerHost), Turn::success("Restored.", ""));
    EXPECT_EQ(scriptsContaining("\nundo\nend tell"), 1u);
}

TEST_F(ServiceTaskTest, AnAnswerInWordsAfterALookEndsTheRunAndLeavesTheTaskToTheService) {
    geminiApi.reply(gemini({call("inspect_app")}));
    // The service sends a first answer in words back once before it passes one on.
    geminiApi.reply(gemini({{{"text", "The letter is open."}}}));
    geminiApi.reply(gemini({{{"text", "The letter is open in Writer.\nIt has one window."}}}));

    const auto turn = inspect("Which document is open?");

    EXPECT_EQ(turn, Turn::answer("The letter is open in Writer.", ""));
    const auto rounds = geminiApi.requests();
    ASSERT_EQ(rounds.size(), 3u);
    const auto looked = rounds[1].geminiResult("inspect_app");
    EXPECT_NE(looked.find("Application: Writer"), std::string::npos) << looked;
    EXPECT_NE(looked.find("Window: Letter"), std::string::npos) << looked;

    // Nothing changed and nothing was finished: the task stays with the service, which answers
    // another round on it.
    const auto id = taskID();
    EXPECT_EQ(servicePaths(id), (std::vector<std::string>{"/v1/tasks", "/v1/tasks/<id>"}));
    EXPECT_TRUE(learning.studies().empty());
    geminiApi.reply(gemini({{{"text", "Still the letter."}}}));
    EXPECT_EQ(client.resume(id, {}, std::nullopt).text, "Still the letter.");
}

}  // namespace
}  // namespace kestrune
