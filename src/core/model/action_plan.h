#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/model/risk.h"

namespace kestrune {

// A proposed change, waiting for confirmation. It has no JSON form of its own; its payload is
// the applying adapter's own record, written by JSONBox.
struct ActionPlan {
    std::string title;
    std::string detail;
    std::string preview;                            // what the change will look like
    // A plan whose risk was never set is treated as the worst kind, so it is never run unasked.
    Risk risk = Risk::destructive;
    std::string adapter;                            // the applying adapter, or "workflow" for several steps
    std::string action;
    std::string payload;                            // bytes: JSON written by JSONBox
    std::optional<std::int64_t> expectedCount;      // how many changes should land
    bool operator==(const ActionPlan&) const = default;
};

}  // namespace kestrune
