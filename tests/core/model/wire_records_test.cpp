/*
 * Checks the JSON form of the records exchanged with the cloud service: replies with their calls,
 * call results, accounts and the small envelopes around them. Records are written through
 * nlohmann::json conversions and mostly read through JsonFields, whose failures name the offending
 * field in a sentence. The rules are the same throughout: a missing or mistyped required field is
 * refused, an absent optional is left out when writing, and null in an optional field reads as
 * absent.
 */
#include "core/model/account_standing.h"
#include "core/model/cloud_call.h"
#include "core/model/cloud_reply.h"
#include "core/model/cloud_result.h"
#include "core/model/envelopes.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "core/model/json_box.h"
#include "core/model/json_fields.h"
#include "fakes/failure_sentence.h"

namespace kestrune {
namespace {

// Parses the text and decodes it in one step. The text must be valid JSON, since a syntax error
// would come from the parser and not as one of the sentences tested here.
template <class T>
T read(std::string_view text) {
    return JsonFields::decode<T>(nlohmann::json::parse(text));
}

// Shared by several tests and never changed; its fields are the email and the engine title.
const AccountStanding account{"ana@example.com", "Gemini 3.5 Flash"};

TEST(WireRecordsTest, CloudReplyWritesPresentOptionalsOnlyAndReadsBack) {
    const CloudReply full{"t1", {{"click", {{"element", "3"}, {"summary", "Open"}}}, {"observe", {}}}, "Working", "Stopped.", account};
    const auto written = nlohmann::json(full);
    // Keys come out in alphabetical order because nlohmann::json keeps objects sorted, not in the
    // order the record declares them. That makes an exact text comparison possible.
    EXPECT_EQ(JSONBox::encodeJson(written),
              R"({"account":{"email":"ana@example.com","engine":"Gemini 3.5 Flash"},)"
              R"("calls":[{"arguments":{"element":"3","summary":"Open"},"name":"click"},{"arguments":{},"name":"observe"}],)"
              R"("failure":"Stopped.","id":"t1","text":"Working"})");
    EXPECT_EQ(written.get<CloudReply>(), full);

    // Both optionals are absent and there are no calls.
    const CloudReply bare{"t2", {}, std::nullopt, std::nullopt, account};
    const auto bareJson = nlohmann::json(bare);
    EXPECT_FALSE(bareJson.contains("text"));
    EXPECT_FALSE(bareJson.contains("failure"));
    // An empty list of calls is still written, as [], because reading requires the field.
    EXPECT_EQ(bareJson.at("calls"), nlohmann::json::array());

    const std::string accountJson = R"("account":{"email":"ana@example.com","engine":"Gemini 3.5 Flash"})";
    EXPECT_EQ(read<CloudReply>(R"({"id":"t2","calls":[],)" + accountJson + "}"), bare);
    // Explicit nulls and the unknown field "more" must make no difference to the record.
    const auto withNulls = read<CloudReply>(R"({"id":"t2","calls":[],"text":null,"failure":null,"more":1,)" + accountJson + "}");
    EXPECT_EQ(withNulls, bare);
    // Writing the record again leaves the nulls out instead of repeating them.
    EXPECT_EQ(nlohmann::json(withNulls), bareJson);
}

TEST(WireRecordsTest, RecordsRefuseMissingOrMistypedRequiredFields) {
    struct Case { std::string_view what, json, sentence; };
    // The sentence names the field at fault inside a nested record, so an account lacking its
    // engine reports "engine", not "account". A bad element has no name of its own: a numeric
    // argument is reported as "arguments" and a call that is no object as "calls". Null in a
    // required field counts as the wrong type, not as missing.
    const Case cases[] = {
        {"reply without calls", R"({"id":"t","account":{"email":"a","engine":"e"}})", R"(The "calls" field is missing.)"},
        {"reply with calls null", R"({"id":"t","calls":null,"account":{"email":"a","engine":"e"}})", R"(The "calls" field has the wrong type.)"},
        {"account without engine", R"({"id":"t","calls":[],"account":{"email":"a"}})", R"(The "engine" field is missing.)"},
        {"account not an object", R"({"id":"t","calls":[],"account":"a"})", R"(The "account" field has the wrong type.)"},
        {"text not a string", R"({"id":"t","calls":[],"text":3,"account":{"email":"a","engine":"e"}})", R"(The "text" field has the wrong type.)"},
        {"argument that is a number", R"({"id":"t","calls":[{"name":"wait","arguments":{"ms":500}}],"account":{"email":"a","engine":"e"}})",
         R"(The "arguments" field has the wrong type.)"},
        {"call without arguments", R"({"id":"t","calls":[{"name":"observe"}],"account":{"email":"a","engine":"e"}})",
         R"(The "arguments" field is missing.)"},
        {"call that is not an object", R"({"id":"t","calls":["observe"],"account":{"email":"a","engine":"e"}})",
         R"(The "calls" field has the wrong type.)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(failureOf([&] { read<CloudReply>(c.json); }), c.sentence);
    }
    // At the top level there is no field to name, so the sentence speaks of the record.
    EXPECT_EQ(failureOf([] { read<CloudReply>("[]"); }), "The record is not a JSON object.");
}

TEST(WireRecordsTest, CallsResultsAndAccountsRoundTrip) {
    // Quotes inside a value and an empty value must both come back unchanged.
    const CloudCall call{"execute_script", {{"code", "tell app \"Finder\" to 1"}, {"summary", ""}}};
    EXPECT_EQ(nlohmann::json(call).get<CloudCall>(), call);
    EXPECT_EQ(nlohmann::json(CloudCall{"done", {}}).dump(), R"({"arguments":{},"name":"done"})");

    const CloudResult withImage{"screenshot", "status: ok", "/9j/4AAQ"};
    EXPECT_EQ(nlohmann::json(withImage).get<CloudResult>(), withImage);
    const CloudResult plain{"observe", "status: ok\noutput: x", std::nullopt};
    // Without an image the key is left out altogether, not written as null.
    EXPECT_EQ(nlohmann::json(plain).dump(), R"({"name":"observe","result":"status: ok\noutput: x"})");
    EXPECT_EQ(read<CloudResult>(R"({"name":"observe","result":"status: ok\noutput: x"})"), plain);
    EXPECT_EQ(failureOf([] { read<CloudResult>(R"({"name":"observe"})"); }), R"(The "result" field is missing.)");
    // An optional field may be absent or null, but a value of another type is still refused.
    EXPECT_EQ(failureOf([] { read<CloudResult>(R"({"name":"a","result":"b","image":false})"); }),
              R"(The "image" field has the wrong type.)");

    EXPECT_EQ(nlohmann::json(account).dump(), R"({"email":"ana@example.com","engine":"Gemini 3.5 Flash"})");
    EXPECT_EQ(nlohmann::json(account).get<AccountStanding>(), account);
}

TEST(WireRecordsTest, EnvelopesReadTheServiceReplies) {
    const auto auth = read<AuthEnvelope>(R"({"token":"","account":{"email":"a@b.c","engine":"GPT-4o"}})");
    EXPECT_EQ(auth.token, "");  // an empty token still reads: emptiness is the caller's business
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(auth.account, (AccountStanding{"a@b.c", "GPT-4o"}));
    EXPECT_EQ(failureOf([] { read<AuthEnvelope>(R"({"account":{"email":"a","engine":"e"}})"); }),
              R"(The "token" field is missing.)");

    // The additional "ok" field is ignored here.
    EXPECT_EQ(read<AccountEnvelope>(R"({"account":{"email":"a","engine":"e"},"ok":true})").account,
              (AccountStanding{"a", "e"}));
    EXPECT_EQ(failureOf([] { read<AccountEnvelope>("{}"); }), R"(The "account" field is missing.)");

    EXPECT_EQ(read<OkEnvelope>(R"({"ok":true})").ok, true);
    EXPECT_EQ(read<OkEnvelope>(R"({"ok":false})").ok, false);
    // Absent and null both read as nullopt, which stays distinct from an explicit false.
    EXPECT_EQ(read<OkEnvelope>("{}").ok, std::nullopt);
    EXPECT_EQ(read<OkEnvelope>(R"({"ok":null})").ok, std::nullopt);
    EXPECT_EQ(failureOf([] { read<OkEnvelope>(R"({"ok":"yes"})"); }), R"(The "ok" field has the wrong type.)");
}

}  // namespace
}  // namespace kestrune
