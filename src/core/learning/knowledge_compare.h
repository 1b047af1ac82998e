#pragma once

#include <cstdint>

// Whether a newly measured way of doing a task should take the place of the way kept now. A pure
// function of its two arguments: it reads no file and keeps no state.
namespace kestrune::KnowledgeCompare {

// What one way of doing a task was measured at. Never encoded.
struct Measurement {
    std::int64_t verifiedSuccess = 0;               // verified successes; more is better
    bool reversible = false;                        // its change can be undone; better when true
    std::int64_t modelCalls = 0;                    // fewer is better
    std::int64_t steps = 0;                         // fewer is better
    bool operator==(const Measurement&) const = default;
};

// True when the candidate is no worse than the kept way on any of the four measures and differs
// from it on at least one: there are no weights, so one more model call or step rules it out
// whatever it gains elsewhere, and two equal measurements keep the kept way. Never throws.
bool promote(const Measurement& candidate, const Measurement& kept);

}  // namespace kestrune::KnowledgeCompare
