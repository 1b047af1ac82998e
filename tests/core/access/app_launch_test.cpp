/*
 * Runs AppLaunch::ensureRunning against a fake workspace and fixes, for each case, the outcome,
 * the number of pauses and how often the application was opened.
 */
#include "core/access/app_launch.h"

#include <chrono>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/fake_workspace.h"

namespace kestrune {
namespace {

TEST(AppLaunchTest, OpensOnceAndChecksUntilTheApplicationRuns) {
    const std::filesystem::path path = "/Applications/Example.app";
    struct Case {
        const char* name;
        bool installed, running;
        int startsAtCheck;  // 0: never
        AppLaunch::Outcome outcome;
        int pauses, opened;
    };
    // With five checks allowed, an application that never runs costs five pauses, so a pause
    // follows the last check too. One that is up at the fifth check costs four.
    const Case cases[] = {
        {"already running", true, true, 0, AppLaunch::Outcome::running, 0, 0},
        {"not at its path", false, false, 0, AppLaunch::Outcome::notInstalled, 0, 0},
        {"runs at the third check", true, false, 3, AppLaunch::Outcome::running, 2, 1},
        {"runs at the last check", true, false, 5, AppLaunch::Outcome::running, 4, 1},
        {"never runs", true, false, 0, AppLaunch::Outcome::didNotOpen, 5, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWorkspace workspace;
        if (c.installed) workspace.install("com.example.app", path);
        if (c.running) workspace.launch({1, "com.example.app", path, "Example"});
        // The workspace starts nothing: the application comes up when the test's pause says so.
        int pauses = 0;
        const AppLaunch::Pause pause = [&](std::chrono::milliseconds span) {
            EXPECT_EQ(span, std::chrono::milliseconds(200));
            // The first check comes before any pause, so pause n leads to check n + 1. For
            // startsAtCheck 3 the application is launched in the second pause; 0 never matches.
            if (++pauses + 1 == c.startsAtCheck) workspace.launch({1, "com.example.app", path, "Example"});
        };
        EXPECT_EQ(AppLaunch::ensureRunning("com.example.app", path, 5, pause, workspace), c.outcome);
        EXPECT_EQ(pauses, c.pauses);
        // Builds a list of c.opened copies of the path, which is empty for 0.
        EXPECT_EQ(workspace.openedApplications(), std::vector<std::filesystem::path>(c.opened, path));
    }
}

}  // namespace
}  // namespace kestrune
