#include "platform/buffer_budget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrune {
namespace {

constexpr std::size_t kib = 1024;

TEST(BufferBudgetTest, CountsWhatBuffersHoldBeyondTheirFreePartUntilReleased) {
    BufferBudget budget(1024 * kib, 16 * kib);
    const std::string large(600 * kib, 'x');
    std::string first, second;
    std::size_t firstShare = 0, secondShare = 0;
    ASSERT_TRUE(budget.append(first, firstShare, large));
    EXPECT_EQ(first, large);
    EXPECT_GE(firstShare, 600 * kib - 16 * kib);
    // Together the two would hold more than the budget: the second is refused.
    EXPECT_FALSE(budget.append(second, secondShare, large));
    budget.release(secondShare);
    EXPECT_EQ(secondShare, 0u);

    // Once the first request is whole and its share given back, there is room again.
    budget.release(firstShare);
    std::string third;
    std::size_t thirdShare = 0;
    EXPECT_TRUE(budget.append(third, thirdShare, large));
    // What a buffer holds counts, not its bytes: 900 KiB of text would take a buffer of twice 600.
    EXPECT_FALSE(budget.append(third, thirdShare, std::string(300 * kib, 'y')));
    budget.release(thirdShare);
    std::string fourth;
    std::size_t fourthShare = 0;
    EXPECT_TRUE(budget.append(fourth, fourthShare, std::string(1000 * kib, 'z')));
}

TEST(BufferBudgetTest, RequestsWithinTheirFreePartNeverCount) {
    // No budget at all: only what lies beyond the free part of each buffer is refused.
    BufferBudget budget(0, 16 * kib);
    std::vector<std::string> buffers(1000);
    std::vector<std::size_t> shares(buffers.size(), 0);
    for (std::size_t at = 0; at < buffers.size(); ++at) {
        ASSERT_TRUE(budget.append(buffers[at], shares[at], std::string(4 * kib, 'x'))) << at;
        ASSERT_TRUE(budget.append(buffers[at], shares[at], std::string(4 * kib, 'x'))) << at;
        EXPECT_EQ(shares[at], 0u);
    }
    EXPECT_FALSE(budget.append(buffers[0], shares[0], std::string(16 * kib, 'x')));
}

}  // namespace
}  // namespace kestrune
