#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "core/release/launch_records.h"

namespace kestrune {
struct ReleaseIdentity;
}

// What the published update policy tells one installed build, and when the desktop side shows it.
// Pure rules: nothing here fails, blocks or touches a file.
namespace kestrune::UpdatePolicyLogic {

// How long a postponed recommended update stays out of sight: one day.
inline constexpr double snoozeInterval = 86'400;

// The notice for the installation: unpublished when there is no policy, its build is below 1 or
// its version is empty; "current" about the installation itself when the policy's channel is not
// offered to the installation's; else current, recommended or required by the build numbers.
UpdateNotice notice(const ReleaseIdentity& identity, const std::optional<UpdatePolicy>& policy);
// A required notice always; a recommended one once `now` has reached `snoozeUntil` (seconds since
// 1970); anything else never.
bool shouldPrompt(const UpdateNotice& notice, double snoozeUntil, std::chrono::system_clock::time_point now);
// Seconds since 1970 of `from` plus snoozeInterval.
double snooze(std::chrono::system_clock::time_point from);
// Whether a policy may carry the download address: any https URL with a host, or http to
// 127.0.0.1 or localhost only. Text that is not an absolute URL is refused.
bool allowedURL(std::string_view url);

}  // namespace kestrune::UpdatePolicyLogic
