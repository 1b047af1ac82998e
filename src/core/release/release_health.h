#pragma once

#include <cstdint>
#include <vector>

#include "core/release/release_event.h"

namespace kestrune {

// Counts of events in the event log; "procedure_execution" events count in `executions` and, by
// their result, in at most one of `verified` and `failures`.
struct HealthTotals {
    std::int64_t sessions = 0;    // "kestrune_launched"
    std::int64_t executions = 0;  // "procedure_execution"
    std::int64_t verified = 0;    // "procedure_execution" with result "verified"
    std::int64_t failures = 0;    // "procedure_execution" with result "failed"
    std::int64_t undos = 0;       // "undo"
    bool operator==(const HealthTotals&) const = default;
};

namespace ReleaseHealth {

// Exact, case-sensitive counts; an empty list gives all zeros.
HealthTotals totals(const std::vector<ReleaseEvent>& events);

}  // namespace ReleaseHealth
}  // namespace kestrune
