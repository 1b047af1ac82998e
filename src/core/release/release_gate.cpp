/*
 * Reads the switch from a map passed in and combines release conditions, keeping no state.
 */
#include "core/release/release_gate.h"

namespace kestrune {

bool ReleaseGate::allowsLocalOpen(const std::map<std::string, std::string>& environment) {
    const auto found = environment.find("KESTRUNE_DEV_OPEN");
    return found != environment.end() && found->second == "1";
}

// A single failed condition is enough to refuse.
bool ReleaseGate::candidate(bool notarized, bool localOpenAbsent, bool localOpen) {
    return notarized && localOpenAbsent && !localOpen;
}

}  // namespace kestrune
