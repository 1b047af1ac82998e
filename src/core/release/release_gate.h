#pragma once

#include <map>
#include <string>

// The development switch that opens the password-less local account, and the release-candidate
// gate that refuses a build while that switch is on.
namespace kestrune::ReleaseGate {

// True exactly when the environment holds KESTRUNE_DEV_OPEN as "1" (no trimming, no other
// spelling). The program reads it once where it starts and hands the answer to what needs it, so
// later changes of the environment have no effect.
bool allowsLocalOpen(const std::map<std::string, std::string>& environment);
// Whether the build may be a release candidate: notarized, the caller states the local-open
// switch is absent, and the switch is also off in the running process (`localOpen`, as read at
// its start).
bool candidate(bool notarized, bool localOpenAbsent, bool localOpen);

}  // namespace kestrune::ReleaseGate
