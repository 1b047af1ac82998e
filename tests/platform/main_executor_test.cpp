#include "platform/main_executor.h"

#include "platform/cancellation.h"

#include "fakes/failure_sentence.h"

#include <atomic>
#include <vector>

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(MainExecutorTest, RunsOtherThreadsWorkOnItsThreadOneAtATime) {
    MainExecutor executor;
    EXPECT_FALSE(executor.isCurrent());
    EXPECT_TRUE(executor.run([&] { return executor.isCurrent(); }));

    int total = 0;  // touched only on the executor's thread, so it needs no lock
    std::atomic<int> inside{0}, most{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 8; ++t)
        callers.emplace_back([&] {
            for (int i = 0; i < 50; ++i)
                executor.run([&] {
                    most = std::max(most.load(), ++inside);
                    ++total;
                    --inside;
                });
        });
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(executor.run([&] { return total; }), 400);
    EXPECT_EQ(most.load(), 1);
}

TEST(MainExecutorTest, RunsNestedWorkInlineAndRethrowsFailuresUnchanged) {
    MainExecutor executor;
    // Posting the inner call and waiting for it would never end: the thread is busy with the outer one.
    const auto depth = executor.run([&] { return executor.run([&] { return executor.run([] { return 3; }); }); });
    EXPECT_EQ(depth, 3);

    EXPECT_EQ(failureOf([&] { executor.run([]() -> int { throw KestruneError("The application didn't answer."); }); }),
              "The application didn't answer.");
    EXPECT_THROW(executor.run([] { throw Cancelled(); }), Cancelled);
    EXPECT_THROW(executor.run([&] { executor.run([] { throw Cancelled(); }); }), Cancelled);
    EXPECT_EQ(executor.run([] { return std::string("still serving"); }), "still serving");
}

}  // namespace
}  // namespace kestrune
