/*
 * Drives ChatGPTMind against a fake model API and checks both directions: the request it posts,
 * and the parts or the error sentence that the caller gets back. Replies are queued on the
 * fixture's api_ in the order the rounds will take them; a round then runs, and api_ keeps the
 * requests for inspection. Answers are mostly event streams whose response.completed event carries
 * the whole output, so the tests vary how that stream is framed, split, halted or cut short. The
 * last test goes through ModelGateway instead and reads the ledger it leaves in a temporary
 * folder.
 */
#include "service/providers/chatgpt_mind.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/client/chatgpt_wire.h"
#include "fakes/fake_clock.h"
#include "fakes/text_round.h"
#include "fakes/fake_model_api.h"
#include "fakes/provider_fixture.h"
#include "fakes/service_failure.h"
#include "fakes/service_minds.h"
#include "fakes/temp_data_home.h"
#include "platform/files.h"
#include "service/providers/model_gateway.h"
#include "service/service_error.h"

namespace kestrune {
namespace {

using nlohmann::json;
using Framing = FakeModelApi::Framing;
using Reply = FakeModelApi::Reply;

const std::string kTools =
    R"([{"name":"done","description":"Finish.","parameters":{"type":"OBJECT","properties":{"summary":{"type":"STRING"}}}}])";
const std::string kContents = R"([{"role":"user","parts":[{"text":"Rename the files"}]}])";

// Builds the event that ends a good stream, with the output list nested under "response". It uses
// dump(), which throws on bytes that are not UTF-8, so a test that needs such bytes has to spell
// the event out by hand.
std::string completed(const json& output) {
    return json{{"type", "response.completed"}, {"response", {{"status", "completed"}, {"output", output}}}}.dump();
}

// Three output items that become two parts: the reasoning item with its empty summary leaves none.
// The call's arguments arrive as a string holding JSON and come out as an object.
const json kCallOutput = json::parse(R"([
    {"type": "reasoning", "summary": []},
    {"type": "message", "content": [{"type": "output_text", "text": "Looking first."}]},
    {"type": "function_call", "name": "inspect_app", "arguments": "{\"depth\":\"1\"}", "call_id": "call_Xy7"}])");
// The expected text has the keys in alphabetical order because nlohmann::json sorts object
// members. The call_id stays inside the functionCall part, which is what lets a later round send
// it back.
const std::string kCallParts =
    R"([{"text":"Looking first."},{"functionCall":{"args":{"depth":"1"},"call_id":"call_Xy7","name":"inspect_app"}}])";

// The mind below has an empty token of its own, so whatever token run() passes in the round's
// choice is the one under test. A test that needs the provider's own token or another address or
// time-out builds a second mind.
class ChatGPTMindTest : public ProviderFixture<> {
protected:
    // The answer's parts as JSON text.
    std::string run(std::string_view token, std::string_view contents = kContents, bool fast = false,
                    const CancelFlag& cancel = nullptr) {
        return partsText(chatGPT_.complete(textRound("You are Kestrune.", contents, kTools, fast, cancel, choiceOf("gpt-6.1-sol", std::string(token)))));
    }

    ChatGPTMind chatGPT_{http_, api_.baseUrl(), "", "gpt-6.1-sol"};
};

// Two rounds with the same text, one slow and one fast, must give the same parts and the same
// request body.
TEST_F(ChatGPTMindTest, PostsTheResponsesRequestForAnEventStream) {
    for (const bool fast : {false, true}) {
        api_.reply(Reply::events({completed(kCallOutput), "[DONE]"}, Framing::chunked));
        EXPECT_EQ(run(" tok", kContents, fast), kCallParts);
    }
    const auto requests = api_.requests();
    ASSERT_EQ(requests.size(), 2u);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/responses");
    EXPECT_EQ(request.header("authorization"), "Bearer  tok");  // the token as the round gave it
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(request.header("accept"), "text/event-stream");
    // The expected body comes from ChatGPTWire itself, so this proves that the mind sends what the
    // wire code builds, not that the form is right. The next check pins one piece of that form
    // literally: the tools travel as the first input item.
    EXPECT_EQ(request.json, ChatGPTWire::request("You are Kestrune.", json::parse(kContents), json::parse(kTools), "gpt-6.1-sol"));
    EXPECT_EQ(request.json["input"][0]["type"], "additional_tools");
    EXPECT_EQ(requests[1].body, request.body);  // a fast round sends the same request

    // The provider's own token and model serve a round that brings none.
    ChatGPTMind own(http_, api_.baseUrl(), "own-token", "o9");
    // An empty output list is a finished answer with no parts, not a failure.
    api_.reply(Reply::events({completed(json::array())}, Framing::length));
    EXPECT_EQ(partsText(own.complete(textRound("s", "[]", "[]", true, nullptr))), "[]");
    EXPECT_EQ(api_.requests().back().header("authorization"), "Bearer own-token");
    EXPECT_EQ(api_.requests().back().json["model"], "o9");
}

// A function response in the contents carries a name but no id. The mind has to find the id on the
// model's earlier call, so the parts of the first answer must survive being stored and sent again.
TEST_F(ChatGPTMindTest, TheNextRoundSendsTheCallIdsTheApiGave) {
    api_.reply(Reply::events({completed(kCallOutput)}, Framing::length));
    const json first = json::parse(run("tok"));

    // The task rounds keep the model's parts unchanged and answer the call in the next user turn.
    json contents = json::parse(kContents);
    contents.push_back({{"role", "model"}, {"parts", first}});
    contents.push_back({{"role", "user"},
                        {"parts", json::array({{{"functionResponse", {{"name", "inspect_app"}, {"response", {{"result", "Finder"}}}}}}})}});
    api_.reply(Reply::events({completed(json::array())}, Framing::length));
    EXPECT_EQ(run("tok", contents.dump()), "[]");

    const json input = api_.requests().at(1).json["input"];
    // Five items: the tools at 0, the user's text at 1, then the model's text and its call as two
    // separate items, and the response last. The four parts of the three turns are flattened into
    // one list.
    ASSERT_EQ(input.size(), 5u);
    EXPECT_EQ(input[2], json::parse(R"({"type": "message", "role": "assistant",
                                        "content": [{"type": "output_text", "text": "Looking first."}]})"));
    EXPECT_EQ(input[3], json::parse(R"({"type": "function_call", "call_id": "call_Xy7", "name": "inspect_app",
                                        "arguments": "{\"depth\":\"1\"}"})"));
    EXPECT_EQ(input[4], json::parse(R"({"type": "function_call_output", "call_id": "call_Xy7", "output": "Finder"})"));
}

TEST_F(ChatGPTMindTest, ReadsTheStreamHoweverItArrives) {
    // The delta event repeats the start of the text that the completed event holds in full. The
    // expected parts show "Looking first." once, so deltas must not be added to the answer.
    const std::vector<std::string> events = {R"({"type":"response.created","response":{"status":"in_progress"}})",
                                             R"({"type":"response.output_text.delta","delta":"Look"})", completed(kCallOutput),
                                             "[DONE]"};
    // Three framings, each whole and split, make six rounds. A split can fall inside an event, so
    // the reader has to keep an unfinished piece until the rest arrives.
    for (const Framing framing : {Framing::length, Framing::chunked, Framing::untilClose}) {
        for (const bool split : {false, true}) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(framing) << " split " << split);
            api_.reply(Reply::events(events, framing, split));
            EXPECT_EQ(run("tok"), kCallParts);
        }
    }

    // Several events in one write, with CR LF line ends and event-name lines.
    Reply crlf;
    crlf.contentType = "text/event-stream";
    crlf.framing = Framing::chunked;
    crlf.pieces = {"event: response.created\r\ndata: " + events[0] + "\r\n\r\nevent: response.completed\r\ndata: " + events[2] +
                       "\r\n\r\ndata: [DONE]\r\n\r\n",
                   ""};
    api_.reply(crlf);
    EXPECT_EQ(run("tok"), kCallParts);

    // The stream halts between its pieces until the test lets it go on.
    Reply halting = Reply::events(events, Framing::chunked, true);
    // The fake stops after three pieces and waits for release(), so the reader must wait with a
    // part of the stream in hand and then carry on from there.
    halting.holdAfter = 3;
    api_.reply(halting);
    // Counted before the round starts, so that the releaser waits for this request and not for one
    // of the earlier ones.
    const std::size_t before = api_.requestCount();
    // run() blocks this thread until the stream ends, so the release has to come from another one.
    // It must be joined before it goes out of scope, since destroying a joinable std::thread ends
    // the process.
    std::thread releaser([this, before] {
        if (api_.waitForRequests(before + 1)) api_.release();
    });
    EXPECT_EQ(run("tok"), kCallParts);
    releaser.join();

    // Bytes that are not UTF-8 reach the parts as replacement characters.
    api_.reply(Reply::events({completed(json::parse(R"([{"type":"message","content":[{"text":"aXb"}]}])"))}, Framing::length));
    // The literal is cut around \xFF because a hex escape takes in as many hex digits as follow,
    // and "b" is one. The reply before it has the same shape with an X in that place, as a
    // comparison.
    Reply broken = Reply::events({R"({"type":"response.completed","response":{"status":"completed","output":)"
                                  R"([{"type":"message","content":[{"text":"a)" "\xFF" R"(b"}]}]}})"},
                                 Framing::length);
    api_.reply(broken);
    EXPECT_EQ(run("tok"), R"([{"text":"aXb"}])");
    // One bad byte becomes U+FFFD, the three bytes EF BF BD, and the letters on both sides stay.
    EXPECT_EQ(run("tok"), "[{\"text\":\"a\xEF\xBF\xBD" "b\"}]");
}

// Failures reach the user by three routes: the HTTP status, an error code in the body, and a
// stream that ends badly or without a completed event. A known code wins over the status: a bare
// 401 means signed out, but a 401 with the not-eligible code gets that code's sentence. A 200
// whose body is a plain error counts as a failure too.
TEST_F(ChatGPTMindTest, WordsEveryFailureAsTheUserShouldReadIt) {
    const std::string usedUp =
        "ChatGPT's included usage is used up. In ChatGPT, open Settings → Usage and allow apps to use credits. "
        "Those credits pay for the rest.";
    struct Case { std::string name; Reply reply; std::string sentence; };
    const Case cases[] = {
        {"401", Reply::text(401, ""), "ChatGPT signed this Mac out. Connect again in Settings."},
        {"401 with a code", Reply::json(401, {{"error", {{"code", "subscription_sharing_user_not_eligible"}}}}),
         "This ChatGPT account can't share its plan with Kestrune."},
        {"429", Reply::json(429, {{"error", {{"message", "Too many"}}}}), usedUp},
        {"403 route", Reply::json(403, {{"error", {{"code", "subscription_sharing_route_not_supported"}}}}),
         "ChatGPT refused the request path."},
        {"500 quoting the token", Reply::json(500, {{"error", {{"message", "bad token sk-live-123"}}}}), "ChatGPT didn't answer."},
        {"302", Reply::text(302, ""), "ChatGPT didn't answer."},
        {"incomplete", Reply::events({R"({"type":"response.incomplete","response":{"status":"incomplete","output":[]}})"}, Framing::chunked),
         "ChatGPT stopped before the answer finished."},
        {"failed", Reply::events({R"({"type":"response.failed","response":{"error":{"code":"subscription_sharing_usage_unavailable"}}})"},
                                 Framing::length),
         "ChatGPT couldn't check usage. Try again in a moment."},
        {"error event", Reply::events({R"({"type":"error","message":"sk-live-123"})"}, Framing::length), "ChatGPT didn't answer."},
        {"only done", Reply::events({"[DONE]"}, Framing::untilClose), "ChatGPT didn't finish answering."},
        {"empty", Reply::text(200, ""), "ChatGPT didn't finish answering."},
        {"plain error", Reply::json(200, {{"error", {{"code", "subscription_sharing_unsupported_capability"}}}}),
         "ChatGPT refused part of this request."},
    };
    // The token matches the one quoted in two of the replies, and the exact sentences show that it
    // is not passed on. The resulting error is a 400 whatever status the API sent.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        api_.reply(c.reply);
        EXPECT_EQ(serviceFailure([&] { run("sk-live-123"); }), ServiceError(c.sentence, 400));
    }
    // One request for each case, so no failure here is tried again.
    EXPECT_EQ(api_.requestCount(), std::size(cases));
}

TEST_F(ChatGPTMindTest, RefusesAMissingTokenAndABadAddressBeforeSending) {
    // A line break inside the token would end the Authorization header and start another. The NUL
    // case gives its length of 6 because a std::string made from the bare literal would stop at
    // "tok". A leading blank before real text is accepted, as the first test's " tok" shows.
    const std::string tokens[] = {"", "  \n\t", "tok\r\nX-Other: 1", "tok\n", std::string("tok\0en", 6)};
    for (const auto& token : tokens)
        EXPECT_EQ(serviceFailure([&] { run(token); }), ServiceError("Connect ChatGPT in Settings.", 400)) << token;

    // The token is good here, so the sentence can come only from the address: ftp is no scheme for
    // the API.
    ChatGPTMind misaddressed(http_, "ftp://127.0.0.1", "tok", "gpt-6.1-sol");
    EXPECT_EQ(serviceFailure([&] { misaddressed.complete(textRound("s", "[]", "[]", false, nullptr)); }),
              ServiceError("The model URL is invalid.", 400));
    EXPECT_EQ(api_.requestCount(), 0u);
}

TEST_F(ChatGPTMindTest, ASilentOrStalledStreamTimesOut) {
    // A time-out of 300 ms keeps the two waits below short.
    ChatGPTMind hasty(http_, api_.baseUrl(), "tok", "gpt-6.1-sol", std::chrono::milliseconds(300));
    Reply silent = Reply::json(200, json::object());
    // Held back entirely, so not even the status line's answer can end the wait.
    silent.hold = true;
    api_.reply(silent);
    EXPECT_EQ(serviceFailure([&] { hasty.complete(textRound("s", "[]", "[]", false, nullptr)); }), ServiceError("ChatGPT didn't answer.", 400));

    // The time-out covers the stream's body too, not only the wait for its first byte.
    Reply stalled = Reply::events({R"({"type":"response.created"})", completed(json::array())}, Framing::chunked);
    // The first event gets through and the completed one does not, so the time-out has to end a
    // round that has already begun to receive.
    stalled.holdAfter = 1;
    api_.reply(stalled);
    EXPECT_EQ(serviceFailure([&] { hasty.complete(textRound("s", "[]", "[]", false, nullptr)); }), ServiceError("ChatGPT didn't answer.", 400));
    EXPECT_EQ(api_.requestCount(), 2u);

    // Nothing listens at this address. A refused connection gives the same sentence as silence, so
    // the user sees no transport detail.
    ChatGPTMind unreachable(http_, closedBaseUrl(), "tok", "gpt-6.1-sol");
    EXPECT_EQ(serviceFailure([&] { unreachable.complete(textRound("s", "[]", "[]", false, nullptr)); }),
              ServiceError("ChatGPT didn't answer.", 400));
}

// The round is cancelled once while it waits for an answer and once in the middle of a stream,
// since the flag has to be noticed in both places.
TEST_F(ChatGPTMindTest, CancellingIsNotAFailureToAnswer) {
    Reply silent = Reply::json(200, json::object());
    silent.hold = true;
    Reply stalled = Reply::events({R"({"type":"response.created"})", completed(json::array())}, Framing::chunked);
    stalled.holdAfter = 1;
    for (const Reply& reply : {silent, stalled})
        expectCancelledInFlight(reply, [&](const CancelFlag& flag) { run("tok", kContents, false, flag); });
}

class ChatGPTMindLedgerTest : public ChatGPTMindTest {};

TEST_F(ChatGPTMindLedgerTest, TheTokenStaysOutOfTheLedger) {
    TempDataHome home;
    FakeClock clock;
    // The provider's own token is empty, so the token reaches the mind through the choice that
    // select() returns.
    ServiceMinds minds(http_, {.chatGPT = {"", api_.baseUrl()}});
    const auto folder = home.root() / "KestruneCloud";
    ModelGateway gateway(minds.routed, folder, clock);

    // One round succeeds and the other fails with a body that quotes the token, so the ledger is
    // checked for both outcomes.
    api_.reply(Reply::events({completed(json::array())}, Framing::length));
    api_.reply(Reply::text(401, "token sk-live-123 expired"));
    EXPECT_EQ(partsText(gateway.complete(textRound("s", "[]", "[]", false, nullptr, gateway.select("", "chatgpt", "sk-live-123")))), "[]");
    EXPECT_EQ(serviceFailure([&] { gateway.complete(textRound("s", "[]", "[]", false, nullptr, gateway.select("o9", "chatgpt", "sk-live-123"))); }),
              ServiceError("ChatGPT signed this Mac out. Connect again in Settings.", 400));
    EXPECT_EQ(api_.requests().at(1).json["model"], "o9");

    const auto ledger = Files::read(folder / "model-ledger.jsonl");
    ASSERT_TRUE(ledger);
    // One line for each round, the failed one included.
    EXPECT_EQ(std::count(ledger->begin(), ledger->end(), '\n'), 2);
    EXPECT_NE(ledger->find(R"("provider":"chatgpt")"), std::string::npos);
    // Searching for the start of the token also catches a copy that was cut short.
    EXPECT_EQ(ledger->find("sk-live"), std::string::npos);
}

}  // namespace
}  // namespace kestrune
