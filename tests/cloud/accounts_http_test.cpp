// Accounts and sign-in sessions through the service executable, as the desktop client reaches them.

#include "fakes/cloud_process.h"
#include "fakes/raw_http.h"
#include "fakes/service_requests.h"
#include "fakes/temp_data_home.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

using nlohmann::json;

namespace {

// The address as the service must give it back after trimming and lowercasing. Tests compare the
// whole object, so an extra field in a reply's account fails them as surely as a wrong one.
const json account = {{"email", "ada@example.com"}, {"engine", "Gemini 3.5 Flash"}};

// Parses with exceptions off: a missing or malformed file comes back as a discarded value, which
// is neither array nor object, instead of throwing out of the test.
json readFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    return json::parse(in, nullptr, false);
}

// Cuts the status line out of the head at the first line break and compares it whole, reason
// phrase included, for example "HTTP/1.1 401 Unauthorized". The body must hold the sentence and
// nothing else. These are EXPECT checks, so a mismatch lets the remaining cases run.
void expectError(const ServiceReply& reply, int status, const std::string& reason, const std::string& sentence) {
    EXPECT_EQ(reply.raw.head.substr(0, reply.raw.head.find("\r\n")), "HTTP/1.1 " + std::to_string(status) + " " + reason);
    EXPECT_EQ(reply.json, json({{"error", sentence}}));
    EXPECT_EQ(reply.raw.header("Content-Type"), "application/json");
}

// The service over a data folder that outlives it, so that a second start reads what the first wrote.
class AccountsHttpTest : public testing::Test {
protected:
    // emplace leaves a key that is already there alone, so a value the test passes in wins over
    // these defaults. Port 0 lets the system pick a free port, which is why callers ask the
    // process for its port. The check is an EXPECT because ASSERT cannot be used in a function
    // that returns a value.
    std::unique_ptr<CloudProcess> startService(std::map<std::string, std::string> environment = {}) {
        environment.emplace("KESTRUNE_PORT", "0");
        environment.emplace("XDG_DATA_HOME", data.root().string());
        auto process = std::make_unique<CloudProcess>(KESTRUNE_CLOUD_BINARY, environment);
        EXPECT_TRUE(process->listening()) << process->stop();
        return process;
    }
    std::filesystem::path folder() const { return data.root() / "KestruneCloud"; }

    // GoogleTest builds a new fixture for each test, so the starts within one test share this
    // object and separate tests do not.
    TempDataHome data;
};

}  // namespace

TEST_F(AccountsHttpTest, JoinsSignsInReportsAndSignsOut) {
    auto service = startService();
    const auto port = service->port();

    // Spaces, capitals and a line break surround the same address; the reply has to show it in its
    // plain form.
    const auto joined = callService(port, "POST", "/v1/join", {{"email", "  Ada@Example.COM\n"}, {"password", "correct horse"}});
    ASSERT_EQ(joined.raw.status, 200) << joined.raw.body;
    EXPECT_EQ(joined.json["account"], account);
    const auto firstToken = joined.json["token"].get<std::string>();
    EXPECT_EQ(firstToken.size(), 72u);

    // Written differently from the join, so sign-in finds the account only if it normalizes the
    // address in the same way.
    const auto signedIn = callService(port, "POST", "/v1/session", {{"email", "ADA@example.com"}, {"password", "correct horse"}});
    ASSERT_EQ(signedIn.raw.status, 200) << signedIn.raw.body;
    EXPECT_EQ(signedIn.json["account"], account);
    const auto secondToken = signedIn.json["token"].get<std::string>();
    EXPECT_NE(secondToken, firstToken);

    // A second sign-in adds a session and does not replace the first: both tokens must work at the
    // same time.
    for (const auto& token : {firstToken, secondToken}) {
        const auto standing = callService(port, "GET", "/v1/account", nullptr, token);
        EXPECT_EQ(standing.raw.status, 200);
        EXPECT_EQ(standing.json, json({{"account", account}}));
    }

    // The request carries no body, so the token alone says which session ends.
    const auto ended = callService(port, "POST", "/v1/session/end", nullptr, firstToken);
    EXPECT_EQ(ended.raw.status, 200);
    EXPECT_EQ(ended.json, json({{"ok", true}}));
    expectError(callService(port, "GET", "/v1/account", nullptr, firstToken), 401, "Unauthorized", "Sign in to Kestrune.");
    // The other session of the same account goes on, also after a restart from the files.
    EXPECT_EQ(callService(port, "GET", "/v1/account", nullptr, secondToken).raw.status, 200);
    // Let go before the files are read and before another service starts over the same folder.
    service.reset();

    const auto accounts = readFile(folder() / "accounts.json");
    // Checked with ASSERT because the lines below index into the array.
    ASSERT_TRUE(accounts.is_array());
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0]["email"], "ada@example.com");
    EXPECT_EQ(accounts[0]["kdf"], "pbkdf2");
    const auto sessions = readFile(folder() / "sessions.json");
    ASSERT_TRUE(sessions.is_object());
    // Two sessions were opened and one was ended, which leaves one. The object is keyed by token,
    // so the survivor is looked up directly.
    EXPECT_EQ(sessions.size(), 1u);
    EXPECT_TRUE(sessions.contains(secondToken));

    // The new process has a port of its own, so the calls below ask for it again and do not reuse
    // the earlier one.
    service = startService();
    EXPECT_EQ(callService(service->port(), "GET", "/v1/account", nullptr, secondToken).json, json({{"account", account}}));
    EXPECT_EQ(callService(service->port(), "POST", "/v1/session", {{"email", "ada@example.com"}, {"password", "correct horse"}}).raw.status,
              200);
}

TEST_F(AccountsHttpTest, AnswersEachRefusalWithItsSentenceAndStatus) {
    auto service = startService();
    const auto port = service->port();
    // The cases lean on this account: "join again" needs it to exist, and "wrong password" needs a
    // stored password to differ from.
    ASSERT_EQ(callService(port, "POST", "/v1/join", {{"email", "ada@example.com"}, {"password", "correct horse"}}).raw.status, 200);

    struct Case {
        std::string what, method, path;
        json body;
        std::optional<std::string> token;
        int status;
        std::string reason, sentence;
    };
    // A wrong password and an unknown address get the same status and sentence, so the reply does
    // not tell which addresses have accounts. "1234567" is seven characters, one below the limit,
    // and gets 400 at sign-in too, although the account exists. A body that is not an object is
    // answered like a missing email. Paths and methods match exactly, but a query is left out of
    // the match: "/v1/session?x=1" reaches sign-in and gives 401, not 404.
    const Case cases[] = {
        {"join again", "POST", "/v1/join", {{"email", " ADA@example.com"}, {"password", "another password"}}, {}, 409, "Error",
         "That account already exists. Sign in."},
        {"no at sign", "POST", "/v1/join", {{"email", "ada.example.com"}, {"password", "correct horse"}}, {}, 400, "Error",
         "Enter the email for your Kestrune account."},
        {"no dot", "POST", "/v1/join", {{"email", "ada@example"}, {"password", "correct horse"}}, {}, 400, "Error",
         "Enter the email for your Kestrune account."},
        {"begins with at", "POST", "/v1/session", {{"email", "@example.com"}, {"password", "correct horse"}}, {}, 400, "Error",
         "Enter the email for your Kestrune account."},
        {"short password, join", "POST", "/v1/join", {{"email", "bo@example.com"}, {"password", "1234567"}}, {}, 400, "Error",
         "Use at least 8 characters."},
        {"short password, sign-in", "POST", "/v1/session", {{"email", "ada@example.com"}, {"password", "1234567"}}, {}, 400, "Error",
         "Use at least 8 characters."},
        {"wrong password", "POST", "/v1/session", {{"email", "ada@example.com"}, {"password", "wrong horse"}}, {}, 401, "Unauthorized",
         "That email or password doesn't match."},
        {"no such account", "POST", "/v1/session", {{"email", "bo@example.com"}, {"password", "correct horse"}}, {}, 401,
         "Unauthorized", "That email or password doesn't match."},
        {"a body that is not an object", "POST", "/v1/join", json::array({"ada@example.com"}), {}, 400, "Error",
         "Enter the email for your Kestrune account."},
        {"account without a token", "GET", "/v1/account", nullptr, {}, 401, "Unauthorized", "Sign in to Kestrune."},
        {"account with an unknown token", "GET", "/v1/account", nullptr, "nope", 401, "Unauthorized", "Sign in to Kestrune."},
        {"open without the switch", "POST", "/v1/open", nullptr, {}, 401, "Unauthorized", "Sign in to Kestrune."},
        {"a trailing slash", "POST", "/v1/join/", {{"email", "cy@example.com"}, {"password", "correct horse"}}, {}, 404, "Not Found",
         "Kestrune doesn't know that request."},
        {"a method in lower case", "post", "/v1/session", {{"email", "ada@example.com"}, {"password", "correct horse"}}, {}, 404,
         "Not Found", "Kestrune doesn't know that request."},
        {"the account read with POST", "POST", "/v1/account", nullptr, {}, 404, "Not Found", "Kestrune doesn't know that request."},
        {"a query after the path", "POST", "/v1/session?x=1", {{"email", "ada@example.com"}, {"password", "wrong horse"}}, {}, 401,
         "Unauthorized", "That email or password doesn't match."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectError(callService(port, c.method, c.path, c.body, c.token), c.status, c.reason, c.sentence);
    }
    // None of the refusals made an account; the trailing slash did not join either.
    EXPECT_EQ(readFile(folder() / "accounts.json").size(), 1u);
}

TEST_F(AccountsHttpTest, OpensTheLocalAccountOnlyWhenTheSwitchIsExactlyOne) {
    // An optional without a value starts the service without the variable; one holding "" sets it
    // to empty. Both must leave the switch off, as must "1" with a space on either side.
    for (const std::optional<std::string>& value : {std::optional<std::string>(), std::optional<std::string>("0"),
                                                   std::optional<std::string>("true"), std::optional<std::string>(" 1"),
                                                   std::optional<std::string>("1 "), std::optional<std::string>("")}) {
        SCOPED_TRACE(value ? "\"" + *value + "\"" : "unset");
        auto service = value ? startService({{"KESTRUNE_DEV_OPEN", *value}}) : startService();
        expectError(callService(service->port(), "POST", "/v1/open"), 401, "Unauthorized", "Sign in to Kestrune.");
    }
    // Has to come before the successful open below, which writes this file.
    EXPECT_FALSE(std::filesystem::exists(folder() / "accounts.json"));

    auto service = startService({{"KESTRUNE_DEV_OPEN", "1"}});
    const auto first = callService(service->port(), "POST", "/v1/open");
    const auto second = callService(service->port(), "POST", "/v1/open");
    ASSERT_EQ(first.raw.status, 200) << first.raw.body;
    const json local = {{"email", "local@kestrune"}, {"engine", "Gemini 3.5 Flash"}};
    EXPECT_EQ(first.json["account"], local);
    EXPECT_EQ(second.json["account"], local);
    // Each open starts a session of its own on the same account.
    EXPECT_NE(first.json["token"], second.json["token"]);
    EXPECT_EQ(callService(service->port(), "GET", "/v1/account", nullptr, second.json["token"].get<std::string>()).json,
              json({{"account", local}}));
    // One local account however often it is opened, and nobody signs in to it with a password.
    EXPECT_EQ(readFile(folder() / "accounts.json").size(), 1u);
    // The address has no dot after the at sign, so it fails the same email check as "ada@example"
    // above: 400, not the 401 of a wrong password.
    expectError(callService(service->port(), "POST", "/v1/session", {{"email", "local@kestrune"}, {"password", "anything at all"}}), 400,
                "Error", "Enter the email for your Kestrune account.");
}

// A disk that refuses the write (here: folders where accounts.json and waitlist.json belong) gets
// no change answered as saved: the request fails as any failure does, the operator reads why, and
// a restart finds nothing that was refused.
TEST_F(AccountsHttpTest, AnswersAChangeItCannotSaveAsAFailure) {
    {
        auto service = startService();
        const auto port = service->port();
        // Made once the service is listening, so its start succeeds and only the later writes
        // fail. A folder in the file's place stops the write even for a user whom permission bits
        // would not stop.
        std::filesystem::create_directories(folder() / "accounts.json");
        std::filesystem::create_directories(folder() / "waitlist.json");
        const auto joined = callService(port, "POST", "/v1/join", {{"email", "ada@example.com"}, {"password", "correct horse"}});
        expectError(joined, 500, "Error", "Kestrune couldn't finish that.");
        // Goes to the same process after the failed join, so it also shows that one failed save
        // does not end the service.
        const auto listed = callService(port, "POST", "/api/waitlist", {{"email", "ada@example.com"}});
        expectError(listed, 500, "Error", "Kestrune couldn't finish that.");
        service->stop();
        auto lines = service->errorLines();
        // An empty last entry would shift the two lines compared below.
        if (!lines.empty() && lines.back().empty()) lines.pop_back();
        // Guards the iterator arithmetic that follows, since end() - 2 needs two elements. Only
        // the last two lines are compared, in the order of the requests, so earlier output does
        // not matter.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
                  (std::vector<std::string>{"Kestrune couldn't save accounts.json: Is a directory.",
                                            "Kestrune couldn't save waitlist.json: Is a directory."}));
    }
    // remove deletes a folder only when it is empty and throws otherwise, so this also fails if
    // something was left inside.
    std::filesystem::remove(folder() / "accounts.json");
    std::filesystem::remove(folder() / "waitlist.json");
    auto service = startService();
    const auto port = service->port();
    // Three signs that nothing refused was kept: sign-in finds no account, the same join succeeds
    // where a kept account would give 409, and the waitlist reports the address as new.
    EXPECT_EQ(callService(port, "POST", "/v1/session", {{"email", "ada@example.com"}, {"password", "correct horse"}}).raw.status, 401);
    EXPECT_EQ(callService(port, "POST", "/v1/join", {{"email", "ada@example.com"}, {"password", "correct horse"}}).raw.status, 200);
    EXPECT_EQ(callService(port, "POST", "/api/waitlist", {{"email", "ada@example.com"}}).json,
              json({{"email", "ada@example.com"}, {"already", false}}));
}
