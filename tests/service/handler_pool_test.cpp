#include "service/handler_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace kestrune;
using namespace std::chrono_literals;

namespace {

// A gate that jobs wait at until the test opens it, counting who arrived.
class Gate {
public:
    // Arrives and waits for the gate to open; false when it stayed shut for the limit.
    bool pass(std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(lock_);
        ++arrived_;
        changed_.notify_all();
        return changed_.wait_for(lock, limit, [&] { return open_; });
    }
    // Waits until `count` jobs arrived; false when they did not within the limit.
    bool awaitArrivals(int count, std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(lock_);
        return changed_.wait_for(lock, limit, [&] { return arrived_ >= count; });
    }
    int arrived() {
        std::lock_guard lock(lock_);
        return arrived_;
    }
    void open() {
        std::lock_guard lock(lock_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int arrived_ = 0;
    bool open_ = false;
};

// Starts threads as the system does, but refuses (as a system out of threads does) while
// `refuse` is set; counts the attempts.
struct RefusingStarter {
    std::atomic<bool> refuse = true;
    std::atomic<int> attempts = 0;
    HandlerPool::ThreadStarter starter() {
        return [this](std::function<void()> body) {
            ++attempts;
            if (refuse) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            std::thread(std::move(body)).detach();
        };
    }
};

}  // namespace

TEST(HandlerPoolTest, GrowsWhileItsThreadsAreBlocked) {
    Gate gate;
    std::atomic<int> passed = 0;
    {
        HandlerPool pool(64);
        // Every job waits until all 40 are running at once, which only a pool that grows allows.
        for (int job = 0; job < 40; ++job) pool.submit([&] {
            if (gate.pass()) ++passed;
        });
        // Nothing finishes between the calls, so each starts threads until every job has one.
        while (pool.grow()) {
        }
        EXPECT_TRUE(gate.awaitArrivals(40));
        EXPECT_EQ(pool.threads(), 40u);
        gate.open();
    }
    EXPECT_EQ(passed, 40);
}

TEST(HandlerPoolTest, DrainsBurstsOfShortJobsWithoutAThreadEach) {
    std::atomic<int> done = 0;
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    {
        // Patience beyond the test's length: no job waits past it, however busy the machine.
        HandlerPool pool(1'000, 30s, {}, 1h);
        std::vector<std::function<void()>> jobs;
        for (int job = 0; job < 500; ++job) jobs.push_back([&] { ++done; });
        EXPECT_FALSE(pool.submitAll(jobs) && pool.threads() >= 1'000);
        EXPECT_TRUE(jobs.empty());
        for (int job = 0; job < 500; ++job) pool.submit([&] { ++done; });
        EXPECT_LE(pool.threads(), cores);
    }
    EXPECT_EQ(done, 1'000);
}

TEST(HandlerPoolTest, GrowsForAJobWaitingPastItsPatienceWhileOthersFinish) {
    for (const bool patient : {true, false}) {
        SCOPED_TRACE(patient ? "patient" : "impatient");
        Gate held, finisher, quick;
        {
            HandlerPool pool(64, 30s, {}, patient ? 1h : 50ms);
            const std::size_t floor = std::min<std::size_t>(64, std::max(1u, std::thread::hardware_concurrency()));
            // Every thread of the floor is busy: all but one held, that one finishing soon.
            for (std::size_t job = 1; job < floor; ++job) pool.submit([&] { held.pass(); });
            pool.submit([&] { finisher.pass(); });
            ASSERT_TRUE(held.awaitArrivals(static_cast<int>(floor) - 1));
            ASSERT_TRUE(finisher.awaitArrivals(1));
            pool.submit([&] { held.pass(); });      // taken by the finisher's thread once it is free
            pool.submit([&] { quick.pass(0ms); });  // waits behind them
            finisher.open();
            ASSERT_TRUE(held.awaitArrivals(static_cast<int>(floor)));
            // A job has finished, yet the quick one still waits: only its wait decides.
            if (patient) {
                EXPECT_TRUE(pool.grow());
                EXPECT_FALSE(quick.awaitArrivals(1, 200ms));
                EXPECT_EQ(pool.threads(), floor);
            } else {
                const auto deadline = std::chrono::steady_clock::now() + 10s;
                while (pool.grow() && std::chrono::steady_clock::now() < deadline) {
                }
                EXPECT_TRUE(quick.awaitArrivals(1));
                EXPECT_EQ(pool.threads(), floor + 1);
            }
            held.open();
        }
        EXPECT_EQ(quick.arrived(), 1);
    }
}

TEST(HandlerPoolTest, QueuesBeyondItsCap) {
    Gate gate;
    std::atomic<int> done = 0;
    {
        HandlerPool pool(2);
        for (int job = 0; job < 3; ++job) EXPECT_FALSE(pool.submit([&] {
            gate.pass();
            ++done;
        }));
        EXPECT_TRUE(gate.awaitArrivals(2));
        EXPECT_EQ(pool.threads(), 2u);
        EXPECT_FALSE(pool.grow());  // at the cap, no new thread could take the third job
        EXPECT_EQ(gate.arrived(), 2);
        gate.open();
        EXPECT_TRUE(gate.awaitArrivals(3));
    }
    EXPECT_EQ(done, 3);
}

TEST(HandlerPoolTest, CountsBorrowedPlacesAgainstItsCap) {
    Gate gate;
    std::atomic<int> done = 0;
    {
        HandlerPool pool(2);
        // Two places: one borrowed by a caller that runs its job itself, one the pool's thread's.
        ASSERT_TRUE(pool.borrow());
        EXPECT_FALSE(pool.submit([&] {
            gate.pass();
            ++done;
        }));
        EXPECT_TRUE(gate.awaitArrivals(1));
        EXPECT_FALSE(pool.borrow());  // the cap is reached
        // A job queued while no place is free waits, and no thread is started for it.
        EXPECT_FALSE(pool.submit([&] {
            gate.pass();
            ++done;
        }));
        EXPECT_FALSE(pool.borrow());  // a job waits: it comes first
        EXPECT_EQ(pool.threads(), 1u);
        EXPECT_EQ(gate.arrived(), 1);
        // The borrowed place given back goes to the waiting job at once, while the first still runs.
        EXPECT_FALSE(pool.giveBack());  // no job is left waiting
        EXPECT_TRUE(gate.awaitArrivals(2));
        EXPECT_EQ(pool.threads(), 2u);
        gate.open();
    }
    EXPECT_EQ(done, 2);
}

TEST(HandlerPoolTest, SurvivesThreadsThatCannotStart) {
    RefusingStarter refusing;
    Gate ran;
    HandlerPool pool(4, 30s, refusing.starter());
    EXPECT_TRUE(pool.submit([&] { ran.pass(0ms); }));  // the job waits, the caller is told to retry
    EXPECT_EQ(pool.threads(), 0u);
    EXPECT_TRUE(pool.grow());
    EXPECT_EQ(ran.arrived(), 0);
    EXPECT_EQ(refusing.attempts, 2);

    refusing.refuse = false;
    EXPECT_FALSE(pool.grow());
    EXPECT_TRUE(ran.awaitArrivals(1));
}

TEST(HandlerPoolTest, AsksToGrowWhenAPlaceGivenBackFindsNoThread) {
    RefusingStarter refusing;
    Gate ran;
    HandlerPool pool(1, 30s, refusing.starter());
    ASSERT_TRUE(pool.borrow());
    EXPECT_FALSE(pool.submit([&] { ran.pass(0ms); }));  // the only place is borrowed: nothing to try yet
    // The place comes back, but no thread starts in it: the caller is told to try again, or the
    // job would wait for a request that may never come.
    EXPECT_TRUE(pool.giveBack());
    EXPECT_EQ(pool.threads(), 0u);
    refusing.refuse = false;
    EXPECT_FALSE(pool.grow());
    EXPECT_TRUE(ran.awaitArrivals(1));
}

TEST(HandlerPoolTest, RunsQueuedJobsWhenNoThreadEverStarted) {
    std::atomic<int> done = 0;
    {
        HandlerPool pool(4, 30s, [](std::function<void()>) { throw std::runtime_error("no threads"); });
        pool.submit([&] { ++done; });
        pool.submit([&] { ++done; });
        EXPECT_EQ(done, 0);
    }
    // A queued job owns a connection; the pool's end runs it rather than leaking it.
    EXPECT_EQ(done, 2);
}

TEST(HandlerPoolTest, GoesOnAfterAJobThrows) {
    Gate gate;
    HandlerPool pool(1);
    pool.submit([] { throw std::runtime_error("handler failed"); });
    pool.submit([] { throw 7; });
    pool.submit([&] { gate.pass(0ms); });
    EXPECT_TRUE(gate.awaitArrivals(1));
    EXPECT_EQ(pool.threads(), 1u);
}
