#include "core/release/release_gate.h"

#include "platform/environment.h"

namespace kestrune {

bool ReleaseGate::allowsLocalOpen() {
    // A function-local static is initialised once even when threads race to it, so every caller
    // sees the value of the first read for the rest of the process.
    static const bool allowed = Environment::get("KESTRUNE_DEV_OPEN") == "1";
    return allowed;
}

bool ReleaseGate::candidate(bool notarized, bool localOpenAbsent) {
    return notarized && localOpenAbsent && !allowsLocalOpen();
}

}  // namespace kestrune
