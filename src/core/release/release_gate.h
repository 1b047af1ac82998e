#pragma once

// The development switch that opens the password-less local account, and the release-candidate
// gate that refuses a build while that switch is on.
namespace kestrune::ReleaseGate {

// True exactly when KESTRUNE_DEV_OPEN is "1" (no trimming, no other spelling). Read once, at the
// first call in the process; later changes of the environment have no effect.
bool allowsLocalOpen();
// Whether the build may be a release candidate: notarized, the caller states the local-open
// switch is absent, and the switch is also off in the running process.
bool candidate(bool notarized, bool localOpenAbsent);

}  // namespace kestrune::ReleaseGate
