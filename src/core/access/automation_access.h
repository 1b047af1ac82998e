#pragma once

#include <array>
#include <string_view>

namespace kestrune {

struct ApplicationHosts;
class Workspace;

// The user's permission for this process to control other applications. Checks and consent
// questions happen on the main thread; a caller elsewhere waits for it. Nothing here throws.
namespace AutomationAccess {

// The applications the assistant works with, asked for together by requestInstalled.
inline constexpr std::array<std::string_view, 5> targets{"com.apple.TextEdit", "com.apple.finder", "com.apple.iWork.Pages",
                                                         "com.adobe.InDesign", "com.adobe.Photoshop"};
// The Automation list of System Settings' Privacy & Security pane.
inline constexpr std::string_view settingsAddress = "x-apple.systempreferences:com.apple.preference.security?Privacy_Automation";

// True when this process may control the application, after the system asked the user if the
// user had not decided yet. False for an application that is not installed (nothing is checked)
// and for one the user refused earlier (the user is not asked again).
bool request(std::string_view bundleID, const ApplicationHosts& hosts);
// Checks each installed application of `targets` in order, asking the user only where the
// permission is still undecided. The answers are not kept.
void requestInstalled(const ApplicationHosts& hosts);
// Opens the Automation list of System Settings, where only the user can change a refusal.
void openSettings(Workspace& workspace);

}  // namespace AutomationAccess
}  // namespace kestrune
