// The service's files through hard kills: clients join, sign up for the waitlist and publish
// updates while the service is killed with SIGKILL at a random point, and whatever the service
// answered before the kill is there after a restart over the same data folder.

#include "fakes/cloud_process.h"
#include "fakes/raw_http.h"
#include "fakes/service_requests.h"
#include "fakes/temp_data_home.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view adminKey = "durability-admin-key";
constexpr int rounds = 6;
constexpr int joinClients = 4;
constexpr int waitlistClients = 4;
constexpr int requestsPerClient = 150;                // per round; the kill normally comes long before
constexpr auto replyLimit = std::chrono::seconds(30);  // one reply, on a machine busy with other builds
constexpr auto roundLimit = std::chrono::seconds(15);  // the kill comes at the latest then
constexpr auto testBudget = std::chrono::seconds(45);  // no round starts after this

// The seed from KESTRUNE_TEST_SEED when set, so that a failing run can be repeated; otherwise a fresh one.
std::uint64_t chooseSeed() {
    if (const char* given = std::getenv("KESTRUNE_TEST_SEED")) return std::strtoull(given, nullptr, 10);
    return std::random_device()();
}

// One request on its own connection; status 0 when no whole reply came (the service was killed).
ServiceReply ask(std::uint16_t port, const std::string& request) {
    RawConnection connection(port);
    ServiceReply reply{};
    if (!connection.send(request)) return reply;
    reply.raw = parseReply(connection.receiveAll(replyLimit).bytes);
    const auto length = reply.raw.header("Content-Length");
    if (!length || reply.raw.body.size() != std::stoull(*length)) return {};
    reply.json = json::parse(reply.raw.body, nullptr, false);
    if (reply.json.is_discarded()) reply.json = nullptr;
    return reply;
}

json readFile(const fs::path& file) {
    std::ifstream in(file);
    // A store writes its file at its first change: on a slow machine a round may end before the
    // first join is answered, and a file not there yet holds no records.
    if (!in) return json::array();
    return json::parse(in, nullptr, false);
}

// What the clients were answered, across every round.
struct Ledger {
    struct Account {
        std::string email, password, token;
    };
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Account> accounts;
    std::map<std::string, std::string> waitlist;  // address -> source
    std::int64_t publishedBuild = 0;              // the highest build whose publication was answered
    std::int64_t sentBuild = 0;                   // the highest build sent
    std::size_t answeredThisRound = 0;
    // Joins derive a key and so answer far slower than the rest (slowest in sanitized builds); the
    // kill waits for one, so that every round puts an answered account at risk.
    std::size_t joinsThisRound = 0;
    std::vector<std::string> faults;  // whole replies that were not the expected success

    void answered() {
        ++answeredThisRound;
        changed.notify_all();
    }
};

class DurabilityTest : public testing::Test {
protected:
    std::unique_ptr<CloudProcess> startService() {
        auto process = std::make_unique<CloudProcess>(
            KESTRUNE_CLOUD_BINARY,
            std::map<std::string, std::string>{
                {"KESTRUNE_PORT", "0"}, {"XDG_DATA_HOME", data.root().string()}, {"KESTRUNE_ADMIN", std::string(adminKey)}});
        EXPECT_TRUE(process->listening()) << process->stop();
        return process;
    }
    fs::path folder() const { return data.root() / "KestruneCloud"; }

    // Clients of one round: each runs until the service stops answering or its count is done.
    void runClients(std::uint16_t port, int round, std::vector<std::thread>& threads) {
        for (int client = 0; client < joinClients; ++client)
            threads.emplace_back([this, port, round, client] {
                for (int n = 0; n < requestsPerClient; ++n) {
                    const auto email = "r" + std::to_string(round) + "j" + std::to_string(client) + "n" + std::to_string(n) + "@example.com";
                    const auto password = "password " + email;
                    ServiceReply reply;
                    try {
                        reply = ask(port, serviceRequest("POST", "/v1/join", {{"email", email}, {"password", password}}));
                    } catch (const std::runtime_error&) {
                        return;  // refused: the service is gone
                    }
                    std::lock_guard guard(ledger.lock);
                    if (reply.raw.status == 0) return;
                    if (reply.raw.status != 200 || !reply.json.contains("token") || reply.json["account"]["email"] != email) {
                        ledger.faults.push_back("join " + email + ": " + reply.raw.head + "\n" + reply.raw.body);
                        continue;
                    }
                    ledger.accounts.push_back({email, password, reply.json["token"].get<std::string>()});
                    ++ledger.joinsThisRound;
                    ledger.answered();
                }
            });
        for (int client = 0; client < waitlistClients; ++client)
            threads.emplace_back([this, port, round, client] {
                for (int n = 0; n < requestsPerClient; ++n) {
                    const auto email = "r" + std::to_string(round) + "w" + std::to_string(client) + "n" + std::to_string(n) + "@example.com";
                    const auto source = "round " + std::to_string(round);
                    ServiceReply reply;
                    try {
                        reply = ask(port, serviceRequest("POST", "/api/waitlist", {{"email", email}, {"source", source}}));
                    } catch (const std::runtime_error&) {
                        return;
                    }
                    std::lock_guard guard(ledger.lock);
                    if (reply.raw.status == 0) return;
                    if (reply.raw.status != 200 || reply.json != json({{"email", email}, {"already", false}})) {
                        ledger.faults.push_back("waitlist " + email + ": " + reply.raw.head + "\n" + reply.raw.body);
                        continue;
                    }
                    ledger.waitlist.emplace(email, source);
                    ledger.answered();
                }
            });
        threads.emplace_back([this, port] {
            for (int n = 0; n < requestsPerClient; ++n) {
                std::int64_t build = 0;
                {
                    std::lock_guard guard(ledger.lock);
                    build = ++ledger.sentBuild;
                }
                const json policy = {{"version", "1.0." + std::to_string(build)},
                                     {"buildNumber", build},
                                     {"channel", "stable"},
                                     {"url", "https://example.com/Kestrune-" + std::to_string(build) + ".dmg"},
                                     {"notes", "Build " + std::to_string(build)},
                                     {"required", build % 2 == 0},
                                     {"minimumBuild", build / 2}};
                ServiceReply reply;
                try {
                    reply = ask(port, adminServiceRequest(adminKey, "POST", "/api/admin/update", policy));
                } catch (const std::runtime_error&) {
                    return;
                }
                std::lock_guard guard(ledger.lock);
                if (reply.raw.status == 0) return;
                if (reply.raw.status != 200 || reply.json["buildNumber"] != build) {
                    ledger.faults.push_back("publish " + std::to_string(build) + ": " + reply.raw.head + "\n" + reply.raw.body);
                    continue;
                }
                ledger.publishedBuild = build;
                ledger.answered();
            }
        });
    }

    // Everything answered so far is served again, and every file of the folder reads as JSON.
    void expectEverythingKept(std::uint16_t port) {
        std::lock_guard guard(ledger.lock);
        for (const auto& entry : fs::directory_iterator(folder())) {
            const auto name = entry.path().filename().string();
            SCOPED_TRACE(name);
            // A file that did not decode at start is moved aside under this name: a torn write.
            EXPECT_EQ(name.find(".unreadable-"), std::string::npos);
            // Temporary files of writes cut short by the kill are never read; the store's own files must decode.
            if (name.ends_with(".json") && !name.starts_with(".")) {
                EXPECT_FALSE(readFile(entry.path()).is_discarded());
            }
        }

        auto board = ask(port, adminServiceRequest(adminKey, "GET", "/api/admin/board"));
        ASSERT_EQ(board.raw.status, 200) << board.raw.body;
        std::map<std::string, std::string> listed;
        for (const auto& entry : board.json["waitlist"]) listed.emplace(entry["email"], entry["source"]);
        for (const auto& [email, source] : ledger.waitlist) {
            const auto found = listed.find(email);
            EXPECT_TRUE(found != listed.end() && found->second == source) << email << " lost from the waitlist";
        }
        EXPECT_EQ(listed.size(), board.json["waitlist"].size()) << "an address is listed twice";
        const auto waitlistFile = readFile(folder() / "waitlist.json");
        EXPECT_EQ(waitlistFile.size(), board.json["waitlist"].size());

        if (ledger.publishedBuild > 0) {
            // The last publication answered, or one sent after it that was written before the kill.
            const auto build = board.json["update"]["buildNumber"].get<std::int64_t>();
            EXPECT_GE(build, ledger.publishedBuild);
            EXPECT_LE(build, ledger.sentBuild);
            EXPECT_EQ(board.json["update"]["version"], "1.0." + std::to_string(build));
            EXPECT_EQ(readFile(folder() / "update.json"), board.json["update"]);
        }

        const auto accounts = readFile(folder() / "accounts.json");
        std::set<std::string> stored;
        for (const auto& account : accounts) stored.insert(account["email"].get<std::string>());
        EXPECT_EQ(stored.size(), accounts.size()) << "an account is stored twice";
        const auto sessions = readFile(folder() / "sessions.json");
        for (const auto& account : ledger.accounts) {
            SCOPED_TRACE(account.email);
            EXPECT_TRUE(stored.contains(account.email)) << "account lost";
            EXPECT_TRUE(sessions.contains(account.token)) << "session lost";
            auto standing = ask(port, serviceRequest("GET", "/v1/account", nullptr, account.token));
            EXPECT_EQ(standing.raw.status, 200) << standing.raw.body;
            EXPECT_EQ(standing.json["account"]["email"], account.email);
        }
        // The stored digest works: the newest account signs in with its password.
        if (!ledger.accounts.empty()) {
            const auto& newest = ledger.accounts.back();
            const auto signedIn = ask(port, serviceRequest("POST", "/v1/session", {{"email", newest.email}, {"password", newest.password}}));
            EXPECT_EQ(signedIn.raw.status, 200) << signedIn.raw.body;
        }
    }

    TempDataHome data;
    Ledger ledger;
};

}  // namespace

TEST_F(DurabilityTest, KeepsEverythingAnsweredThroughHardKills) {
    const auto seed = chooseSeed();
    std::cout << "[ seed     ] KESTRUNE_TEST_SEED=" << seed << std::endl;
    RecordProperty("seed", std::to_string(seed));
    // Every failure names the seed that repeats the run, however much output comes between.
    SCOPED_TRACE(testing::Message() << "repeat with KESTRUNE_TEST_SEED=" << seed);
    std::mt19937_64 random(seed);
    const auto started = std::chrono::steady_clock::now();

    auto service = startService();
    ASSERT_TRUE(service->listening());
    int kills = 0;
    for (int round = 0; round < rounds && std::chrono::steady_clock::now() - started < testBudget; ++round) {
        // The kill comes after a random number of answers, while the other clients' requests are in flight.
        const auto target = std::uniform_int_distribution<std::size_t>(5, 60)(random);
        SCOPED_TRACE(testing::Message() << "round " << round << ", kill after " << target << " answers");
        {
            std::lock_guard guard(ledger.lock);
            ledger.answeredThisRound = 0;
            ledger.joinsThisRound = 0;
        }
        std::vector<std::thread> clients;
        runClients(service->port(), round, clients);
        {
            std::unique_lock guard(ledger.lock);
            ledger.changed.wait_for(guard, roundLimit, [&] { return ledger.answeredThisRound >= target && ledger.joinsThisRound > 0; });
        }
        EXPECT_FALSE(service->waitForExit(std::chrono::milliseconds(0))) << "the service ended before the kill:\n" << service->stop();
        service->stop();  // SIGKILL
        ++kills;
        for (auto& client : clients) client.join();

        service = startService();
        ASSERT_TRUE(service->listening());
        expectEverythingKept(service->port());
        {
            std::lock_guard guard(ledger.lock);
            for (const auto& fault : ledger.faults) ADD_FAILURE() << fault;
            ledger.faults.clear();
        }
        if (HasFailure()) break;
    }
    std::lock_guard guard(ledger.lock);
    std::cout << "[ kills    ] " << kills << " kills, " << ledger.accounts.size() << " accounts, " << ledger.waitlist.size()
              << " waitlist entries, build " << ledger.publishedBuild << " published" << std::endl;
    EXPECT_GE(kills, 1);
    EXPECT_FALSE(ledger.accounts.empty());
    EXPECT_FALSE(ledger.waitlist.empty());
    EXPECT_GT(ledger.publishedBuild, 0);
}
