// The client against the service executable itself, with a loopback stand-in for the Gemini API.

#include "core/client/cloud_client.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "fakes/cloud_process.h"
#include "fakes/failure_sentence.h"
#include "fakes/fake_model_api.h"
#include "fakes/fake_user_defaults.h"
#include "fakes/temp_data_home.h"

namespace kestrune {
namespace {

using nlohmann::json;

const AccountStanding local{"local@kestrune", "Gemini 3.5 Flash"};
const AccountStanding ada{"ada@example.com", "Gemini 3.5 Flash"};

// The braces at the call sites decide the shape: three levels, as in {{{"text", "Reading."}}},
// make a JSON array holding one object, which is what "parts" takes, while two levels would make
// the object alone.
FakeModelApi::Reply gemini(json parts) {
    return FakeModelApi::Reply::json(200, {{"candidates", json::array({{{"content", {{"role", "model"}, {"parts", std::move(parts)}}}}})}});
}

class CloudClientServiceTest : public testing::Test {
protected:
    void SetUp() override {
        service_ = std::make_unique<CloudProcess>(KESTRUNE_CLOUD_BINARY, std::map<std::string, std::string>{
                                                                             {"KESTRUNE_PORT", "0"},
                                                                             {"KESTRUNE_DEV_OPEN", "1"},
                                                                             {"KESTRUNE_GEMINI_URL", model_.baseUrl()},
                                                                             {"GEMINI_API_KEY", "test-gemini-key"},
                                                                             {"XDG_DATA_HOME", data_.root().string()},
                                                                         });
        // A fatal failure in SetUp keeps the test body from running against a service that never
        // came up. The text from stop() is fetched only when the check fails.
        ASSERT_TRUE(service_->listening()) << service_->stop();
        address_ = "http://127.0.0.1:" + std::to_string(service_->port());
    }
    // Each call gives a client with no token of its own, so several sessions can exist side by
    // side in one test.
    std::unique_ptr<CloudClient> client() { return std::make_unique<CloudClient>(http_, defaults_, address_, ""); }

    FakeModelApi model_;
    TempDataHome data_;
    std::unique_ptr<CloudProcess> service_;
    std::string address_;
    CurlHttpClient http_;
    FakeUserDefaults defaults_;
};

TEST_F(CloudClientServiceTest, OpensJoinsSignsInRefreshesAndSignsOut) {
    const auto opener = client();
    EXPECT_EQ(opener->open(), local);
    EXPECT_EQ(opener->standing(), local);
    EXPECT_EQ(opener->refresh(), local);

    const auto joiner = client();
    EXPECT_EQ(joiner->join("ada@example.com", "correct horse"), ada);
    // A fresh client makes this attempt, so the refusal comes from the stored account and not from
    // the joiner's session.
    EXPECT_EQ(failureOf([&] { client()->join("ada@example.com", "correct horse"); }), "That account already exists. Sign in.");

    const auto user = client();
    EXPECT_EQ(failureOf([&] { user->signIn("ada@example.com", "wrong horse"); }), "That email or password doesn't match.");
    EXPECT_FALSE(user->token());
    EXPECT_EQ(user->signIn("ada@example.com", "correct horse"), ada);
    EXPECT_EQ(user->refresh(), ada);
    const auto token = user->token();
    ASSERT_TRUE(token);
    // Signing in opens a second session for the same account instead of handing out the joined
    // one. That is why ending one of them below can leave the other working.
    EXPECT_NE(token, joiner->token());

    user->signOut();
    EXPECT_FALSE(user->token());
    EXPECT_FALSE(user->standing());
    EXPECT_EQ(failureOf([&] { user->refresh(); }), "Sign in to Kestrune.");
    // The service ended that session: the old token is refused there, in the service's words.
    user->setToken(token);
    EXPECT_EQ(failureOf([&] { user->refresh(); }), "Sign in to Kestrune.");
    EXPECT_EQ(user->standing(), std::nullopt);
    // The joined session is another one and lives on.
    EXPECT_EQ(joiner->refresh(), ada);
}

TEST_F(CloudClientServiceTest, RunsATaskFromStartToFinish) {
    const auto user = client();
    user->join("ada@example.com", "correct horse");
    const auto adaToken = user->token();
    // Opening swaps Ada's token for a local one. Putting hers back afterwards leaves the token and
    // the remembered standing in disagreement until the next round answers.
    user->open();
    EXPECT_EQ(user->standing(), local);
    // Each round replaces the account with the one the service answers for the token in use.
    user->setToken(adaToken);

    auto context = HostContext::make("com.apple.TextEdit", "TextEdit");
    context.windowTitle = "Letter";
    model_.reply(gemini({{{"functionCall", {{"name", "inspect_app"}, {"args", json::object()}}}}}));
    const auto started = user->start("Make the title bold", context, "", "", "", "Gemini", false, false, "");
    ASSERT_EQ(started.calls.size(), 1u);
    EXPECT_EQ(started.calls[0].name, "inspect_app");
    EXPECT_FALSE(started.failure);
    EXPECT_EQ(user->standing(), ada);

    // An answer in words after reads only is asked for once more; the second one stands.
    model_.reply(gemini({{{"text", "Reading."}}}));
    model_.reply(gemini({{{"text", "The title is bold."}}}));
    const auto resumed = user->resume(started.id, {{"inspect_app", "status: ok\noutput: TextEdit, Letter", std::nullopt}}, std::nullopt);
    EXPECT_EQ(resumed.id, started.id);
    EXPECT_TRUE(resumed.calls.empty());
    EXPECT_EQ(resumed.text, "The title is bold.");
    // One request came from start and two from resume, as the first text was not accepted. Index 1
    // is therefore the first request that could carry the tool result, and the fatal check guards
    // that index.
    ASSERT_EQ(model_.requestCount(), 3u);
    // The tool result reached the model as the answer to its call.
    EXPECT_NE(model_.requests()[1].body.find("TextEdit, Letter"), std::string::npos);

    user->finish(started.id);
    // A finished id is refused even with no results to deliver, and the refusal leaves the
    // standing untouched.
    EXPECT_EQ(failureOf([&] { user->resume(started.id, {}, std::nullopt); }), "That request ended. Ask again.");
    EXPECT_EQ(user->standing(), ada);
}

TEST_F(CloudClientServiceTest, ChecksForUpdatesSignedOut) {
    const auto user = client();
    // The check works with no session, and asking must not open one as a side effect.
    EXPECT_EQ(user->updateNotice(ReleaseIdentity("1.2 b", 42, "", "stable", "")), UpdateNotice::unpublished());
    EXPECT_FALSE(user->token());
}

}  // namespace
}  // namespace kestrune
