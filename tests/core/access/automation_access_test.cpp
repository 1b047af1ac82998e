/*
 * Checks when AutomationAccess may put a permission question to the user, using fake workspace and
 * permission hosts. Every look at a permission is recorded as a target and a flag, where true
 * means the user may be asked. A request first looks quietly, and only an undecided permission
 * leads to a second look that asks. The target is the running process when its identifier is
 * known, and the bundle identifier otherwise.
 */
#include "core/access/automation_access.h"

#include "fakes/fake_application_hosts.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

using Check = FakePermissionHost::Check;
const auto textEdit = AutomationTarget::application("com.apple.TextEdit");

TEST(AutomationAccessTest, AsksTheUserOnlyWhileThePermissionIsUndecided) {
    struct Case {
        std::string_view name;
        bool installed;
        std::optional<AutomationConsent> standing;  // none: never decided
        bool userAllows;
        bool answer;
        std::vector<Check> checks;
    };
    // In the refused and failed cases the user would say yes, yet the answer is false after one
    // quiet check, which shows that no question was put.
    const Case cases[] = {
        {"not installed", false, std::nullopt, true, false, {}},
        {"granted earlier", true, AutomationConsent::granted, true, true, {{textEdit, false}}},
        {"undecided, then allowed", true, std::nullopt, true, true, {{textEdit, false}, {textEdit, true}}},
        {"undecided, then declined", true, std::nullopt, false, false, {{textEdit, false}, {textEdit, true}}},
        {"refused earlier", true, AutomationConsent::refused, true, false, {{textEdit, false}}},
        {"check failed", true, AutomationConsent::failed, true, false, {{textEdit, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeApplicationHosts fakes;
        if (c.installed) fakes.workspace.install("com.apple.TextEdit", "/System/Applications/TextEdit.app");
        // With no standing decision the fake is left unset, which is how undecided is represented.
        if (c.standing) fakes.permissions.set(textEdit, *c.standing);
        fakes.permissions.answer(c.userAllows);
        EXPECT_EQ(AutomationAccess::request("com.apple.TextEdit", fakes.hosts), c.answer);
        EXPECT_EQ(fakes.permissions.checks(), c.checks);
    }
}

// Nothing is installed here: the paths given to launch are enough for both applications to count
// as installed.
TEST(AutomationAccessTest, AddressesARunningProcessByItsIdentifier) {
    FakeApplicationHosts fakes;
    fakes.workspace.launch({4242, "com.apple.finder", "/System/Library/CoreServices/Finder.app", "Finder"});
    // A process the system lists without an identifier is addressed by its bundle identifier.
    fakes.workspace.launch({0, "com.apple.iWork.Pages", "/Applications/Pages.app", "Pages"});
    fakes.permissions.set(AutomationTarget::process(4242), AutomationConsent::granted);
    EXPECT_TRUE(AutomationAccess::request("com.apple.finder", fakes.hosts));
    // Pages has no decision yet, so it is asked about, and the result relies on the fake saying
    // yes unless told otherwise.
    EXPECT_TRUE(AutomationAccess::request("com.apple.iWork.Pages", fakes.hosts));
    EXPECT_EQ(fakes.permissions.checks(),
              (std::vector<Check>{{AutomationTarget::process(4242), false},
                                  {AutomationTarget::application("com.apple.iWork.Pages"), false},
                                  {AutomationTarget::application("com.apple.iWork.Pages"), true}}));
}

TEST(AutomationAccessTest, RequestsTheInstalledTargetsInTurn) {
    FakeApplicationHosts fakes;
    fakes.workspace.install("com.apple.TextEdit", "/System/Applications/TextEdit.app");
    fakes.workspace.install("com.apple.finder", "/System/Library/CoreServices/Finder.app");
    fakes.workspace.launch({4242, "com.apple.finder", "/System/Library/CoreServices/Finder.app", "Finder"});
    // Running without a known installed location does not count as installed.
    fakes.workspace.launch({77, "com.apple.iWork.Pages", std::nullopt, "Pages"});
    fakes.permissions.set(AutomationTarget::process(4242), AutomationConsent::granted);
    AutomationAccess::requestInstalled(fakes.hosts);
    // Finder was granted earlier and gets one quiet check on its process. Pages does not appear at
    // all.
    EXPECT_EQ(fakes.permissions.checks(),
              (std::vector<Check>{{textEdit, false}, {textEdit, true}, {AutomationTarget::process(4242), false}}));
    // TextEdit is the one target that led to a question.
    EXPECT_EQ(fakes.permissions.questions(), std::vector<AutomationTarget>{textEdit});

    AutomationAccess::openSettings(fakes.workspace);
    EXPECT_EQ(fakes.workspace.opened(),
              std::vector<std::string>{"x-apple.systempreferences:com.apple.preference.security?Privacy_Automation"});
}

}  // namespace
}  // namespace kestrune
