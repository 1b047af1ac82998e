/*
 * Opens addresses through a workspace whose process runner is a fake, then inspects the requests
 * it recorded. What is expected depends on the machine: without /usr/bin/xdg-open no request may
 * appear, and the test ends early.
 */
#include "platform/workspace.h"

#include "platform/kestrune_error.h"

#include "fakes/fake_process_runner.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kestrune {
namespace {

TEST(SystemWorkspaceTest, OpensAnAddressWithXdgOpenAsOneArgument) {
    FakeProcessRunner processes;
    SystemWorkspace workspace(processes);
    const std::string address = "https://signin.example/authorize?client_id=a b&state=x;rm -rf ~";
    workspace.open(address);
    workspace.open("");  // nothing to open
    const auto requests = processes.requests();
    if (!std::filesystem::exists("/usr/bin/xdg-open")) {
        EXPECT_TRUE(requests.empty()) << "no opener on this system: nothing runs";
        return;
    }
    // Two calls but one request, as the empty address starts nothing. The address holds spaces and
    // a semicolon, yet must arrive whole as a single argument, not split as a shell would.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].executable, "/usr/bin/xdg-open");
    EXPECT_EQ(requests[0].arguments, std::vector<std::string>{address});

    // An opener that cannot start, or fails, is reported to nobody.
    processes.tool([](const ProcessRequest&) -> ProcessOutcome { throw KestruneError("Couldn't start xdg-open."); });
    EXPECT_NO_THROW(workspace.open(address));
    processes.tool([](const ProcessRequest&) { return ProcessOutcome{4, "", "no handler", false}; });
    EXPECT_NO_THROW(workspace.open("x-apple.systempreferences:com.apple.preference.security"));
}

}  // namespace
}  // namespace kestrune
