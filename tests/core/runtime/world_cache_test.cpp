/*
 * Checks how WorldCache reads an application's front document and selection ahead of need. prepare
 * starts the read and returns at once, and claim waits for it and hands the result to callers
 * asking for the same application and window. The hosts are fakes that answer scripts by a
 * matching phrase, and FakeClock decides freshness, so the twelve seconds pass without waiting.
 */
#include "core/runtime/world_cache.h"

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/runtime/runtime_hosts.h"
#include "fakes/fake_clock.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view pathScript = "path of front document";

class WorldCacheTest : public testing::Test {
protected:
    WorldCacheTest() {
        fake_.scripts.whenContains(std::string(pathScript), ScriptReply::success("/Users/ann/Notes.rtf\n"));
        fake_.scripts.whenContains("selection", ScriptReply::success("1 item\ntext 3"));
    }
    // How many reads reached the application.
    std::size_t reads() const {
        // One read runs a path script and a selection script, so counting only the first kind
        // gives one per read.
        std::size_t count = 0;
        for (const auto& call : fake_.scripts.calls()) count += call.script.find(pathScript) != std::string::npos ? 1 : 0;
        return count;
    }
    // Takes the time from the clock now, so it matches only a read started since the clock last
    // moved.
    WarmRead expected(std::string window) { return {std::move(window), "/Users/ann/Notes.rtf", "1 item\ntext 3", clock_.now()}; }

    RuntimeHosts fake_;
    FakeClock clock_;
    // Declared last because it is built on fake_ and clock_; it is also destroyed before them.
    WorldCache cache_{fake_.hosts, clock_};
};

TEST_F(WorldCacheTest, OneReadServesTwelveSecondsFromItsStart) {
    cache_.prepare(" com.apple.TextEdit\n", "Notes", HostKind::writing);
    // The claim waits for the read, and meets it under the trimmed identifier.
    EXPECT_EQ(cache_.claim("com.apple.TextEdit", "Notes"), expected("Notes"));
    clock_.advance(5s);
    cache_.prepare("com.apple.TextEdit", "Notes", HostKind::writing);
    // At 5 s the second prepare starts nothing, and the result still carries the first read's
    // start time.
    const auto first = cache_.claim("com.apple.TextEdit", "Notes");
    EXPECT_EQ(reads(), 1u);
    EXPECT_EQ(first, cache_.claim("com.apple.TextEdit", "Notes"));  // claimed twice: the same result
    ASSERT_TRUE(first);
    EXPECT_EQ(first->at, clock_.now() - 5s);

    clock_.advance(8s);  // 13 s after the first start
    cache_.prepare("com.apple.TextEdit", "Notes", HostKind::writing);
    const auto second = cache_.claim("com.apple.TextEdit", "Notes");
    EXPECT_EQ(reads(), 2u);
    EXPECT_EQ(second, expected("Notes"));

    // Another window of the same application gets nothing, even while the read is fresh.
    EXPECT_EQ(cache_.claim("com.apple.TextEdit", "Other"), std::nullopt);
    // Twelve seconds after the read finished it no longer serves.
    clock_.advance(11s);
    EXPECT_TRUE(cache_.claim("com.apple.TextEdit", "Notes"));
    // The edge is exclusive: an age of 11 s still serves, 12 s does not.
    clock_.advance(1s);
    EXPECT_EQ(cache_.claim("com.apple.TextEdit", "Notes"), std::nullopt);
}

TEST_F(WorldCacheTest, BlankIdentifiersBrowsersAndFinderReadNothing) {
    cache_.prepare("  \n", "Notes", HostKind::writing);
    cache_.prepare("com.google.Chrome", "Shop", HostKind::browser);
    cache_.prepare("com.apple.finder", "Desktop", HostKind::finder);
    EXPECT_EQ(cache_.claim("  ", "Notes"), std::nullopt);
    EXPECT_EQ(cache_.claim("com.google.Chrome", "Shop"), std::nullopt);
    EXPECT_EQ(cache_.claim("com.apple.finder", "Desktop"), std::nullopt);
    EXPECT_EQ(cache_.claim("com.apple.TextEdit", "Notes"), std::nullopt);  // never prepared
    EXPECT_TRUE(fake_.scripts.calls().empty());
}

TEST_F(WorldCacheTest, AReadWithNeitherPathNorSelectionIsNeverAnswered) {
    RuntimeHosts empty;  // every script answers the empty text
    WorldCache cache(empty.hosts, clock_);
    cache.prepare("com.apple.TextEdit", "Notes", HostKind::writing);
    EXPECT_EQ(cache.claim("com.apple.TextEdit", "Notes"), std::nullopt);
    EXPECT_EQ(empty.scripts.calls().size(), 2u);  // both reads were tried
}

TEST_F(WorldCacheTest, ClaimsWaitForARunningRead) {
    RuntimeHosts slow;
    std::promise<void> release;
    const auto released = release.get_future().share();
    // Only the path script is held back; other scripts fall through to the default empty answer,
    // which is why the result has no selection.
    slow.scripts.rule([released](std::string_view script) -> std::optional<ScriptReply> {
        if (script.find(pathScript) == std::string_view::npos) return std::nullopt;
        released.wait();
        return ScriptReply::success("/Users/ann/Notes.rtf");
    });
    WorldCache cache(slow.hosts, clock_);
    cache.prepare("com.apple.TextEdit", "Notes", HostKind::writing);  // returns while the read waits
    auto first = std::async(std::launch::async, [&] { return cache.claim("com.apple.TextEdit", "Notes"); });
    auto second = std::async(std::launch::async, [&] { return cache.claim("com.apple.TextEdit", "Notes"); });
    // A slow start of the thread also times out, so load cannot make this check fail.
    EXPECT_EQ(first.wait_for(50ms), std::future_status::timeout);
    // Must come before get(), or both claims would wait forever.
    release.set_value();
    const WarmRead read{"Notes", "/Users/ann/Notes.rtf", std::nullopt, clock_.now()};
    EXPECT_EQ(first.get(), read);
    EXPECT_EQ(second.get(), read);
}

}  // namespace
}  // namespace kestrune
