// Whole tasks through the service executable, with a loopback stand-in for the Gemini API.

#include "fakes/cloud_process.h"
#include "fakes/fake_model_api.h"
#include "fakes/raw_http.h"
#include "fakes/service_requests.h"
#include "fakes/temp_data_home.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

using kestrune::FakeModelApi;
using nlohmann::json;

namespace {

// The service receives this through its environment, and the first test looks for it in the
// request's x-goog-api-key header.
const std::string geminiKey = "test-gemini-key";
// The account object expected in replies for the first joined address. Whole replies are compared
// against it, so a field added to the account fails those comparisons.
const json ada = {{"email", "ada@example.com"}, {"engine", "Gemini 3.5 Flash"}};
// Compared word for word as the last part of the round that returns reads only, while the task
// still counts as fast. Once the context changes, the test expects dictionaryNudge instead.
const std::string readsOnlyNudge =
    "That was the path. One script sets the property. The task ends when the script succeeds. If the application cannot "
    "set it, call done and say so. Do not look anything else up, and do not delete or switch the theme to force it.";
const std::string dictionaryNudge =
    "The dictionary slice in the request is the path, when one is there. One script sets that property. The task ends "
    "when the script succeeds. If the application cannot set it, call done and say so. Look up a word only when no slice "
    "names the property.";

// Wraps the parts in one candidate, the shape the service parses. nlohmann::json reads a brace
// list as an object when every element is a pair starting with a string, and as an array
// otherwise, so the depth of braces at the call sites matters: {{{"text", "x"}}} is an array
// holding one text object.
FakeModelApi::Reply gemini(json parts) {
    return FakeModelApi::Reply::json(200, {{"candidates", json::array({{{"content", {{"role", "model"}, {"parts", std::move(parts)}}}}})}});
}
// Without arguments the call still carries an empty args object, which the service is expected to
// hand on as an empty "arguments" object.
json call(const std::string& name, json args = json::object()) {
    return {{"functionCall", {{"name", name}, {"args", std::move(args)}}}};
}
// Builds the part the service should send back to the model for one tool result, for exact
// comparison with the recorded request.
json response(const std::string& name, const std::string& result) {
    return {{"functionResponse", {{"name", name}, {"response", {{"result", result}}}}}};
}
// Reads the first tools entry only. On a const json, operator[] needs the key to exist, so pass
// only request bodies that carry tools.
std::vector<std::string> toolNames(const json& body) {
    std::vector<std::string> names;
    for (const auto& declaration : body["tools"][0]["function_declarations"]) names.push_back(declaration["name"]);
    return names;
}
bool offers(const json& body, const std::string& tool) {
    const auto names = toolNames(body);
    return std::find(names.begin(), names.end(), tool) != names.end();
}

// The service started against the fake Gemini API, over a data folder the test can read.
class TaskRoundsHttpTest : public testing::Test {
protected:
    // emplace keeps a key that is already there, so what a test passes in wins over these
    // defaults: {"GEMINI_API_KEY", ""} stays empty. The port is given as 0, so requests must go to
    // service->port() and not to a fixed number. The ASSERT_TRUE at the end leaves this helper
    // only; the calling test goes on to its next line.
    void startService(std::map<std::string, std::string> environment = {}) {
        environment.emplace("KESTRUNE_PORT", "0");
        environment.emplace("KESTRUNE_GEMINI_URL", model.baseUrl());
        environment.emplace("GEMINI_API_KEY", geminiKey);
        environment.emplace("XDG_DATA_HOME", data.root().string());
        service = std::make_unique<CloudProcess>(KESTRUNE_CLOUD_BINARY, environment);
        ASSERT_TRUE(service->listening()) << service->stop();
    }
    // Creates the account and returns its session token. An ASSERT cannot be used in a function
    // that returns a value, so a failed join is recorded and the test continues with an empty
    // token.
    std::string join(const std::string& email) {
        const auto joined = callService(service->port(), "POST", "/v1/join", {{"email", email}, {"password", "correct horse"}});
        EXPECT_EQ(joined.raw.status, 200) << joined.raw.body;
        return joined.json.value("token", "");
    }
    // For requests with a session. Calls that must go out without one use callService directly and
    // leave the token off.
    ServiceReply post(const std::string& path, const json& body, const std::string& token) {
        return callService(service->port(), "POST", path, body, token);
    }
    // Reads the file the service writes under XDG_DATA_HOME, one JSON object per line. A file that
    // does not exist gives an empty list, and a line that is not JSON throws. Tests call this
    // while the service is still running, so they depend on a line being on disk by the time the
    // reply has arrived.
    std::vector<json> ledger() const {
        std::vector<json> lines;
        std::ifstream file(data.root() / "KestruneCloud" / "model-ledger.jsonl");
        for (std::string line; std::getline(file, line);) lines.push_back(json::parse(line));
        return lines;
    }

    // Members are destroyed in reverse order, so the service goes first, while the fake API and
    // the data folder it uses still exist. Keep service declared last.
    FakeModelApi model;
    TempDataHome data;
    std::unique_ptr<CloudProcess> service;
};

}  // namespace

// Follows one task through start, two resumes, finish and a late resume. The model sees four
// requests for the first three posts, because the second resume needs two.
TEST_F(TaskRoundsHttpTest, RunsAWholeTask) {
    startService();
    const auto token = join("ada@example.com");
    const json textEdit = {{"bundleID", "com.apple.TextEdit"}, {"appName", "TextEdit"}, {"windowTitle", "Letter"}};

    // Start: a fast request (a learned procedure) offers no inspection tools.
    model.reply(gemini({{{"text", "Looking first."}, {"thought", true}}, call("inspect_app")}));
    // The fake's reply is queued before the post because the service calls the model while it
    // handles the request. The prompt has a leading space and a trailing newline to show that it
    // is trimmed, and the empty page and model fields must be accepted.
    const auto started = post("/v1/tasks",
                              {{"prompt", " Make the title bold\n"}, {"note", "Learned procedure: bold the title"}, {"page", ""},
                               {"context", textEdit}, {"model", ""}, {"vendor", "Gemini"}, {"strong", false}, {"localOnly", false}},
                              token);
    ASSERT_EQ(started.raw.status, 200) << started.raw.body;
    const auto id = started.json["id"].get<std::string>();
    // The whole reply is compared, so the model's thought, "Looking first.", would fail the test
    // if it came through as text.
    EXPECT_EQ(started.json, json({{"id", id}, {"calls", {{{"name", "inspect_app"}, {"arguments", json::object()}}}}, {"account", ada}}));
    ASSERT_EQ(model.requestCount(), 1u);
    const auto first = model.requests()[0];
    EXPECT_EQ(first.path, "/v1beta/models/gemini-3.5-flash:generateContent");
    EXPECT_EQ(first.header("x-goog-api-key"), geminiKey);
    ASSERT_EQ(first.json["contents"].size(), 1u);
    const auto opening = first.json["contents"][0]["parts"][0]["text"].get<std::string>();
    // rfind with position 0 can only match at the start, so this says that the opening text begins
    // with the trimmed prompt.
    EXPECT_EQ(opening.rfind("Make the title bold", 0), 0u);
    EXPECT_NE(opening.find("Learned procedure: bold the title"), std::string::npos);
    // The fake asked for inspect_app although it was not offered, and the reply above still passes
    // that call on. The check for execute_script shows that the tool list is not simply empty.
    EXPECT_FALSE(offers(first.json, "inspect_app"));
    EXPECT_TRUE(offers(first.json, "execute_script"));

    // Resume with reads only: the cut result, the image, a dropped image, and the reads-only nudge.
    model.reply(gemini({call("execute_script", {{"summary", "Bold"}, {"code", "tell app"}, {"size", 12}})}));
    const std::string image = "/9j/4AAQSkZJRg==";
    // The first result is one character over the limit: 6001 characters go in, and 6000 plus an
    // ellipsis are expected at the model. The second image has 1,500,000 characters and is left
    // out, while the text result it came with is kept.
    const auto resumed = post("/v1/tasks/" + id,
                              {{"results",
                                {{{"name", "inspect_app"}, {"result", std::string(6001, 'x')}, {"image", image}},
                                 {{"name", "read_file"}, {"result", "status: ok"}, {"image", std::string(1'500'000, 'A')}}}}},
                              token);
    ASSERT_EQ(resumed.raw.status, 200) << resumed.raw.body;
    // The model gave size as the number 12, and the client gets the string "12": argument values
    // reach it as text.
    EXPECT_EQ(resumed.json["calls"],
              json::array({{{"name", "execute_script"}, {"arguments", {{"summary", "Bold"}, {"code", "tell app"}, {"size", "12"}}}}}));
    ASSERT_EQ(model.requestCount(), 2u);
    // Each round sends the conversation so far. The three entries are the opening request, the
    // model's first turn and the new user turn with the results.
    const auto second = model.requests()[1].json["contents"];
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(second[1]["role"], "model");
    EXPECT_EQ(second[1]["parts"][0]["thought"], true);  // the model's turn is kept whole, thoughts included
    // The order of parts is fixed: each result, then the image that belongs to it, and the nudge
    // after all results.
    EXPECT_EQ(second[2], json({{"role", "user"},
                               {"parts",
                                {response("inspect_app", std::string(6000, 'x') + "…"),
                                 {{"inlineData", {{"mimeType", "image/jpeg"}, {"data", image}}}},
                                 response("read_file", "status: ok"),
                                 {{"text", readsOnlyNudge}}}}}));

    // Another application in front: the system text follows it, and the task is no longer fast.
    model.reply(gemini({{{"text", "The title is bold."}}}));
    // Two replies are queued because this one post leads to two model requests. The first answer
    // in words makes the service ask again, and the second is the text the client receives.
    model.reply(gemini({{{"text", "Bolded the title in Finder."}}}));
    const auto swapped = post("/v1/tasks/" + id,
                              {{"results", {{{"name", "execute_script"}, {"result", "status: ok"}}}},
                               {"context", {{"bundleID", "com.apple.finder"}, {"appName", "Finder"}}}},
                              token);
    ASSERT_EQ(swapped.raw.status, 200) << swapped.raw.body;
    EXPECT_EQ(swapped.json, json({{"id", id}, {"calls", json::array()}, {"text", "Bolded the title in Finder."}, {"account", ada}}));
    ASSERT_EQ(model.requestCount(), 4u);
    const auto third = model.requests()[2].json;
    EXPECT_TRUE(offers(third, "inspect_app"));
    EXPECT_NE(third["system_instruction"]["parts"][0]["text"].get<std::string>().find("Finder"), std::string::npos);
    // The answer in words was sent back once with the nudge.
    const auto fourth = model.requests()[3].json["contents"];
    // The nudge forms a user turn of its own at the end of the conversation.
    EXPECT_EQ(fourth.back(), json({{"role", "user"}, {"parts", {{{"text", dictionaryNudge}}}}}));

    // Finish, then the task is gone.
    const auto finished = post("/v1/tasks/" + id + "/finish", nullptr, token);
    EXPECT_EQ(finished.raw.status, 200);
    EXPECT_EQ(finished.json, json({{"account", ada}}));
    const auto gone = post("/v1/tasks/" + id, {{"results", json::array()}}, token);
    EXPECT_EQ(gone.raw.status, 404);
    EXPECT_EQ(gone.json, json({{"error", "That request ended. Ask again."}}));
    // Neither the finish nor the refused resume reached the model.
    EXPECT_EQ(model.requestCount(), 4u);

    // One ledger line for each call handed to the provider.
    const auto lines = ledger();
    ASSERT_EQ(lines.size(), 4u);
    for (const auto& line : lines) {
        EXPECT_EQ(line["provider"], "gemini");
        EXPECT_EQ(line["model"], "gemini-3.5-flash");
        EXPECT_EQ(line["purpose"], "turn");
        EXPECT_EQ(line["outcome"], "sent");
        EXPECT_GT(line["bytes"].get<std::int64_t>(), 0);
    }
}

// The image is left out of the model request when the task was started with localOnly, although
// the client sent it with the result. The resume does not repeat the flag, so the service has to
// remember it for the task.
TEST_F(TaskRoundsHttpTest, KeepsImagesOfALocalOnlyTaskOnTheMac) {
    startService();
    const auto token = join("ada@example.com");
    model.reply(gemini({call("inspect_app")}));
    const auto started = post("/v1/tasks", {{"prompt", "Crop it"}, {"localOnly", true}}, token);
    ASSERT_EQ(started.raw.status, 200) << started.raw.body;
    model.reply(gemini({call("done", {{"summary", "Cropped"}})}));
    // Here the context is a plain string, where the first test sends an object, and the resume
    // must still answer 200.
    const auto resumed =
        post("/v1/tasks/" + started.json["id"].get<std::string>(),
             {{"results", {{{"name", "execute_script"}, {"result", "status: ok"}, {"image", "/9j/4AAQ"}}}}, {"context", "Preview"}}, token);
    ASSERT_EQ(resumed.raw.status, 200);
    const auto sent = model.requests()[1].json["contents"].back();
    // The turn holds the script's result alone, with neither the image nor a nudge.
    EXPECT_EQ(sent, json({{"role", "user"}, {"parts", {response("execute_script", "status: ok")}}}));
    // A task without a context runs for "this application".
    EXPECT_NE(model.requests()[0].json["system_instruction"]["parts"][0]["text"].get<std::string>().find("this application"),
              std::string::npos);
}

// Refused requests come first and must leave the task intact, because the later steps resume the
// same id.
TEST_F(TaskRoundsHttpTest, AnswersRefusalsAndFailures) {
    startService();
    const auto token = join("ada@example.com");
    const auto other = join("bo@example.com");
    model.reply(gemini({call("inspect_app")}));
    const auto started = post("/v1/tasks", {{"prompt", "Bold"}}, token);
    ASSERT_EQ(started.raw.status, 200) << started.raw.body;
    const auto id = started.json["id"].get<std::string>();

    // An empty token means that the request is sent without a session. The sentence is the reply's
    // entire error body.
    struct Case {
        std::string what, path;
        json body;
        std::string token;
        int status;
        std::string sentence;
    };
    // Another account's task gets the same status and sentence as an unknown id, so the reply does
    // not tell the two apart. A missing session is answered with 401 even when the id is real.
    const Case cases[] = {
        {"no session", "/v1/tasks", {{"prompt", "Bold"}}, "", 401, "Sign in to Kestrune."},
        {"a blank request", "/v1/tasks", {{"prompt", " \n "}, {"vendor", "grok"}}, token, 400, "Type what you want changed."},
        {"a vendor without an engine", "/v1/tasks", {{"prompt", "Bold"}, {"vendor", "mistral"}}, token, 400,
         "That model isn't connected."},
        {"another account's task", "/v1/tasks/" + id, {{"results", json::array()}}, other, 404, "That request ended. Ask again."},
        {"an unknown id", "/v1/tasks/ABC", {{"results", json::array()}}, token, 404, "That request ended. Ask again."},
        {"the empty id", "/v1/tasks/", {{"results", json::array()}}, token, 404, "That request ended. Ask again."},
        {"an id with finish inside", "/v1/tasks/" + id + "/finish/x", {{"results", json::array()}}, token, 404,
         "That request ended. Ask again."},
        {"resume without a session", "/v1/tasks/" + id, {{"results", json::array()}}, "", 401, "Sign in to Kestrune."},
        {"finish without a session", "/v1/tasks/" + id + "/finish", nullptr, "", 401, "Sign in to Kestrune."},
        {"finish with a trailing slash", "/v1/tasks/" + id + "/finish/", nullptr, token, 404, "That request ended. Ask again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto reply = c.token.empty() ? callService(service->port(), "POST", c.path, c.body) : post(c.path, c.body, c.token);
        EXPECT_EQ(reply.raw.status, c.status);
        EXPECT_EQ(reply.json, json({{"error", c.sentence}}));
    }
    // Another account's finish is no error and leaves the task running.
    EXPECT_EQ(post("/v1/tasks/" + id + "/finish", nullptr, other).json["account"]["email"], "bo@example.com");
    // The single request is the one that started the task: no case in the table, nor the other
    // account's finish, called the model.
    EXPECT_EQ(model.requestCount(), 1u);

    // A refusal of the model's API comes back as the reply's failure, and the task goes on.
    model.reply(FakeModelApi::Reply::json(401, {{"error", {{"message", "API key not valid."}}}}));
    const auto rejected = post("/v1/tasks/" + id, {{"results", json::array()}}, token);
    EXPECT_EQ(rejected.raw.status, 200);
    EXPECT_EQ(rejected.json, json({{"id", id}, {"calls", json::array()}, {"failure", "The Gemini API key was rejected."}, {"account", ada}}));
    model.reply(gemini({call("done")}));
    // The same id still works after the failed round, with no new start.
    EXPECT_EQ(post("/v1/tasks/" + id, {{"results", json::array()}}, token).json["calls"][0]["name"], "done");

    const auto lines = ledger();
    // One line each for the start, the rejected round and the round after it. The refused requests
    // add none.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1]["outcome"], "failed");
    EXPECT_EQ(lines[2]["outcome"], "sent");
}

// Tells two failures apart: a missing key is a 200 whose task reply carries a failure sentence,
// while an API that cannot be reached is a 500 with an error body.
TEST_F(TaskRoundsHttpTest, SaysWhenTheKeyIsMissingOrTheApiCannotBeReached) {
    startService({{"GEMINI_API_KEY", ""}});
    const auto token = join("ada@example.com");
    const auto missing = post("/v1/tasks", {{"prompt", "Bold"}}, token);
    EXPECT_EQ(missing.raw.status, 200);
    EXPECT_EQ(missing.json["failure"], "The Gemini API key is missing.");
    EXPECT_EQ(model.requestCount(), 0u);
    // Ends the first service before the second one starts over the same data folder. Assigning the
    // new process in startService would build it while the old one was still alive.
    service.reset();

    // Nothing listens where the API should be: the transport's failure is the service's 500.
    const auto closedPort = freePort();
    startService({{"KESTRUNE_GEMINI_URL", "http://127.0.0.1:" + std::to_string(closedPort)}});
    // The account made through the first service is still in the data folder, so this signs in to
    // it and does not join again.
    const auto lost = post("/v1/tasks", {{"prompt", "Bold"}}, callService(service->port(), "POST", "/v1/session",
                                                                          {{"email", "ada@example.com"}, {"password", "correct horse"}})
                                                                  .json.value("token", ""));
    EXPECT_EQ(lost.raw.status, 500);
    EXPECT_EQ(lost.json, json({{"error", "Kestrune couldn't finish that."}}));
}

// Counts connections and requests separately to show when the service reuses a connection and when
// it opens another.
TEST_F(TaskRoundsHttpTest, ReusesTheConnectionToTheModelApiAcrossRounds) {
    model.keepAlive(true);
    startService();
    const auto token = join("ada@example.com");
    // The standing reply serves the rounds that have no queued reply of their own. The dropped
    // reply queued further down is used once, and the repeated request gets this one again.
    model.replyAlways(gemini({call("inspect_app")}));
    const auto started = post("/v1/tasks", {{"prompt", "Make the title bold"}}, token);
    ASSERT_EQ(started.raw.status, 200) << started.raw.body;
    const auto id = started.json["id"].get<std::string>();
    // Every round must look the same to the client, with status 200 and one call, whatever
    // happened to the connection behind it.
    const auto resume = [&] {
        const auto resumed = post("/v1/tasks/" + id, {{"results", {{{"name", "inspect_app"}, {"result", "status: ok"}}}}}, token);
        EXPECT_EQ(resumed.raw.status, 200) << resumed.raw.body;
        EXPECT_EQ(resumed.json["calls"].size(), 1u) << resumed.raw.body;
    };
    for (int round = 0; round < 3; ++round) resume();
    // One start and three resumes make four requests, all over the first connection.
    EXPECT_EQ(model.requestCount(), 4u);
    EXPECT_EQ(model.connectionCount(), 1u);

    // The API closed the idle connection: the next round goes out on a new one, unnoticed.
    model.dropIdleConnections();
    resume();
    EXPECT_EQ(model.connectionCount(), 2u);
    // It dropped the connection as the round's request arrived: the request goes again on a new one.
    FakeModelApi::Reply dropped;
    dropped.dropped = true;
    model.reply(dropped);
    resume();
    EXPECT_EQ(model.connectionCount(), 3u);
    // Four requests so far, one after the idle close, and two for the dropped round make seven.
    EXPECT_EQ(model.requestCount(), 7u);
    const auto requests = model.requests();
    // Indexes 5 and 6 are the dropped request and its repeat, which must have identical bodies.
    EXPECT_EQ(requests[5].body, requests[6].body);

    // Every round was handed to the provider once: one ledger line each, all sent.
    const auto lines = ledger();
    // Six rounds, one start and five resumes, against seven requests at the API: the repeat gets
    // no line of its own.
    ASSERT_EQ(lines.size(), 6u);
    for (const auto& line : lines) EXPECT_EQ(line["outcome"], "sent");
}
