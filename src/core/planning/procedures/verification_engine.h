#pragma once

#include <string_view>

#include "core/planning/procedures/product.h"

namespace kestrune::VerificationEngine {

// Judges a change from the text its read-back script returned: "unknown" with the observation
// "script status only" when the text is blank; "failed" when it holds "status: error", begins with
// "error" or holds "couldn't" (any case, the straight apostrophe only); else "passed". The
// observation is the text trimmed, its case kept. Never throws.
Product::VerificationResult judge(std::string_view executionID, std::string_view observation);

}  // namespace kestrune::VerificationEngine
