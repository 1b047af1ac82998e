#include "platform/process_runner.h"

#include "platform/files.h"
#include "platform/temporary_file.h"

#include "fakes/failure_sentence.h"

#include <csignal>

#include <gtest/gtest.h>

namespace kestrune {
namespace {

ProcessOutcome run(std::filesystem::path executable, std::vector<std::string> arguments, std::chrono::milliseconds timeout = std::chrono::seconds(60),
                   std::optional<std::string> input = std::nullopt) {
    SystemProcessRunner runner;
    return runner.run({std::move(executable), std::move(arguments), std::move(input), timeout, std::nullopt});
}

TEST(ProcessRunnerTest, DrainsBothStreamsWhileTheChildWritesMoreThanAPipeHolds) {
    // Far more than a pipe buffer on each stream, and a non-zero exit: a runner that read only
    // after the child ended would wait for it until the deadline.
    const auto outcome = run("/bin/sh", {"-c", "head -c 200000 /dev/zero; head -c 200000 /dev/zero >&2; exit 3"});
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.status, 3);
    EXPECT_EQ(outcome.output, std::string(200000, '\0'));
    EXPECT_EQ(outcome.errors, std::string(200000, '\0'));
}

TEST(ProcessRunnerTest, FeedsStandardInputWithoutDeadlockOrBrokenPipe) {
    std::string text;
    for (int i = 0; text.size() < 300000; ++i) text += std::to_string(i) + "\n";
    // In and out both exceed a pipe buffer, so input must be fed while output is read.
    auto outcome = run("/usr/bin/head", {"-c", std::to_string(text.size())}, std::chrono::seconds(60), text);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.output, text);
    // A child that stops reading early leaves the rest unwritten; the broken pipe must not end us.
    outcome = run("/usr/bin/head", {"-c", "5"}, std::chrono::seconds(60), std::string(1 << 20, 'x'));
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.output, "xxxxx");
    // Without input the child reads an empty stream instead of waiting on ours.
    outcome = run("/usr/bin/head", {"-c", "10"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.output, "");
}

TEST(ProcessRunnerTest, StopsAChildPastItsDeadlineAndKillsOneThatIgnoresTermination) {
    auto outcome = run("/bin/sleep", {"30"}, std::chrono::milliseconds(200));
    EXPECT_TRUE(outcome.timedOut);
    EXPECT_EQ(outcome.status, SIGTERM);
    // The shell and its sleeping child both ignore the request to terminate, and the sleep holds
    // the pipes open: only killing the whole group ends the run.
    outcome = run("/bin/sh", {"-c", "trap '' TERM; echo started; sleep 30; echo never"}, std::chrono::milliseconds(300));
    EXPECT_TRUE(outcome.timedOut);
    EXPECT_EQ(outcome.status, SIGKILL);
    EXPECT_EQ(outcome.output, "started\n");
}

TEST(ProcessRunnerTest, ReportsSignalsStartFailuresAndWritesOutputToAFile) {
    EXPECT_EQ(run("/bin/sh", {"-c", "kill -9 $$"}).status, SIGKILL);
    EXPECT_EQ(failureOf([] { run("/nonexistent/osacompile", {}); }), "Kestrune couldn't start osacompile: No such file or directory.");

    const TemporaryFile file("kestrune-runner-", ".txt");
    file.write("older and longer contents");
    SystemProcessRunner runner;
    const auto outcome = runner.run({"/usr/bin/head", {"-c", "70000", "/dev/zero"}, std::nullopt, std::chrono::seconds(60), file.path()});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.output, "");
    EXPECT_EQ(Files::read(file.path()), std::string(70000, '\0'));
}

}  // namespace
}  // namespace kestrune
