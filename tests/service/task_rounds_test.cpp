// The task half of KestruneAPI against a scripted model provider.

#include "service/kestrune_api.h"

#include "service/service_error.h"
#include "service/task_rounds.h"
#include "service/providers/outbound_policy.h"
#include "core/planning/tool_loop/prompt.h"
#include "platform/clock.h"
#include "platform/kestrune_error.h"
#include "fakes/fake_clock.h"
#include "fakes/scripted_mind.h"
#include "fakes/service_failure.h"
#include "fakes/temp_data_home.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace kestrune;
using nlohmann::json;

namespace {

// The answer for a task id the caller may not go on with. The tests below expect it with 404 alike
// for an unknown id, another account's task, a finished task and one left idle too long.
constexpr std::string_view ended = "That request ended. Ask again.";
const std::string password = "correct horse";

// Leaving out args gives an empty object, not null, so the part still has the shape of a call that
// takes no arguments.
json callPart(const std::string& name, json args = json::object()) {
    return {{"functionCall", {{"name", name}, {"args", std::move(args)}}}};
}
// The scripted model reply is the dumped array of parts. A brace list of objects becomes a JSON
// array, so answer({callPart("ask")}) is an array with one part.
std::string answer(json parts) {
    return parts.dump();
}
json userText(std::string_view text) {
    return {{"role", "user"}, {"parts", json::array({{{"text", text}}})}};
}

// A clock that counts its readings, so a test can tell that a request got as far as its session
// check.
class CountingClock final : public Clock {
public:
    // The time stands still, so nothing in a test that uses this clock can run out by age; only
    // the count moves. The count changes under the lock and the waiters are woken before the lock
    // is let go.
    std::chrono::system_clock::time_point now() override {
        std::lock_guard guard(lock_);
        ++readings_;
        changed_.notify_all();
        return std::chrono::system_clock::time_point{std::chrono::seconds{1'700'000'000}};
    }
    std::size_t readings() {
        std::lock_guard guard(lock_);
        return readings_;
    }
    // Returns at once if the count has already been passed, so a reading that comes before the
    // wait is not missed. There is no timeout: if no further reading comes, the test hangs here.
    void waitBeyond(std::size_t count) {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return readings_ > count; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::size_t readings_ = 0;
};

// Each test gets a fresh fixture with one joined account, its token and an empty script. A test
// queues model answers on mind, calls start or api.resume, and then reads back what the model
// received through mind.calls(). Each model call uses up one queued answer, so an answer must be
// queued before the call that needs it, and a nudge needs a second one.
class TaskRoundsTest : public testing::Test {
protected:
    TaskRoundsTest() { token = api.join("ada@example.com", password).token; }

    // Fills in the fixture's token and context, so a test names only what it varies. The defaults
    // give no note, no page, the default vendor, and both flags off.
    CloudReply start(std::string_view prompt = "Make the title bold", std::string_view note = "", std::string_view page = "",
                     std::string_view vendor = "", bool strong = false, bool localOnly = false) {
        return api.start(token, prompt, note, page, context, "", vendor, strong, localOnly, "");
    }
    // The conversation as the last model call received it.
    json lastContents() const {
        // With no call so far this gives a null value, which fails a comparison cleanly, where
        // back() on an empty list would be undefined behaviour.
        const auto calls = mind.calls();
        return calls.empty() ? json() : json::parse(calls.back().contents);
    }

    // The order of these members matters: api is built from home, mind and clock, so they must be
    // declared before it. They are then also destroyed after it.
    TempDataHome home;
    FakeClock clock;
    ScriptedMind mind;
    KestruneAPI api{home.root() / "KestruneCloud", mind, "Gemini 3.5 Flash", clock, KestruneAPI::LocalOpen::refused};
    HostContext context = HostContext::make("com.apple.TextEdit", "TextEdit");
    std::string token;
};

}  // namespace

TEST_F(TaskRoundsTest, RefusesARequestBeforeAnyRound) {
    // The request is otherwise acceptable, so the 401 can only come from the token.
    expectFailure([&] { api.start("nope", "Make it bold", "", "", context, "", "", false, false, ""); }, "Sign in to Kestrune.", 401);
    // A blank request is refused before the vendor is looked at.
    expectFailure([&] { start(" \n\t ", "", "", "grok"); }, "Type what you want changed.", 400);
    expectFailure([&] { start("Bold", "", "", "grok"); }, "Grok 4.7 isn't connected.", 400);
    // The vendor is matched without regard to case or surrounding blanks. A vendor that is known
    // but not connected is named in the message, while an unknown one such as "mistral" gets the
    // general wording.
    expectFailure([&] { start("Bold", "", "", " GROK "); }, "Grok 4.7 isn't connected.", 400);
    expectFailure([&] { start("Bold", "", "", "mistral"); }, "That model isn't connected.", 400);
    // A request text is held to 100,000 characters, counted as characters and not as bytes.
    expectFailure([&] { start(std::string(TaskRounds::promptLimit + 1, 'a')); }, "Type what you want changed.", 400);
    std::string accents;
    // The loop includes promptLimit itself, so it adds one character more than the limit. Each é
    // takes two bytes in UTF-8, which makes 2 × (promptLimit + 1) bytes.
    for (std::size_t n = 0; n <= TaskRounds::promptLimit; ++n) accents += "\u00e9";
    expectFailure([&] { start(accents); }, "Type what you want changed.", 400);
    // None of the refusals above reached the model, so no scripted answer was needed for them.
    EXPECT_TRUE(mind.calls().empty());
    mind.answer(answer({callPart("inspect_app")}));
    mind.answer(answer({callPart("inspect_app")}));
    EXPECT_EQ(start(" " + std::string(TaskRounds::promptLimit, 'a') + "\n").calls.size(), 1u);  // trimmed first
    // Cutting two bytes removes exactly one é, which leaves promptLimit characters in twice as
    // many bytes. A limit counted in bytes would refuse this text.
    EXPECT_EQ(start(accents.substr(2)).calls.size(), 1u);
}

TEST_F(TaskRoundsTest, RoutesEveryConnectedVendor) {
    struct Case {
        std::string vendor, model, routedVendor, routedModel;
    };
    // The vendor is trimmed and lower-cased, and both an empty vendor and "onDevice" lead to
    // gemini. The model is trimmed but keeps its case, as "GPT-4.1" shows, and an empty model
    // stays empty.
    const Case cases[] = {
        {"", "", "gemini", ""},
        {"  Gemini \n", " gemini-2.5-pro ", "gemini", "gemini-2.5-pro"},
        {"onDevice", "x", "gemini", "x"},
        {"OpenAI", "GPT-4.1", "openai", "GPT-4.1"},
        {"anthropic", "", "anthropic", ""},
        {"ChatGPT", "gpt-6.1-sol", "chatgpt", "gpt-6.1-sol"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vendor);
        const auto route = TaskRounds::route(c.vendor, c.model);
        EXPECT_EQ(route.vendor, c.routedVendor);
        EXPECT_EQ(route.model, c.routedModel);
    }
}

TEST_F(TaskRoundsTest, OpensTheConversationWithTheCutNoteAndPage) {
    // The note sits exactly at its limit of 8000 and must pass whole. The page is one character
    // over its limit of 12000, so it loses that character and gains an ellipsis.
    const std::string note8000(8000, 'n'), page12001(12001, 'p');
    mind.answer(answer({callPart("inspect_app")}));
    start("  Make the title bold \n", note8000, page12001);
    const auto opening = Prompt::opening("Make the title bold", note8000, std::string(12000, 'p') + "…");
    // The first call carries a single user turn with one text part, and the prompt inside it has
    // been trimmed.
    EXPECT_EQ(lastContents(), json::array({userText(opening)}));

    mind.answer(answer({callPart("inspect_app")}));
    // One character over the note's limit: the first 8000 stay and the ellipsis comes on top of
    // them.
    start("Bold", std::string(8001, 'n'));
    EXPECT_EQ(lastContents(), json::array({userText(Prompt::opening("Bold", std::string(8000, 'n') + "…", ""))}));
}

TEST_F(TaskRoundsTest, SteersByTheMarkersOfTheNote) {
    struct Case {
        std::string what, note;
        bool strong, fast, controls;
    };
    // The 8100 blanks push the marker past the 8000 characters that are kept of a note. The case
    // still expects a fast task, so markers must be looked for in the whole note before it is cut.
    const std::string beyondTheCut = std::string(8100, ' ') + "Learned procedure:";
    // The columns after the note are the strong flag passed in, then the fast and controls values
    // expected. Strong switches off fast for the dictionary and linked markers, but not for the
    // controls or learned ones. Only the controls marker sets controls.
    const Case cases[] = {
        {"no marker", "What is open: TextEdit", false, false, false},
        {"controls", "Controls for this request:\n1 Bold", true, true, true},
        {"learned, strong", "Learned procedure: bold", true, true, false},
        {"dictionary", "Dictionary for this request: text", false, true, false},
        {"dictionary, strong", "Dictionary for this request: text", true, false, false},
        {"linked", "Linked material: notes", false, true, false},
        {"linked, strong", "Linked material: notes", true, false, false},
        {"lower case is no marker", "linked material:", false, false, false},
        {"a marker beyond the cut", beyondTheCut, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mind.answer(answer({callPart("done", {{"summary", "ok"}})}));
        start("Bold", c.note, "", "", c.strong);
        const auto call = mind.calls().back();
        EXPECT_EQ(call.fast, c.fast);
        EXPECT_EQ(call.system, Prompt::system(context, c.fast, c.controls));
        // Both sides are compared as parsed JSON, so spacing in the sent text makes no difference.
        EXPECT_EQ(json::parse(call.tools), json(Prompt::declarations(context, c.fast, c.controls)));
    }
}

TEST_F(TaskRoundsTest, AnswersTheCallsOfTheModel) {
    // Arguments arrive as strings: integers in decimal, a whole 2.0 as "2", true as "1" and false
    // as "0". Lists, maps and null have no entry in the result at all.
    const json args = {{"code", "tell app"}, {"n", 3}, {"big", 12345678901LL}, {"whole", 2.0}, {"f", 1.5},
                       {"yes", true},        {"no", false}, {"list", json::array({1})}, {"map", json::object()}, {"none", nullptr}};
    // The last two parts are malformed, one call without a name and one that is plain text. Both
    // are skipped without failing the round, so two of the four call parts remain. The text beside
    // the calls is not passed on, which is why reply.text is unset below.
    mind.answer(answer({{{"text", "I will script it."}}, callPart("execute_script", args), callPart("ask"),
                        {{"functionCall", {{"args", json::object()}}}}, {{"functionCall", "text"}}}));
    const auto reply = start();
    // The id is 36 characters long and has no lower-case hex letter in it.
    EXPECT_EQ(reply.id.size(), 36u);
    EXPECT_EQ(reply.id.find_first_of("abcdef"), std::string::npos);
    ASSERT_EQ(reply.calls.size(), 2u);
    EXPECT_EQ(reply.calls[0].name, "execute_script");
    EXPECT_EQ(reply.calls[0].arguments, (std::map<std::string, std::string>{
                                            {"code", "tell app"}, {"n", "3"}, {"big", "12345678901"}, {"whole", "2"}, {"f", "1.5"},
                                            {"yes", "1"}, {"no", "0"}}));
    EXPECT_EQ(reply.calls[1], (CloudCall{"ask", {}}));
    EXPECT_FALSE(reply.text);
    EXPECT_FALSE(reply.failure);
    EXPECT_EQ(reply.account, (AccountStanding{"ada@example.com", "Gemini 3.5 Flash"}));
}

TEST_F(TaskRoundsTest, NudgesAModelThatTalksOnceThenAnswersItsText) {
    // The thought part does not count as speech; it is the second part that makes this a talking
    // round and earns the nudge.
    const json talk = json::array({{{"text", "Thinking…"}, {"thought", true}}, {{"text", "  You could bold it.\n"}}});
    mind.answer(talk.dump());
    mind.answer(answer({{{"text", "Done: "}}, {{"text", "bolded."}}}));
    const auto reply = start();
    // The text parts are joined with a line break and not trimmed one by one, so the blank after
    // "Done:" stays. The text of the first, nudged round is not in the reply.
    EXPECT_EQ(reply.text, "Done: \nbolded.");
    EXPECT_FALSE(reply.failure);
    ASSERT_EQ(mind.calls().size(), 2u);
    const auto contents = lastContents();
    ASSERT_EQ(contents.size(), 3u);
    // The model's own turn goes back to it unchanged, with the thought part and the blanks around
    // its text, followed by the nudge as a user turn. With the opening that makes three turns, all
    // within one start.
    EXPECT_EQ(contents[1], json({{"role", "model"}, {"parts", talk}}));
    EXPECT_EQ(contents[2], userText(TaskRounds::dictionaryNudge));

    // The nudge comes once per task: later text is answered at once.
    mind.answer(answer({{{"text", "Anything else?"}}}));
    EXPECT_EQ(api.resume(token, reply.id, {}, std::nullopt).text, "Anything else?");
    EXPECT_EQ(mind.calls().size(), 3u);
}

TEST_F(TaskRoundsTest, FailsWhenTheModelNeitherActsNorSpeaks) {
    // Thoughts alone are no text: no nudge, and the reply fails at once.
    mind.answer(answer({{{"text", "hmm"}, {"thought", true}}}));
    auto reply = start();
    // The text is set but empty here. A reply that fails because the rounds are used up or the
    // model call failed leaves it unset, so the two are not interchangeable.
    EXPECT_EQ(reply.text, "");
    EXPECT_EQ(reply.failure, "Couldn't finish.");
    EXPECT_EQ(mind.calls().size(), 1u);

    // With the controls marker the nudge is the controls one; a silent second answer fails.
    mind.answer(answer({{{"text", "Which control?"}}}));
    // An answer that cannot be parsed counts as a silent one: the reply carries a failure and
    // nothing is thrown.
    mind.answer("not json");
    reply = start("Bold", "Controls for this request:\n1 Bold");
    EXPECT_EQ(reply.failure, "Couldn't finish.");
    EXPECT_EQ(lastContents().back(), userText(TaskRounds::controlsNudge));
}

TEST_F(TaskRoundsTest, ResumesWithCutResultsImagesAndTheReadsOnlyNudge) {
    mind.answer(answer({callPart("inspect_app")}));
    const auto first = start();
    // One character below the size at which an image is dropped. The image of 1,500,000 in the
    // list below is already too large, so the bound is exclusive.
    const std::string image(1'499'999, 'A');
    const std::vector<CloudResult> reads = {
        {"inspect_app", std::string(6001, 'r'), image},
        {"read_file", "status: ok", std::string(1'500'000, 'B')},  // too large: dropped
        {"observe", "status: ok", std::string()},                  // empty: dropped
        {"inspect", "status: ok", std::nullopt},
    };
    mind.answer(answer({callPart("inspect_document")}));
    api.resume(token, first.id, reads, std::nullopt);
    const auto response = [](const std::string& name, const std::string& result) {
        return json({{"functionResponse", {{"name", name}, {"response", {{"result", result}}}}}});
    };
    // All results go into one user turn in the order they were sent. An image follows directly
    // after its own result, a dropped image leaves the result in place, and the nudge comes last.
    // The first result is cut from 6001 characters to 6000 plus an ellipsis.
    const json expected = {{"role", "user"},
                           {"parts",
                            {response("inspect_app", std::string(6000, 'r') + "…"),
                             {{"inlineData", {{"mimeType", "image/jpeg"}, {"data", image}}}},
                             response("read_file", "status: ok"),
                             response("observe", "status: ok"),
                             response("inspect", "status: ok"),
                             {{"text", TaskRounds::readsOnlyNudge}}}}};
    auto contents = lastContents();
    // The opening, the model's call and the results.
    ASSERT_EQ(contents.size(), 3u);
    EXPECT_EQ(contents[2], expected);

    // Once per task; and a round that also acts earns none.
    mind.answer(answer({callPart("inspect_app")}));
    api.resume(token, first.id, {{"search_docs", "status: ok", std::nullopt}}, std::nullopt);
    // One part is the response alone; a repeated nudge would make it two.
    EXPECT_EQ(lastContents().back()["parts"].size(), 1u);

    mind.answer(answer({callPart("inspect_app")}));
    // A new task is needed because the first has already used its nudge. Otherwise the two parts
    // expected below would prove nothing about the acting round.
    const auto second = start();
    mind.answer(answer({callPart("done")}));
    api.resume(token, second.id, {{"inspect_app", "ok", std::nullopt}, {"execute_script", "ok", std::nullopt}}, std::nullopt);
    EXPECT_EQ(lastContents().back()["parts"].size(), 2u);

    // No results still adds a user turn, without parts.
    mind.answer(answer({callPart("done")}));
    api.resume(token, second.id, {}, std::nullopt);
    EXPECT_EQ(lastContents().back(), json({{"role", "user"}, {"parts", json::array()}}));
}

TEST_F(TaskRoundsTest, SendsEveryRoundTheWholeConversationMaskedAsIfAnew) {
    // A task masks each turn once, when it is new; every round still sends what masking the whole
    // conversation would give.
    const std::vector<json> answers = {
        json::array({callPart("execute_script", {{"source", "set api_key=xyz"}})}),
        json::array({callPart("execute_script", {{"source", "token=abc"}}), {{"text", "password: hunter2"}}}),
        json::array({callPart("done", {{"summary", "secret=1"}})}),
    };
    const std::vector<std::string> results = {"status: ok\npassword: hunter2", "token=abc", "done"};
    // This copy of the conversation is kept unmasked and grows alongside the real task, turn by
    // turn.
    Round whole;
    whole.conversation.push_back(TaskRounds::opening("Bold the title, my password: hunter2", "", ""));
    mind.answer(answer(answers[0]));
    const auto reply = start("Bold the title, my password: hunter2");
    for (std::size_t round = 0; round < answers.size(); ++round) {
        whole.conversation.push_back(MindTurn{"model", answers[round].get<std::vector<MindPart>>(), {}});
        const std::vector<CloudResult> sent = {{"execute_script", results[round], std::nullopt}};
        whole.conversation.push_back(MindTurn{"user", TaskRounds::resultParts(sent, true, false), {}});
        // Each resume makes one model call, so the answer it will get has to be queued first. The
        // last round has no entry left in answers and gets a plain done.
        if (round + 1 < answers.size()) mind.answer(answer(answers[round + 1]));
        else mind.answer(answer({callPart("done")}));
        api.resume(token, reply.id, sent, std::nullopt);
        // The masking changes the round it is given, so it works on a copy. That keeps whole
        // unmasked, and every pass masks the conversation from the beginning.
        Round masked = whole;
        OutboundPolicy::prepare(masked);
        EXPECT_EQ(lastContents(), json(masked.conversation)) << round;
    }
    // Without this the comparisons above would also hold if nothing were masked on either side.
    EXPECT_NE(lastContents().dump().find("[SECRET]"), std::string::npos);
}

TEST_F(TaskRoundsTest, KeepsImagesOnTheMacForALocalOnlyTask) {
    mind.answer(answer({callPart("inspect_app")}));
    const auto reply = start("Bold", "", "", "", false, true);
    mind.answer(answer({callPart("done")}));
    // The result comes from an acting call, so no nudge can add a part. The single part is then
    // the response, and the image is what was left out.
    api.resume(token, reply.id, {{"execute_script", "ok", "AAAA"}}, std::nullopt);
    EXPECT_EQ(lastContents().back()["parts"].size(), 1u);
}

TEST_F(TaskRoundsTest, SwitchesToTheApplicationInFront) {
    mind.answer(answer({callPart("press")}));
    const auto reply = start("Bold", "Learned procedure: bold");
    EXPECT_TRUE(mind.calls().back().fast);

    // The same application keeps the task fast; another one turns it off for good.
    auto sameApp = HostContext::make("com.apple.TextEdit", "TextEdit");
    // A new window title is not a new application: the task stays fast, but the system prompt is
    // built from the new context.
    sameApp.windowTitle = "Letter";
    mind.answer(answer({callPart("press")}));
    api.resume(token, reply.id, {}, sameApp);
    EXPECT_TRUE(mind.calls().back().fast);
    EXPECT_EQ(mind.calls().back().system, Prompt::system(sameApp, true, false));

    const auto finder = HostContext::make("com.apple.finder", "Finder");
    mind.answer(answer({callPart("press")}));
    api.resume(token, reply.id, {}, finder);
    EXPECT_FALSE(mind.calls().back().fast);
    EXPECT_EQ(mind.calls().back().system, Prompt::system(finder, false, false));
    const auto declared = [](const HostContext& host, bool fast) { return json(Prompt::declarations(host, fast, false)).dump(); };
    EXPECT_EQ(mind.calls().back().tools, declared(finder, false));
    // Call 1 is the first resume, still fast in TextEdit. It must differ from the Finder
    // declarations, or the check above could not tell the switch.
    EXPECT_NE(mind.calls()[1].tools, declared(finder, false));

    // Without a context the task keeps the last one, and stays slow back in TextEdit.
    mind.answer(answer({callPart("press")}));
    api.resume(token, reply.id, {}, std::nullopt);
    EXPECT_EQ(mind.calls().back().system, Prompt::system(finder, false, false));
    EXPECT_EQ(mind.calls().back().tools, declared(finder, false));
    mind.answer(answer({callPart("press")}));
    api.resume(token, reply.id, {}, context);
    EXPECT_FALSE(mind.calls().back().fast);
    EXPECT_EQ(mind.calls().back().system, Prompt::system(context, false, false));
    EXPECT_EQ(mind.calls().back().tools, declared(context, false));
}

TEST_F(TaskRoundsTest, StopsAfterFortyRounds) {
    // The start uses the first answer and the 39 resumes below use the rest.
    for (int round = 0; round < 40; ++round) mind.answer(answer({callPart("inspect_app")}));
    const auto reply = start();
    for (int round = 1; round < 40; ++round) ASSERT_EQ(api.resume(token, reply.id, {}, std::nullopt).calls.size(), 1u) << round;
    EXPECT_EQ(mind.calls().size(), 40u);
    const auto last = api.resume(token, reply.id, {}, std::nullopt);
    EXPECT_EQ(last.failure, "Couldn't finish.");
    EXPECT_TRUE(last.calls.empty());
    EXPECT_FALSE(last.text);
    // The count is still 40, so the round over the limit was refused without asking the model.
    EXPECT_EQ(mind.calls().size(), 40u);
}

TEST_F(TaskRoundsTest, CountsNudgeRoundsButNotFailedOnes) {
    // 38 acting rounds, then a nudge round and its answer make 40.
    for (int round = 0; round < 38; ++round) mind.answer(answer({callPart("inspect_app")}));
    const auto reply = start();
    for (int round = 1; round < 38; ++round) api.resume(token, reply.id, {}, std::nullopt);
    // The 39th model call fails and leaves the count at 38. The nudge round and its answer then
    // take it to 40, and the next resume is refused. The model has been called 38 + 1 + 2 = 41
    // times.
    mind.fail(ServiceError("The Gemini API key was rejected.", 400));  // not counted
    EXPECT_EQ(api.resume(token, reply.id, {}, std::nullopt).failure, "The Gemini API key was rejected.");
    mind.answer(answer({{{"text", "Shall I?"}}}));
    mind.answer(answer({{{"text", "Yes."}}}));
    EXPECT_EQ(api.resume(token, reply.id, {}, std::nullopt).text, "Yes.");
    EXPECT_EQ(api.resume(token, reply.id, {}, std::nullopt).failure, "Couldn't finish.");
    EXPECT_EQ(mind.calls().size(), 41u);
}

TEST_F(TaskRoundsTest, PassesModelFailuresOn) {
    // A ServiceError from the model becomes the failure text of a normal reply. The reply still
    // has an id, and the task it names can be resumed below even though its first round failed.
    mind.fail(ServiceError("That stays in Kestrune.", 400));
    const auto refused = start();
    EXPECT_EQ(refused.failure, "That stays in Kestrune.");
    EXPECT_TRUE(refused.calls.empty());
    EXPECT_FALSE(refused.text);

    // Any other failure is the caller's; the task stays and goes on.
    mind.fail(KestruneError("The network connection was lost."));
    EXPECT_THROW(api.resume(token, refused.id, {}, std::nullopt), KestruneError);
    mind.answer(answer({callPart("inspect_app")}));
    EXPECT_EQ(api.resume(token, refused.id, {}, std::nullopt).calls.size(), 1u);

    // Every call went through the gateway, which wrote its ledger beside the accounts.
    std::ifstream ledger(home.root() / "KestruneCloud" / "model-ledger.jsonl");
    std::vector<std::string> outcomes;
    // The ledger holds one JSON object per line, in the order of the calls. Both kinds of failure
    // are recorded as "failed", including the one that was thrown to the caller.
    for (std::string line; std::getline(ledger, line);) outcomes.push_back(json::parse(line)["outcome"]);
    EXPECT_EQ(outcomes, (std::vector<std::string>{"failed", "failed", "sent"}));
}

TEST_F(TaskRoundsTest, KeepsEachTaskToItsAccountUntilFinished) {
    mind.answer(answer({callPart("inspect_app")}));
    const auto reply = start();
    const auto other = api.join("bo@example.com", password).token;

    // Another account's task gets the same message and status as an id that does not exist, so the
    // caller cannot tell the two apart.
    expectFailure([&] { api.resume(other, reply.id, {}, std::nullopt); }, ended, 404);
    expectFailure([&] { api.resume(token, "no-such-task", {}, std::nullopt); }, ended, 404);
    expectFailure([&] { api.resume("nope", reply.id, {}, std::nullopt); }, "Sign in to Kestrune.", 401);
    expectFailure([&] { api.finish("nope", reply.id); }, "Sign in to Kestrune.", 401);

    // Finishing another account's task, an unknown one or the empty id changes nothing.
    EXPECT_EQ(api.finish(other, reply.id), (AccountStanding{"bo@example.com", "Gemini 3.5 Flash"}));
    EXPECT_EQ(api.finish(token, "no-such-task").email, "ada@example.com");
    EXPECT_EQ(api.finish(token, "").email, "ada@example.com");
    mind.answer(answer({callPart("done")}));
    // The task still answers its owner, so the other account's finish did not end it.
    EXPECT_EQ(api.resume(token, reply.id, {}, std::nullopt).calls.size(), 1u);

    EXPECT_EQ(api.finish(token, reply.id).email, "ada@example.com");
    expectFailure([&] { api.resume(token, reply.id, {}, std::nullopt); }, ended, 404);
    EXPECT_EQ(mind.calls().size(), 2u);
}

TEST_F(TaskRoundsTest, DropsATaskLeftUntouchedForADay) {
    mind.answer(answer({callPart("inspect_app")}));
    const auto kept = start();
    mind.answer(answer({callPart("inspect_app")}));
    const auto left = start();
    // Each resume touches its task: the one gone on with just before the day is up stays.
    clock.advance(std::chrono::hours(23));
    mind.answer(answer({callPart("inspect_app")}));
    EXPECT_EQ(api.resume(token, kept.id, {}, std::nullopt).calls.size(), 1u);
    clock.advance(std::chrono::hours(1));
    expectFailure([&] { api.resume(token, left.id, {}, std::nullopt); }, ended, 404);
    mind.answer(answer({callPart("done")}));
    EXPECT_EQ(api.resume(token, kept.id, {}, std::nullopt).calls.size(), 1u);
    // A start also sweeps: a day later the kept task is gone without being asked for.
    clock.advance(std::chrono::hours(24));
    mind.answer(answer({callPart("inspect_app")}));
    start();
    expectFailure([&] { api.resume(token, kept.id, {}, std::nullopt); }, ended, 404);
    EXPECT_EQ(mind.calls().size(), 5u);
}

TEST_F(TaskRoundsTest, DropsTheAnswerOfARoundWhoseTaskWasFinished) {
    mind.answer(answer({callPart("inspect_app")}));
    const auto reply = start();
    // The hold must come before the resume starts, or its model call could return before the task
    // is finished.
    mind.hold();
    mind.answer(answer({callPart("done")}));
    auto running = std::async(std::launch::async, [&] { return api.resume(token, reply.id, {}, std::nullopt); });
    // The start was the first call, so the second one means that the resume is now waiting inside
    // the model. From here to the release only EXPECT checks are used: an ASSERT would leave the
    // test early, and the future's destructor would then wait for a call that nobody releases.
    mind.waitForCalls(2);
    // The round calls the model without the lock: the account and finish answer meanwhile.
    EXPECT_EQ(api.account(token).email, "ada@example.com");
    api.finish(token, reply.id);
    mind.release();
    expectFailure([&] { running.get(); }, ended, 404);
    expectFailure([&] { api.resume(token, reply.id, {}, std::nullopt); }, ended, 404);
}

// Two resumes of one task that arrive together: the second waits for the first round's answer and
// builds on it, so neither round's turns are lost.
TEST(TaskRoundsOrderTest, RunsOneRoundOfATaskAtATime) {
    TempDataHome home;
    CountingClock clock;
    ScriptedMind mind;
    KestruneAPI api(home.root() / "KestruneCloud", mind, "Gemini 3.5 Flash", clock, KestruneAPI::LocalOpen::refused);
    const auto token = api.join("ada@example.com", password).token;
    const auto context = HostContext::make("com.apple.TextEdit", "TextEdit");
    mind.answer(answer({callPart("inspect_app")}));
    const auto reply = api.start(token, "Bold", "", "", context, "", "", false, false, "");

    mind.hold();
    // The order of the two answers shows the order of the rounds: the first resume must get
    // inspect_selection and the second done.
    mind.answer(answer({callPart("inspect_selection")}));
    mind.answer(answer({callPart("done")}));
    auto first = std::async(std::launch::async, [&] { return api.resume(token, reply.id, {{"inspect_app", "one", {}}}, std::nullopt); });
    mind.waitForCalls(2);
    // Taken while the first resume is held in its model call, so the next reading comes from the
    // second one. Without the wait below, the first could be released and finish before the second
    // had begun, and the test would pass without the two ever meeting.
    const auto readings = clock.readings();
    auto second = std::async(std::launch::async, [&] { return api.resume(token, reply.id, {{"inspect_selection", "two", {}}}, std::nullopt); });
    clock.waitBeyond(readings);  // the second resume has passed its session check
    mind.release();
    EXPECT_EQ(first.get().calls, (std::vector<CloudCall>{{"inspect_selection", {}}}));
    EXPECT_EQ(second.get().calls, (std::vector<CloudCall>{{"done", {}}}));

    const auto calls = mind.calls();
    ASSERT_EQ(calls.size(), 3u);
    const auto contents = json::parse(calls[2].contents);
    // The opening, the inspect_app call, result "one", the inspect_selection call and result
    // "two". A second round that had not waited would have sent only three turns, without the
    // first round's result and answer.
    ASSERT_EQ(contents.size(), 5u);
    EXPECT_EQ(contents[2]["parts"][0]["functionResponse"]["response"]["result"], "one");
    EXPECT_EQ(contents[3]["parts"][0]["functionCall"]["name"], "inspect_selection");
    EXPECT_EQ(contents[4]["parts"][0]["functionResponse"]["response"]["result"], "two");
}
