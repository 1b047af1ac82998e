#include "core/access/automation_access.h"

#include "core/access/osa.h"

#include "platform/application_hosts.h"
#include "platform/main_executor.h"
#include "platform/permission_host.h"
#include "platform/workspace.h"

#include <optional>
#include <string>

namespace kestrune {
namespace {

// A running process is addressed by its identifier; otherwise an installed application by its
// bundle identifier; an application that is nowhere has no target.
std::optional<AutomationTarget> automationTarget(std::string_view bundleID, Workspace& workspace) {
    const auto running = workspace.running(bundleID);
    if (!running.empty() && running.front().pid >= 1) return AutomationTarget::process(running.front().pid);
    if (OSA::applicationURL(bundleID, workspace)) return AutomationTarget::application(std::string(bundleID));
    return std::nullopt;
}

// Checks without asking; only a permission still undecided is checked again with the question.
// A refusal is final here: only the user can change it, in System Settings.
AutomationConsent checkAskingOnlyTheUndecided(const AutomationTarget& target, PermissionHost& permissions) {
    const auto consent = permissions.check(target, false);
    return consent == AutomationConsent::undecided ? permissions.check(target, true) : consent;
}

bool prompt(std::string_view bundleID, const ApplicationHosts& hosts) {
    const auto target = automationTarget(bundleID, hosts.workspace);
    return target && checkAskingOnlyTheUndecided(*target, hosts.permissions) == AutomationConsent::granted;
}

}  // namespace

bool AutomationAccess::request(std::string_view bundleID, const ApplicationHosts& hosts) {
    return hosts.mainThread.run([&] { return prompt(bundleID, hosts); });
}

void AutomationAccess::requestInstalled(const ApplicationHosts& hosts) {
    hosts.mainThread.run([&] {
        for (const auto bundleID : targets) {
            if (!hosts.workspace.location(bundleID)) continue;
            if (const auto target = automationTarget(bundleID, hosts.workspace)) checkAskingOnlyTheUndecided(*target, hosts.permissions);
        }
    });
}

void AutomationAccess::openSettings(Workspace& workspace) {
    workspace.open(settingsAddress);
}

}  // namespace kestrune
