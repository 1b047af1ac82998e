/*
 * Tallies the event log in one pass, keeping no state between calls.
 */
#include "core/release/release_health.h"

namespace kestrune {

HealthTotals ReleaseHealth::totals(const std::vector<ReleaseEvent>& events) {
    HealthTotals totals;
    for (const auto& event : events) {
        if (event.event == "kestrune_launched") ++totals.sessions;
        if (event.event == "undo") ++totals.undos;
        // Only executions go further, so a "failed" result on another event is not counted as a
        // failure.
        if (event.event != "procedure_execution") continue;
        ++totals.executions;
        if (event.result == "verified") ++totals.verified;
        if (event.result == "failed") ++totals.failures;
    }
    return totals;
}

}  // namespace kestrune
