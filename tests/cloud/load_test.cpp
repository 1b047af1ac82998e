// The service under load: thousands of idle connections held open, a burst of concurrent joins
// and waitlist sign-ups, and malformed requests among them. Every request is answered in time,
// nothing answered is lost, and the service's memory stays bounded.

#include "fakes/cloud_process.h"
#include "fakes/fake_model_api.h"
#include "fakes/raw_http.h"
#include "fakes/service_requests.h"
#include "fakes/temp_data_home.h"
#include "fakes/sanitized_build.h"
#include "service/cloud_server.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using kestrune::FakeModelApi;
using nlohmann::json;
namespace fs = std::filesystem;
using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr std::string_view adminKey = "load-admin-key";
constexpr int idleConnections = 2'000;
constexpr int joins = 200;
constexpr int signUps = 200;
constexpr int finishedLater = 20;  // idle connections that send the rest of their request at the end
constexpr int quietProbes = 50;
constexpr int probesDuringBurst = 400;  // at most; the probing stops when the burst is answered
// A sanitized build (the service is built with the same flags as this test) runs several times
// slower and keeps shadow memory of its own: there the bounds on time are widened and the one on
// memory is not checked.
constexpr bool sanitized = sanitizedBuild;
// Each bound on time is the larger of a fixed figure and one scaled from a reference measured in
// the same test on the same machine, so that it holds however busy the machine is: an answer held
// up behind the idle connections, the burst or the hung rounds takes far longer than either.
constexpr auto quietBound = milliseconds(sanitized ? 20'000 : 2'000);
constexpr int quietFactor = 50;  // times the slowest of the same requests asked of the idle service
constexpr auto burstBound = milliseconds(sanitized ? 30'000 : 5'000);
// The update check reads the published policy under the launch store's lock, which each sign-up
// of the burst holds while it rewrites and flushes the store's files: it waits its turn.
constexpr auto storeBurstBound = milliseconds(sanitized ? 60'000 : 15'000);
// A probe held up behind the burst takes about as long as the burst itself: the page probe must
// take at most three quarters of it. The update check waits its turn on the store among the
// sign-ups, often for most of the burst, but is answered within it.
constexpr double burstShare = 0.75, storeBurstShare = 1.0;

milliseconds scaled(milliseconds reference, double factor) {
    return milliseconds(static_cast<milliseconds::rep>(static_cast<double>(reference.count()) * factor));
}
constexpr auto replyLimit = std::chrono::seconds(sanitized ? 120 : 40);
constexpr std::uint64_t memoryBound = 200ull * 1024 * 1024;

// One request on its own connection, and the whole reply; status 0 when none came in time.
ServiceReply ask(std::uint16_t port, const std::string& request) {
    RawConnection connection(port);
    ServiceReply reply{};
    if (!connection.send(request)) return reply;
    reply.raw = parseReply(connection.receiveAll(replyLimit).bytes);
    reply.json = json::parse(reply.raw.body, nullptr, false);
    if (reply.json.is_discarded()) reply.json = nullptr;
    return reply;
}

// A value in kB of /proc/<pid>/status ("VmRSS", "VmHWM") in bytes; 0 when it cannot be read.
std::uint64_t statusBytes(int pid, std::string_view field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
            return std::stoull(line.substr(field.size() + 1)) * 1024;
    return 0;
}

std::size_t openDescriptors(int pid) {
    std::error_code error;
    const fs::directory_iterator entries("/proc/" + std::to_string(pid) + "/fd", error);
    return error ? 0 : static_cast<std::size_t>(std::distance(entries, fs::directory_iterator()));
}

std::string waitlistHead(const std::string& body) {
    return "POST /api/waitlist HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n";
}

std::string updateCheck() {
    return serviceRequest("GET", "/v1/update?version=1.0&build=1&channel=stable");
}

// The slowest of `count` answers to `request`, each on its own connection; every one must be 200.
milliseconds slowestOf(std::uint16_t port, const std::string& request, int count) {
    milliseconds slowest{0};
    for (int n = 0; n < count; ++n) {
        const auto start = SteadyClock::now();
        EXPECT_EQ(ask(port, request).raw.status, 200);
        slowest = std::max(slowest, std::chrono::duration_cast<milliseconds>(SteadyClock::now() - start));
    }
    return slowest;
}

class LoadTest : public testing::Test {
protected:
    void SetUp() override {
        // The test holds thousands of connections of its own.
        rlimit limit{};
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
        limit.rlim_cur = limit.rlim_max;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
        if (limit.rlim_max < idleConnections + joins + signUps + 200)
            GTEST_SKIP() << "the hard limit of open files (" << limit.rlim_max << ") is too low for this test";
    }

    TempDataHome data;
};

}  // namespace

TEST_F(LoadTest, AnswersAndKeepsEverythingWhileThousandsOfConnectionsWait) {
    CloudProcess service(KESTRUNE_CLOUD_BINARY, {{"KESTRUNE_PORT", "0"},
                                                 {"XDG_DATA_HOME", data.root().string()},
                                                 {"KESTRUNE_ADMIN", std::string(adminKey)}});
    ASSERT_TRUE(service.listening()) << service.stop();
    const auto port = service.port();
    const auto pid = service.pid();
    // The reference: the same update checks asked of the service before anything else holds it.
    const auto reference = slowestOf(port, updateCheck(), quietProbes);

    // Idle connections: half send nothing, half the head of a waitlist request without its end.
    std::vector<std::unique_ptr<RawConnection>> idle;
    std::vector<std::string> heldBodies;
    idle.reserve(idleConnections);
    const auto firstHeld = SteadyClock::now();
    for (int n = 0; n < idleConnections; ++n) {
        idle.push_back(std::make_unique<RawConnection>(port));
        if (n % 2 == 1) {
            heldBodies.push_back(json({{"email", "idle" + std::to_string(n) + "@example.com"}, {"source", "idle"}}).dump());
            ASSERT_TRUE(idle.back()->send(waitlistHead(heldBodies.back())));
        }
    }
    const auto lastHeld = SteadyClock::now();
    // Connections are accepted in order, so once a later one is answered all of these are open.
    ASSERT_EQ(ask(port, updateCheck()).raw.status, 200);
    EXPECT_GE(openDescriptors(pid), static_cast<std::size_t>(idleConnections));

    const auto timed = [&](const std::string& request) {
        const auto start = SteadyClock::now();
        auto reply = ask(port, request);
        return std::make_pair(std::move(reply), std::chrono::duration_cast<milliseconds>(SteadyClock::now() - start));
    };
    const auto slowestQuiet = slowestOf(port, updateCheck(), quietProbes);
    EXPECT_LT(slowestQuiet, std::max(quietBound, reference * quietFactor)) << "reference " << reference.count() << " ms";

    // The burst: every join and sign-up on its own thread, released together, while probes keep
    // asking and malformed requests come in between.
    std::vector<std::string> tokens(joins);
    std::vector<int> joinStatus(joins), signUpStatus(signUps);
    std::latch go(joins + signUps + 2);
    std::atomic<int> burstLeft{joins + signUps};
    SteadyClock::time_point burstStarted, burstEnded;  // written by the probe thread and the last of the burst
    std::vector<std::thread> threads;
    for (int n = 0; n < joins; ++n)
        threads.emplace_back([&, n] {
            const auto email = "load" + std::to_string(n) + "@example.com";
            go.arrive_and_wait();
            auto reply = ask(port, serviceRequest("POST", "/v1/join", {{"email", email}, {"password", "password " + email}}));
            joinStatus[n] = reply.raw.status;
            if (reply.raw.status == 200 && reply.json["account"]["email"] == email) tokens[n] = reply.json["token"];
            if (--burstLeft == 0) burstEnded = SteadyClock::now();
        });
    for (int n = 0; n < signUps; ++n)
        threads.emplace_back([&, n] {
            const auto email = "list" + std::to_string(n) + "@example.com";
            go.arrive_and_wait();
            auto reply = ask(port, serviceRequest("POST", "/api/waitlist", {{"email", email}, {"source", "load"}}));
            signUpStatus[n] = reply.raw.status == 200 && reply.json == json({{"email", email}, {"already", false}}) ? 200 : reply.raw.status;
            if (--burstLeft == 0) burstEnded = SteadyClock::now();
        });
    // Two kinds of probe: the launch board page, which no store lock holds up, and the update
    // check, which reads the published policy under the launch store's lock while sign-ups write.
    const std::vector<std::string> probes = {serviceRequest("GET", "/admin"), updateCheck()};
    std::vector<milliseconds> slowestProbe(probes.size(), milliseconds(0));
    std::vector<int> probeStatus;
    threads.emplace_back([&] {
        go.arrive_and_wait();
        burstStarted = SteadyClock::now();
        for (int n = 0; n < probesDuringBurst && burstLeft > 0; ++n) {
            const auto [reply, took] = timed(probes[n % probes.size()]);
            probeStatus.push_back(reply.raw.status);
            slowestProbe[n % probes.size()] = std::max(slowestProbe[n % probes.size()], took);
        }
    });
    struct Malformed {
        std::string what, request;
        int status;  // 0: closed without a reply
    };
    const int siteStatus = ask(port, "GET / HTTP/1.1\r\n\r\n").raw.status;
    const std::vector<Malformed> malformed = {
        {"body not JSON", "POST /api/waitlist HTTP/1.1\r\nContent-Length: 5\r\n\r\n{\"ema", 400},
        {"body a JSON array", serviceRequest("POST", "/v1/join", json::array({"a@b.c", "password"})), 400},
        {"address too long", serviceRequest("POST", "/api/waitlist", {{"email", std::string(195, 'a') + "@b.com"}}), 400},
        {"password too short", serviceRequest("POST", "/v1/join", {{"email", "short@example.com"}, {"password", "1234567"}}), 400},
        // Read as an empty header, so routed as GET / is.
        {"header not UTF-8", "POST /v1/join HTTP/1.1\r\nX: \xff\xfe\r\nContent-Length: 2\r\n\r\n{}", siteStatus},
        {"negative length", "POST /api/waitlist HTTP/1.1\r\nContent-Length: -5\r\n\r\n", 0},
        {"length beyond memory", "POST /api/waitlist HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", 0},
        {"publish without the key", serviceRequest("POST", "/api/admin/update", {{"version", "9"}, {"buildNumber", 9}}), 401},
        {"publish with a bad address", adminServiceRequest(adminKey, "POST", "/api/admin/update",
                                                           {{"version", "9"}, {"buildNumber", 9}, {"url", "ftp://x"}}), 400},
        {"nul bytes in the body", "POST /api/waitlist HTTP/1.1\r\nContent-Length: 4\r\n\r\n" + std::string(4, '\0'), 400},
    };
    std::vector<int> malformedStatus;
    threads.emplace_back([&] {
        go.arrive_and_wait();
        for (int pass = 0; pass < 3; ++pass)
            for (const auto& bad : malformed) malformedStatus.push_back(ask(port, bad.request).raw.status);
    });
    for (auto& thread : threads) thread.join();

    for (int n = 0; n < joins; ++n) EXPECT_EQ(joinStatus[n], 200) << "join " << n;
    for (int n = 0; n < signUps; ++n) EXPECT_EQ(signUpStatus[n], 200) << "sign-up " << n;
    for (std::size_t n = 0; n < malformedStatus.size(); ++n)
        EXPECT_EQ(malformedStatus[n], malformed[n % malformed.size()].status) << malformed[n % malformed.size()].what;
    EXPECT_GE(probeStatus.size(), probes.size());
    EXPECT_TRUE(std::all_of(probeStatus.begin(), probeStatus.end(), [](int status) { return status == 200; }));
    const auto burst = std::chrono::duration_cast<milliseconds>(burstEnded - burstStarted);
    EXPECT_LT(slowestProbe[0], std::max(burstBound, scaled(burst, burstShare))) << "burst " << burst.count() << " ms";
    EXPECT_LT(slowestProbe[1], std::max(storeBurstBound, scaled(burst, storeBurstShare))) << "burst " << burst.count() << " ms";
    std::cout << "[ latency  ] update check " << reference.count() << " ms alone, " << slowestQuiet.count() << " ms beside "
              << idleConnections << " idle connections; a burst of " << burst.count() << " ms (" << probeStatus.size()
              << " probes): slowest page " << slowestProbe[0].count() << " ms, slowest update check " << slowestProbe[1].count()
              << " ms" << std::endl;

    // The idle connections are still there: those holding a request head finish it now and are
    // answered. The service closes a connection that sent nothing for its idle limit, so on a
    // machine slow enough for the burst to outlast that limit they are rightly gone instead; close
    // to the limit either is right.
    const auto idleLimit = kestrune::CloudServer::Limits{}.idle;
    const auto margin = std::chrono::seconds(5);
    int answeredLater = 0;
    for (int n = 0; n < finishedLater; ++n) {
        SCOPED_TRACE(testing::Message() << "held connection " << n);
        auto& connection = *idle[2 * n + 1];
        const auto now = SteadyClock::now();
        const bool mustBeOpen = now - firstHeld < idleLimit - margin;
        const bool mustBeClosed = now - lastHeld > idleLimit + margin;
        const auto reply = connection.send("\r\n" + heldBodies[n]) ? parseReply(connection.receiveAll(replyLimit).bytes) : RawReply{};
        if (reply.status == 200) {
            ++answeredLater;
            EXPECT_FALSE(mustBeClosed);
            EXPECT_EQ(json::parse(reply.body, nullptr, false), json({{"email", "idle" + std::to_string(2 * n + 1) + "@example.com"}, {"already", false}}));
        } else {
            EXPECT_EQ(reply.status, 0);  // closed without a reply
            EXPECT_FALSE(mustBeOpen);
        }
    }
    if (answeredLater == finishedLater) {
        EXPECT_GE(openDescriptors(pid), static_cast<std::size_t>(idleConnections - finishedLater));
    }

    // Nothing answered is missing: every token works, every address is on the board and in the file.
    std::set<std::string> emails;
    for (const auto& account : json::parse(std::ifstream(data.root() / "KestruneCloud" / "accounts.json"), nullptr, false))
        emails.insert(account["email"].get<std::string>());
    for (int n = 0; n < joins; ++n) {
        const auto email = "load" + std::to_string(n) + "@example.com";
        EXPECT_TRUE(emails.contains(email)) << email;
        if (tokens[n].empty()) continue;
        auto standing = ask(port, serviceRequest("GET", "/v1/account", nullptr, tokens[n]));
        EXPECT_EQ(standing.json["account"]["email"], email);
    }
    EXPECT_EQ(emails.size(), static_cast<std::size_t>(joins));
    auto board = ask(port, adminServiceRequest(adminKey, "GET", "/api/admin/board"));
    ASSERT_EQ(board.raw.status, 200);
    std::set<std::string> listed;
    for (const auto& entry : board.json["waitlist"]) listed.insert(entry["email"].get<std::string>());
    for (int n = 0; n < signUps; ++n) EXPECT_TRUE(listed.contains("list" + std::to_string(n) + "@example.com")) << n;
    EXPECT_EQ(listed.size(), static_cast<std::size_t>(signUps + answeredLater));
    EXPECT_EQ(json::parse(std::ifstream(data.root() / "KestruneCloud" / "waitlist.json"), nullptr, false).size(), listed.size());

    const auto resident = statusBytes(pid, "VmRSS"), peak = statusBytes(pid, "VmHWM");
    std::cout << "[ memory   ] VmRSS " << resident / (1024 * 1024) << " MB, VmHWM " << peak / (1024 * 1024) << " MB" << std::endl;
    EXPECT_GT(peak, 0u);
    if (!sanitized) {
        EXPECT_LT(resident, memoryBound);
        EXPECT_LT(peak, memoryBound);
    }
}

TEST_F(LoadTest, AnswersWhileMoreModelRoundsHangThanThereAreCores) {
    FakeModelApi model;
    auto hung = FakeModelApi::Reply::json(
        200, {{"candidates", json::array({{{"content", {{"role", "model"}, {"parts", json::array({{{"text", "Done."}}})}}}}})}});
    hung.hold = true;
    model.replyAlways(hung);
    CloudProcess service(KESTRUNE_CLOUD_BINARY, {{"KESTRUNE_PORT", "0"},
                                                 {"XDG_DATA_HOME", data.root().string()},
                                                 {"KESTRUNE_GEMINI_URL", model.baseUrl()},
                                                 {"GEMINI_API_KEY", "test-gemini-key"}});
    ASSERT_TRUE(service.listening()) << service.stop();
    const auto port = service.port();
    auto joined = ask(port, serviceRequest("POST", "/v1/join", {{"email", "ada@example.com"}, {"password", "correct horse"}}));
    ASSERT_EQ(joined.raw.status, 200);
    const std::string token = joined.json["token"];
    // The reference: the same two requests before any round holds a handler.
    const auto twoRequests = [&] {
        const auto start = SteadyClock::now();
        EXPECT_EQ(ask(port, updateCheck()).raw.status, 200);
        EXPECT_EQ(ask(port, serviceRequest("POST", "/api/waitlist", {{"email", "bo@example.com"}})).raw.status, 200);
        return std::chrono::duration_cast<milliseconds>(SteadyClock::now() - start);
    };
    const auto reference = twoRequests();

    // Each task's round waits on the model, holding its handler, three times over the cores.
    const int tasks = 3 * static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<int> taskStatus(tasks);
    std::vector<std::thread> threads;
    for (int n = 0; n < tasks; ++n)
        threads.emplace_back([&, n] { taskStatus[n] = ask(port, serviceRequest("POST", "/v1/tasks", {{"prompt", "Bold"}}, token)).raw.status; });
    // Every round reaches the model at once: none waits for another to end.
    EXPECT_TRUE(model.waitForRequests(tasks, std::chrono::seconds(20))) << model.requestCount() << " of " << tasks << " rounds reached the model";

    const auto took = twoRequests();
    EXPECT_LT(took, std::max(quietBound, reference * quietFactor)) << "reference " << reference.count() << " ms";
    std::cout << "[ latency  ] two requests: " << reference.count() << " ms alone, " << took.count() << " ms while "
              << model.requestCount() << " rounds hang" << std::endl;

    model.release();
    for (auto& thread : threads) thread.join();
    for (int n = 0; n < tasks; ++n) EXPECT_EQ(taskStatus[n], 200) << "task " << n;
}

TEST_F(LoadTest, KeepsWhatItAnswersWhenIdleConnectionsReachTheDescriptorLimit) {
    CloudProcess service(KESTRUNE_CLOUD_BINARY, {{"KESTRUNE_PORT", "0"},
                                                 {"XDG_DATA_HOME", data.root().string()},
                                                 {"KESTRUNE_ADMIN", std::string(adminKey)}});
    ASSERT_TRUE(service.listening()) << service.stop();
    const auto port = service.port();
    // A low limit of open files, as an operator may set on the running service, so that the idle
    // connections of a slow client reach it quickly.
    constexpr rlim_t descriptors = 256;
    const rlimit low{descriptors, descriptors};
    ASSERT_EQ(::prlimit(service.pid(), RLIMIT_NOFILE, &low, nullptr), 0);

    // More silent connections than the service has descriptors. At its cap each newcomer takes
    // the place of the connection that has waited longest, so the first ones are closed unanswered.
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (rlim_t n = 0; n < descriptors + 40; ++n) idle.push_back(std::make_unique<RawConnection>(port));
    EXPECT_TRUE(idle.front()->receiveAll(std::chrono::seconds(20)).closed);

    // The last connection was accepted: its sign-up is answered, and what is answered is saved,
    // as the descriptors kept back from connections leave the store room to write its files.
    ASSERT_TRUE(idle.back()->send(serviceRequest("POST", "/api/waitlist", {{"email", "first@example.com"}, {"source", "idle"}})));
    const auto reply = parseReply(idle.back()->receiveAll(replyLimit).bytes);
    ASSERT_EQ(reply.status, 200) << reply.head;
    const auto stored = json::parse(std::ifstream(data.root() / "KestruneCloud" / "waitlist.json"), nullptr, false);
    EXPECT_TRUE(!stored.is_discarded() && stored.size() == 1 && stored[0]["email"] == "first@example.com")
        << "answered, but not saved: " << stored.dump();
}
