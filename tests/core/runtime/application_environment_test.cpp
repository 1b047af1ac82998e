/*
 * Checks that an environment built on a native application's context answers Observe with the text
 * of Runtime::inspectApp and meets the eight other actions listed with one fixed failure report.
 */
#include "core/runtime/application_environment.h"

#include "core/access/environment_action.h"
#include "core/model/tool_result.h"
#include "core/runtime/application_reads.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

using Action = EnvironmentAction;

TEST(ApplicationEnvironmentTest, ObservesTheFrontApplicationAndRefusesEveryOtherAction) {
    auto context = HostContext::make("com.apple.TextEdit", "TextEdit");
    context.windowTitle = "Notes.txt";
    ApplicationEnvironment environment(context);
    const auto observed = environment.perform(Action::Observe{});
    EXPECT_EQ(observed, Runtime::inspectApp(context));
    EXPECT_EQ(observed.find("status:"), std::string::npos) << "a description, not a status block";
    EXPECT_NE(observed.find("Window: Notes.txt"), std::string::npos) << observed;

    // The list is written out by hand, so a new kind of action is covered only once it is added
    // here. The arguments are arbitrary, since the same refusal is expected whatever they hold.
    const EnvironmentAction refused[] = {Action::Click{1}, Action::Type{2, "x"}, Action::Select{3, "A"}, Action::Scroll{},
                                         Action::Navigate{"https://example.com"}, Action::Wait{100}, Action::Back{},
                                         Action::Screenshot{}};
    for (const auto& action : refused)
        EXPECT_EQ(environment.perform(action), Runtime::report(false, "", "This application takes a script, not a page click."));
}

}  // namespace
}  // namespace kestrune
