// The server under hostile load, in this process with its limits lowered so that an attack fills
// them in seconds: slow clients filling the connection cap, unfinished and deeply nested bodies
// asking for memory, a flood of waitlist writes, downloads that are never read and task rounds
// whose model never answers. Each measures the update check while the
// attack runs against the same check asked of the idle server in the same test, so that the bounds
// hold however busy the machine is.

#include "service/cloud_server.h"

#include "service/kestrune_api.h"
#include "service/launch_store.h"
#include "fakes/fake_clock.h"
#include "fakes/raw_http.h"
#include "fakes/scripted_mind.h"
#include "fakes/service_requests.h"
#include "fakes/temp_data_home.h"
#include "fakes/sanitized_build.h"
#include "loopback_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace kestrune;
using namespace std::chrono_literals;
using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr bool sanitized = sanitizedBuild;

// An update check held up behind an attack waits for it (seconds); one that is not stays within a
// few times its idle figure. The floor keeps a quick idle figure from making the bound a matter
// of scheduling on a busy machine.
constexpr int slowdownFactor = 10;
constexpr auto floorBound = milliseconds(sanitized ? 2'000 : 250);
constexpr int probes = 40;

std::string updateCheck() {
    return serviceRequest("GET", "/v1/update?version=1.0&build=1&channel=stable");
}

// The 99th percentile (with this many probes, the slowest but none) of update checks, each on its
// own connection; every one must be answered 200.
milliseconds updateCheckP99(std::uint16_t port) {
    std::vector<milliseconds> took;
    for (int n = 0; n < probes; ++n) {
        const auto start = SteadyClock::now();
        EXPECT_EQ(parseReply(rawExchange(port, updateCheck())).status, 200) << "probe " << n;
        took.push_back(std::chrono::duration_cast<milliseconds>(SteadyClock::now() - start));
    }
    std::sort(took.begin(), took.end());
    return took[took.size() * 99 / 100];
}

void expectWithinIdle(milliseconds attacked, milliseconds idle, const char* attack) {
    std::cout << "[ latency  ] update check p99 " << idle.count() << " ms idle, " << attacked.count() << " ms under " << attack
              << std::endl;
    EXPECT_LT(attacked, std::max(floorBound, idle * slowdownFactor)) << attack << "; idle " << idle.count() << " ms";
}

std::uint64_t statusBytes(std::string_view field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
            return std::stoull(line.substr(field.size() + 1)) * 1024;
    return 0;
}

// Starts the peak of resident memory afresh from what is resident now; false when the system
// does not allow it.
bool resetPeakMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

using HostileLoadTest = LoopbackServerTest;

}  // namespace

TEST_F(HostileLoadTest, AnswersNewClientsWhileTricklingConnectionsFillTheCap) {
    constexpr std::size_t cap = 200;
    startServer({.connections = cap});
    const auto idle = updateCheckP99(port());
    // Each slow client sends part of its header and then keeps the connection alive; twice the cap
    // of them, so the cap stays full whatever the order of acceptance.
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (std::size_t n = 0; n < 2 * cap; ++n) {
        slow.push_back(std::make_unique<RawConnection>(port()));
        (void)slow.back()->send("GET /v1/update HTTP/1.1\r\nX-Slow: ");
    }
    for (auto& connection : slow) (void)connection->send("x");
    expectWithinIdle(updateCheckP99(port()), idle, "a full cap of trickling connections");
}

TEST_F(HostileLoadTest, AnswersUpdateChecksBesideAFloodOfWaitlistWrites) {
    startServer({});
    const auto idle = updateCheckP99(port());
    std::atomic<bool> flooding{true};
    std::atomic<int> written{0};
    std::vector<std::thread> writers;
    for (int client = 0; client < 8; ++client)
        writers.emplace_back([&, client] {
            for (int n = 0; flooding; ++n) {
                const auto reply = callService(port(), "POST", "/api/waitlist",
                                               {{"email", "w" + std::to_string(client) + "-" + std::to_string(n) + "@example.com"}});
                if (reply.raw.status == 200) ++written;
            }
        });
    while (written < 8) std::this_thread::yield();
    const auto attacked = updateCheckP99(port());
    flooding = false;
    for (auto& writer : writers) writer.join();
    expectWithinIdle(attacked, idle, "eight clients signing up without pause");
}

TEST_F(HostileLoadTest, HoldsUnfinishedAndNestedBodiesWithinTheBudget) {
    constexpr std::size_t budget = 32 * 1024 * 1024;
    startServer({.buffered = budget});
    const auto idle = updateCheckP99(port());
    const bool measured = !sanitized && resetPeakMemory();
    const auto before = statusBytes("VmRSS");

    // Whole requests whose bodies nest arrays a million deep: the update check never reads its
    // body, and the waitlist refuses it unparsed as an unreadable body.
    const std::string nested = std::string(1'000'000, '[') + std::string(1'000'000, ']');
    // Built once and shared by the senders: the peak is the process's, so the test's own copies
    // would count against the server's allowance.
    const auto nestedRequest = [&](std::string_view line) {
        return std::string(line) + " HTTP/1.1\r\nContent-Length: " + std::to_string(nested.size()) + "\r\n\r\n" + nested;
    };
    const std::string checkRequest = nestedRequest("GET /v1/update"), waitlistRequest = nestedRequest("POST /api/waitlist");
    std::vector<std::thread> senders;
    std::atomic<int> wrong{0};
    for (int n = 0; n < 8; ++n)
        senders.emplace_back([&, n] {
            const bool check = n % 2 == 0;
            const auto status = parseReply(rawExchange(port(), check ? checkRequest : waitlistRequest)).status;
            if (status != (check ? 200 : 400)) ++wrong;
        });
    const auto besideNested = updateCheckP99(port());
    for (auto& sender : senders) sender.join();
    EXPECT_EQ(wrong, 0);
    expectWithinIdle(besideNested, idle, "bodies nested a million deep");

    // Then unfinished requests of 4 MB each, twice the budget together, sent from one buffer of the
    // client's: those beyond the budget are closed, and ordinary requests are still answered.
    constexpr std::size_t piece = 4 * 1024 * 1024;
    const std::string head = "POST /api/waitlist HTTP/1.1\r\nContent-Length: " + std::to_string(piece + 1) + "\r\n\r\n";
    const std::string filler(piece, ' ');
    std::vector<std::unique_ptr<RawConnection>> unfinished;
    for (int n = 0; n < 16; ++n) {
        unfinished.push_back(std::make_unique<RawConnection>(port()));
        (void)unfinished.back()->send(head + filler);
    }
    expectWithinIdle(updateCheckP99(port()), idle, "unfinished bodies beyond the budget");
    const auto closed = waitForClosed(unfinished, 8);
    EXPECT_GE(std::count(closed.begin(), closed.end(), true), 8);
    int answered = 0;
    for (std::size_t n = 0; n < unfinished.size(); ++n) {
        if (closed[n]) continue;
        // More than the least may have been closed meanwhile: those end without a reply.
        const int status = unfinished[n]->send("}") ? parseReply(unfinished[n]->receiveAll().bytes).status : 0;
        if (status == 0) continue;
        EXPECT_EQ(status, 400) << "connection " << n;
        ++answered;
    }
    EXPECT_GE(answered, 1);

    if (measured) {
        // The budget, the eight whole requests being answered, and room for the threads' stacks.
        const auto peak = statusBytes("VmHWM");
        const auto allowed = budget + 8 * (nested.size() + 4096) + 32ull * 1024 * 1024;
        std::cout << "[ memory   ] " << (peak - before) / (1024 * 1024) << " MB above " << before / (1024 * 1024)
                  << " MB at the peak of the attack" << std::endl;
        EXPECT_LT(peak - before, allowed);
    }
}

TEST_F(HostileLoadTest, AnswersUpdateChecksWhileDownloadsGoUnread) {
    constexpr std::uintmax_t imageSize = 32 * 1024 * 1024;
    // Pools of two threads each, so that downloads holding threads would stall everything at once.
    startServer({.threads = 2, .modelThreads = 2, .keyThreads = 1}, placesWithImage(imageSize));
    const auto idle = updateCheckP99(port());
    const bool measured = !sanitized && resetPeakMemory();
    const auto before = statusBytes("VmRSS");

    constexpr int unread = 16;
    std::vector<std::unique_ptr<RawConnection>> downloads;
    for (int n = 0; n < unread; ++n) {
        downloads.push_back(std::make_unique<RawConnection>(port()));
        ASSERT_TRUE(downloads.back()->send("GET /api/download HTTP/1.1\r\n\r\n"));
        // The head has come, so the image is being sent; the rest is left unread.
        ASSERT_FALSE(downloads.back()->receiveAtLeast(1).bytes.empty()) << "download " << n;
    }
    expectWithinIdle(updateCheckP99(port()), idle, "downloads that are never read");
    if (measured) {
        // One piece of each image in memory, however much of it the sockets still wait to take.
        const auto grown = statusBytes("VmHWM") - before;
        std::cout << "[ memory   ] " << grown / 1024 << " KB more with " << unread << " unread downloads" << std::endl;
        EXPECT_LT(grown, 16ull * 1024 * 1024);
    }

    // Beside them, a download that is read goes through whole.
    RawConnection reader(port());
    ASSERT_TRUE(reader.send("GET /api/download HTTP/1.1\r\n\r\n"));
    const auto received = reader.receiveAll(std::chrono::seconds(60));
    EXPECT_TRUE(received.closed);
    const auto reply = parseReply(received.bytes);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body.size(), imageSize);
}

TEST_F(HostileLoadTest, AnswersOtherRequestsWhileModelRoundsHang) {
    const auto token = api_.join("ada@example.com", "correct horse").token;
    constexpr std::size_t roundThreads = 4;
    startServer({.threads = 2, .modelThreads = roundThreads, .keyThreads = 1});
    const auto idle = updateCheckP99(port());
    mind_.hold();
    // Released however the test ends, so that the server can stop after a failure too.
    struct Release {
        ScriptedMind& mind;
        ~Release() { mind.release(); }
    } releaseAtEnd{mind_};
    constexpr std::size_t rounds = 4 * roundThreads;
    for (std::size_t n = 0; n < rounds; ++n) mind_.answer(R"([{"functionCall":{"name":"done","args":{}}}])");
    const auto task = "POST /v1/tasks HTTP/1.1\r\nAuthorization: Bearer " + token + "\r\nContent-Length: 17\r\n\r\n{\"prompt\":\"Bold\"}";
    std::vector<std::unique_ptr<RawConnection>> hanging;
    for (std::size_t n = 0; n < rounds; ++n) {
        hanging.push_back(std::make_unique<RawConnection>(port()));
        ASSERT_TRUE(hanging.back()->send(task));
    }
    // Every thread of the rounds' pool is held; the test fails rather than waits if they never come.
    const auto deadline = SteadyClock::now() + 20s;
    while (mind_.calls().size() < roundThreads && SteadyClock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(mind_.calls().size(), roundThreads);

    expectWithinIdle(updateCheckP99(port()), idle, "task rounds whose model never answers");
    // Signing in and signing up have threads of their own too.
    EXPECT_EQ(callService(port(), "POST", "/v1/session", {{"email", "ada@example.com"}, {"password", "correct horse"}}).raw.status, 200);
    EXPECT_EQ(callService(port(), "POST", "/api/waitlist", {{"email", "grace@example.com"}}).raw.status, 200);
    // The flood took no more threads than its pool has.
    EXPECT_EQ(mind_.calls().size(), roundThreads);

    mind_.release();
    for (std::size_t n = 0; n < rounds; ++n) EXPECT_EQ(parseReply(hanging[n]->receiveAll().bytes).status, 200) << "round " << n;
    EXPECT_EQ(mind_.calls().size(), rounds);
}
