#include "service/providers/model_gateway.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "fakes/fake_clock.h"
#include "fakes/text_round.h"
#include "fakes/fake_model_api.h"
#include "fakes/provider_fixture.h"
#include "fakes/service_failure.h"
#include "fakes/service_minds.h"
#include "fakes/temp_data_home.h"
#include "platform/files.h"
#include "service/service_error.h"

namespace kestrune {
namespace {

using nlohmann::json;

// A provider that keeps what reached it and answers as told.
class RecordingMind final : public Mind {
public:
    struct Call {
        std::string system, contents, tools;
        bool fast = false;
    };

    MindOutput complete(const Round& round) override {
        calls.push_back({round.system, contentsText(round), JsonText::dump(round.tools), round.fast});
        if (failure) throw *failure;
        return answer;
    }

    std::vector<Call> calls;
    std::optional<ServiceError> failure;
    MindOutput answer{{MindPart::ofText("ok")}};
};

class ModelGatewayTest : public testing::Test {
protected:
    std::filesystem::path ledger() const { return folder_ / "model-ledger.jsonl"; }

    std::vector<json> ledgerLines() const {
        std::vector<json> lines;
        std::ifstream file(ledger());
        for (std::string line; std::getline(file, line);) lines.push_back(json::parse(line));
        return lines;
    }

    TempDataHome home_;
    const std::filesystem::path folder_ = home_.root() / "Support" / "KestruneCloud";  // missing until the first line
    FakeClock clock_;
    RecordingMind stand_;
    ModelGateway gateway_{stand_, folder_, clock_};
};

TEST_F(ModelGatewayTest, MasksEveryTextButAnImagesBytes) {
    const json contents = json::array({
        {{"role", "user"},
         {"parts", json::array({
                       {{"text", "my password: hunter2"}},
                       {{"inlineData", {{"mimeType", "image/jpeg"}, {"data", "AKIAABCDEFGHIJKLMNOP"}}}},
                       {{"functionResponse", {{"name", "read_file"}, {"response", {{"result", "token=abc\nstatus: ok"}}}}}},
                   })}},
        {{"role", "model"},
         {"parts", json::array({
                       {{"functionCall",
                         {{"name", "type_text"},
                          {"args", {{"data", "AKIAABCDEFGHIJKLMNOP"}, {"count", 3}, {"ratio", 0.5}, {"on", true}, {"none", nullptr},
                                    {"token=abc", "key kept"}}}}}},
                       {{"inlineData", {{"data", {{"text", "secret=1"}}}}}},
                   })}},
    });
    const json tools = json::array({{{"name", "done"}, {"description", "Use api_key=xyz"}, {"parameters", {{"type", "OBJECT"}}}}});
    EXPECT_EQ(partsText(gateway_.complete(textRound("Bearer abcdefghijklmnopqrstu", contents.dump(), tools.dump(), true, nullptr))), R"([{"text":"ok"}])");

    ASSERT_EQ(stand_.calls.size(), 1u);
    const auto& call = stand_.calls[0];
    EXPECT_EQ(call.system, "[SECRET]");
    EXPECT_TRUE(call.fast);
    json expected = contents;
    expected[0]["parts"][0]["text"] = "my [SECRET]";
    expected[0]["parts"][2]["functionResponse"]["response"]["result"] = "[SECRET]\nstatus: ok";
    expected[1]["parts"][0]["functionCall"]["args"]["data"] = "[SECRET]";  // "data" outside an image is text like any other
    expected[1]["parts"][1]["inlineData"]["data"]["text"] = "[SECRET]";
    EXPECT_EQ(json::parse(call.contents), expected);
    json expectedTools = tools;
    expectedTools[0]["description"] = "Use [SECRET]";
    EXPECT_EQ(json::parse(call.tools), expectedTools);
}

TEST_F(ModelGatewayTest, HoldsTheCorpusBackWithoutCallingOrRecording) {
    const auto result = [](const std::string& text) {
        return json::array({{{"role", "user"}, {"parts", json::array({{{"functionResponse", {{"name", "f"}, {"response", {{"result", text}}}}}}})}}}).dump();
    };
    struct Case {
        std::string name, system, contents, tools;
    };
    const Case refused[] = {
        {"marker after blanks in the system text", "intro\n  KESTRUNE_CORPUS: x", "[]", "[]"},
        {"marker after a tab and a no-break space", "\t\u00a0WORK_GRAPH", "[]", "[]"},
        {"marker in a tool result", "s", result("fine\nSTRATEGY_LIBRARY v2"), "[]"},
        {"marker in a declaration", "s", "[]", R"([{"description":"WORK_GRAPH"}])"},
        {"held key nested deep", "s", R"([{"parts":[{"functionCall":{"args":{"x":[{"workGraph":1}]}}}]}])", "[]"},
        {"held key in a declaration", "s", "[]", R"([{"parameters":{"trajectories":{}}}])"},
        {"held key under a data key that is no image", "s", R"([{"data":{"kestruneKnowledge":"x"}}])", "[]"},
        {"held key beside an image", "s", R"([{"inlineData":{"data":"QUJD","strategyLibrary":1}}])", "[]"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(serviceFailure([&] { gateway_.complete(textRound(c.system, c.contents, c.tools, false, nullptr)); }),
                  ServiceError("That stays in Kestrune.", 400));
    }
    const Case passed[] = {
        {"marker after other words", "see WORK_GRAPH", "[]", "[]"},
        {"marker in lower case", "kestrune_corpus", "[]", "[]"},
        {"marker after a carriage return", "\rKESTRUNE_CORPUS", "[]", "[]"},
        {"held word as a value", "s", R"([{"text":"workGraph"}])", "[]"},
    };
    EXPECT_TRUE(stand_.calls.empty());
    EXPECT_FALSE(std::filesystem::exists(ledger()));
    for (const auto& c : passed) {
        SCOPED_TRACE(c.name);
        EXPECT_NO_THROW(gateway_.complete(textRound(c.system, c.contents, c.tools, false, nullptr)));
    }
    EXPECT_EQ(stand_.calls.size(), std::size(passed));
}

TEST_F(ModelGatewayTest, MasksARepeatedSystemTextAndDeclarationsAlikeEveryTime) {
    // The masked forms of recent system texts and declarations are reused; a refused one never is.
    const std::string tools = R"([{"name":"done","description":"token=abc"}])";
    for (int round = 0; round < 3; ++round) {
        gateway_.complete(textRound("password: hunter2", "[]", tools, false, nullptr));
        EXPECT_EQ(serviceFailure([&] { gateway_.complete(textRound("KESTRUNE_CORPUS", "[]", tools, false, nullptr)); }),
                  ServiceError("That stays in Kestrune.", 400));
        EXPECT_EQ(serviceFailure([&] { gateway_.complete(textRound("s", "[]", R"([{"workGraph":1}])", false, nullptr)); }),
                  ServiceError("That stays in Kestrune.", 400));
    }
    ASSERT_EQ(stand_.calls.size(), 3u);
    for (const auto& call : stand_.calls) {
        EXPECT_EQ(call.system, "[SECRET]");
        EXPECT_EQ(call.tools, R"([{"description":"[SECRET]","name":"done"}])");
    }
}

TEST_F(ModelGatewayTest, MasksAKeptRoundTurnByTurnToTheBytesOfMaskingItWhole) {
    // A task keeps its masked round and adds turns to it: each round masks only the new turns, and
    // what reaches the provider, and the size in the ledger, are those of masking every turn anew.
    const auto text = [](std::string_view role, std::string_view words) {
        return json{{"role", role}, {"parts", json::array({{{"text", words}}})}};
    };
    const auto result = [](std::string_view words) {
        return json{{"role", "user"}, {"parts", json::array({{{"functionResponse", {{"name", "read_file"}, {"response", {{"result", words}}}}}}})}};
    };
    const json call = {{"role", "model"},
                       {"parts", json::array({{{"functionCall", {{"name", "type_text"}, {"args", {{"text", "api_key=xyz"}, {"n", 2}}}}}}})}};
    const json thought = {{"role", "model"}, {"parts", json::array({{{"text", "token=abc"}, {"thought", true}, {"thoughtSignature", "c2ln"}}})}};
    const json image = {{"role", "user"},
                        {"parts", json::array({{{"inlineData", {{"mimeType", "image/png"}, {"data", "AKIAABCDEFGHIJKLMNOP"}}}}, {{"text", "secret=1"}}})}};
    const json lenient = {{"role", "user"}, {"parts", json::array({{{"text", "password: hunter2"}}, 7})}, {"extra", "Bearer abcdefghijklmnopqrstu"}};
    struct Case {
        std::string name;
        std::vector<json> turns;
        std::vector<std::size_t> added;  // turns added before each round after the first; the rest go to the first
    };
    const Case cases[] = {
        {"one turn at a time", {text("user", "my password: hunter2"), call, result("token=abc\nstatus: ok"), thought, result("ok")}, {1, 1, 1, 1}},
        {"two at a time", {text("user", "Bold"), call, result("secret=1"), call, image, thought, lenient}, {2, 2, 2}},
        {"nothing new in a round", {text("user", "Bold"), call, result("api_key=xyz")}, {0, 2, 0}},
        {"all in the first round", {lenient, image, call}, {}},
    };
    const std::string tools = R"([{"name":"done","description":"token=abc"}])";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gateway_.complete(textRound("password: hunter2", json(c.turns).dump(), tools));
        const auto whole = stand_.calls.back();
        const auto wholeBytes = ledgerLines().back().at("bytes");

        std::size_t first = c.turns.size();
        for (const auto added : c.added) first -= added;
        auto kept = textRound("password: hunter2", json(std::vector<json>(c.turns.begin(), c.turns.begin() + first)).dump(), tools);
        gateway_.complete(kept);
        for (std::size_t at = first; const auto added : c.added) {
            for (const auto& turn : std::vector<json>(c.turns.begin() + at, c.turns.begin() + at + added))
                kept.conversation.push_back(turn.get<MindTurn>());
            at += added;
            gateway_.complete(kept);
            EXPECT_EQ(kept.masked.turns, at);
        }
        EXPECT_EQ(stand_.calls.back().contents, whole.contents);
        EXPECT_EQ(stand_.calls.back().system, whole.system);
        EXPECT_EQ(stand_.calls.back().tools, whole.tools);
        EXPECT_EQ(ledgerLines().back().at("bytes"), wholeBytes);
    }

    // A refused turn is counted neither masked nor sent, and refused again with every round.
    auto kept = textRound("s", json::array({text("user", "token=abc")}).dump(), "[]");
    gateway_.complete(kept);
    const auto calls = stand_.calls.size();
    kept.conversation.push_back(result("status: ok\nWORK_GRAPH").get<MindTurn>());
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(serviceFailure([&] { gateway_.complete(kept); }), ServiceError("That stays in Kestrune.", 400));
        EXPECT_EQ(kept.masked.turns, 1u);
    }
    EXPECT_EQ(stand_.calls.size(), calls);
    EXPECT_EQ(JsonText::dump(json(kept.conversation[0])), text("user", "[SECRET]").dump());
}

TEST_F(ModelGatewayTest, WritesOneLedgerLinePerCallHandedToTheProvider) {
    EXPECT_EQ(gateway_.select("gemini-2.5-pro", "openai", "tok"), (MindChoice{"stand-in", "", "", std::nullopt}));
    gateway_.complete(textRound("abc", "[]", "[]", false, nullptr, gateway_.select("", "", "")));
    clock_.advance(std::chrono::seconds(61));
    stand_.failure = ServiceError("The OpenAI API key was rejected.", 400);
    EXPECT_EQ(serviceFailure([&] { gateway_.complete(textRound("abc", R"([{"role":"user"}])", "[]", false, nullptr, gateway_.select("", "", ""))); }),
              ServiceError("The OpenAI API key was rejected.", 400));

    const auto lines = ledgerLines();
    ASSERT_EQ(lines.size(), 2u);
    const std::set<std::string> keys = {"at", "provider", "model", "purpose", "classes", "bytes", "latencyMs", "outcome"};
    for (const auto& line : lines) {
        std::set<std::string> found;
        for (const auto& [key, value] : line.items()) found.insert(key);
        ASSERT_EQ(found, keys) << line;
        EXPECT_EQ(line.at("provider"), "stand-in");
        EXPECT_EQ(line.at("model"), "");
        EXPECT_EQ(line.at("purpose"), "turn");
        EXPECT_EQ(line.at("classes"), json::array({"customerContent"}));
        EXPECT_TRUE(line.at("latencyMs").is_number_integer());
        EXPECT_GE(line.at("latencyMs").get<int>(), 0);
    }
    EXPECT_EQ(lines[0].at("at"), "2023-11-14T22:13:20Z");
    EXPECT_EQ(lines[0].at("bytes"), 7);
    EXPECT_EQ(lines[0].at("outcome"), "sent");
    EXPECT_EQ(lines[1].at("at"), "2023-11-14T22:14:21Z");
    EXPECT_EQ(lines[1].at("bytes"), 3 + std::string(R"([{"role":"user"}])").size() + 2);
    EXPECT_EQ(lines[1].at("outcome"), "failed");
    const auto text = Files::read(ledger()).value();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    EXPECT_TRUE(text.ends_with("}\n"));
    // What was asked of which model, and when, is the owner's alone.
    namespace fs = std::filesystem;
    EXPECT_EQ(fs::status(ledger()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(folder_).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(ModelGatewayTest, ALedgerThatCannotBeWrittenLeavesTheCallAlone) {
    std::filesystem::create_directories(folder_.parent_path());
    { std::ofstream blocker(folder_); }  // a file where the folder should be
    RecordingMind stand;
    ModelGateway gateway(stand, folder_, clock_);
    EXPECT_EQ(partsText(gateway.complete(textRound("s", "[]", "[]", false, nullptr))), R"([{"text":"ok"}])");
    stand.failure = ServiceError("The model didn't answer.", 400);
    EXPECT_EQ(serviceFailure([&] { gateway.complete(textRound("s", "[]", "[]", false, nullptr)); }), ServiceError("The model didn't answer.", 400));
    EXPECT_TRUE(std::filesystem::is_regular_file(folder_));
}

// The service's own chain: gateway over the routed provider over the four providers, with the
// Gemini API played by the fake.
class GatewayOverRoutedTest : public ProviderFixture<ModelGatewayTest> {
protected:
    GatewayOverRoutedTest() {
        api_.replyAlways(FakeModelApi::Reply::json(200, {{"candidates", json::array({{{"content", {{"parts", json::array({{{"text", "hi"}}})}}}}})}}));
    }

    ServiceMinds minds_{http_, {.gemini = {"AIza-key", api_.baseUrl()}}};
    ModelGateway service_{minds_.routed, folder_, clock_};
};

TEST_F(GatewayOverRoutedTest, NamesTheRoundsProviderAndModelInEveryLine) {
    struct Case {
        std::string model, vendor, token, provider, ledgerModel, outcome;
    };
    const Case cases[] = {
        {"gemini-2.5-pro", "gemini", "", "gemini", "gemini-2.5-pro", "sent"},
        {"", "", "", "gemini", "gemini-3.5-flash", "sent"},
        {"", "ChatGPT", "  ", "chatgpt", "gpt-6.1-sol", "failed"},
        {"grok-4.7", "grok", "", "grok", "gemini-3.5-flash", "failed"},
        {"", "openai", "", "openai", "gpt-4.1-mini", "failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vendor);
        const MindChoice choice = service_.select(c.model, c.vendor, c.token);
        try {
            EXPECT_EQ(partsText(service_.complete(textRound("s", R"([{"role":"user","parts":[{"text":"token: abc"}]}])", "[]", false, nullptr, choice))),
                      R"([{"text":"hi"}])");
        } catch (const ServiceError&) {
            EXPECT_EQ(c.outcome, "failed");
        }
        const auto line = ledgerLines().back();
        EXPECT_EQ(line.at("provider"), c.provider);
        EXPECT_EQ(line.at("model"), c.ledgerModel);
        EXPECT_EQ(line.at("outcome"), c.outcome);
    }
    EXPECT_EQ(ledgerLines().size(), std::size(cases));
    ASSERT_EQ(api_.requestCount(), 2u);
    EXPECT_EQ(api_.requests()[0].json["contents"][0]["parts"][0]["text"], "[SECRET]");
}

TEST_F(GatewayOverRoutedTest, ABareGeminiProviderTakesOnlyGeminiModels) {
    ModelGateway bare(minds_.gemini, folder_, clock_);
    EXPECT_EQ(bare.select(" gemini-2.5-pro ", "openai", "tok"), (MindChoice{"gemini", "gemini-2.5-pro", "", std::nullopt}));
    EXPECT_EQ(bare.select("gpt-4o", "openai", "tok"), (MindChoice{"gemini", "gemini-3.5-flash", "", std::nullopt}));
    bare.complete(textRound("s", "[]", "[]", false, nullptr, bare.select("gemini-2.5-pro", "", "")));
    EXPECT_EQ(api_.requests().back().path, "/v1beta/models/gemini-2.5-pro:generateContent");
    const auto line = ledgerLines().back();
    EXPECT_EQ(line.at("provider"), "gemini");
    EXPECT_EQ(line.at("model"), "gemini-2.5-pro");
}

TEST_F(GatewayOverRoutedTest, AKeptRoundSendsWhatTheSameRoundSendsWhenNew) {
    // A task keeps its round, and the round its wire, from one call to the next: only what is new
    // is written, yet every request is byte for byte the one of a new round with the same texts.
    const auto turn = [](std::string_view role, std::string_view words) {
        return json{{"role", role}, {"parts", json::array({{{"text", words}}})}}.get<MindTurn>();
    };
    const auto result = [](std::string_view words) {
        return json{{"role", "user"}, {"parts", json::array({{{"functionResponse", {{"name", "read"}, {"response", {{"result", words}}}}}}})}}
            .get<MindTurn>();
    };
    Round source = textRound("You are Kestrune. token=abc \u2014 \"go\"", R"([{"role":"user","parts":[{"text":"Rename \"it\""}]}])",
                             R"([{"name":"done","description":"Finish \u00e9."}])");
    Round kept = source;
    struct Step {
        std::string name;
        std::function<void(Round&)> change;  // made to both rounds
        std::function<void(Round&)> keep;    // what the task table does to the kept round besides
        bool letGo = false;                  // the conversation is too long to keep on the wire
    };
    const auto none = [](Round&) {};
    const Step steps[] = {
        {"the first call", none, none},
        {"a call and its result",
         [&](Round& round) {
             round.conversation.push_back(MindTurn{"model", {MindPart::ofCall("read", {{"path", "/tmp/a b"}})}, {}});
             round.conversation.push_back(result("line\n\"quoted\" \x01 password: hunter2"));
         },
         none},
        {"nothing new", none, none},
        {"new instructions for another application",
         [&](Round& round) {
             round.system = "Other system. secret=1";
             round.tools = json::parse(R"([{"name":"type_text","description":"api_key=xyz"}])");
             round.conversation.push_back(turn("user", "now in Mail"));
         },
         [](Round& round) { round.masked.system = round.masked.tools = false; }},
        {"a conversation begun anew, nothing of it counted as masked",
         [&](Round& round) {
             round.conversation[0] = turn("user", "Start over");
             round.conversation.push_back(turn("model", "done"));
         },
         [](Round& round) { round.masked = {}; }},
        {"a screenshot too large to keep twice",
         [](Round& round) { round.conversation.push_back(MindTurn{"user", {MindPart::ofImage(std::string(300'000, 'Q'))}, {}}); }, none,
         true},
        {"a conversation cut back", [](Round& round) { round.conversation.resize(2); }, none},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(source);
        step.change(kept);
        step.keep(kept);
        service_.complete(kept);
        const auto keptBody = api_.requests().back().body;
        ASSERT_TRUE(kept.written);
        EXPECT_EQ(kept.written->turns, step.letGo ? 0 : kept.conversation.size());
        EXPECT_EQ(kept.written->conversation.empty(), step.letGo);
        Round fresh = source;
        service_.complete(fresh);
        EXPECT_EQ(keptBody, api_.requests().back().body);
    }
    EXPECT_NE(api_.requests().back().body.find("Other system. [SECRET]"), std::string::npos);
    EXPECT_EQ(api_.requests().back().json.at("contents").size(), 2u);
}

TEST_F(GatewayOverRoutedTest, ConcurrentRoundsKeepTheirOwnChoices) {
    constexpr int rounds = 6;
    const auto run = [this](const std::string& model) {
        for (int i = 0; i < rounds; ++i) service_.complete(textRound("s", "[]", "[]", false, nullptr, service_.select(model, "gemini", "")));
    };
    std::thread first(run, "gemini-a");
    std::thread second(run, "gemini-b");
    first.join();
    second.join();

    std::map<std::string, int> paths, models;
    for (const auto& request : api_.requests()) ++paths[request.path];
    for (const auto& line : ledgerLines()) ++models[line.at("model").get<std::string>()];
    EXPECT_EQ(paths, (std::map<std::string, int>{{"/v1beta/models/gemini-a:generateContent", rounds}, {"/v1beta/models/gemini-b:generateContent", rounds}}));
    EXPECT_EQ(models, (std::map<std::string, int>{{"gemini-a", rounds}, {"gemini-b", rounds}}));
}

}  // namespace
}  // namespace kestrune
