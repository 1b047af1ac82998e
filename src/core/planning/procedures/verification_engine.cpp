#include "core/planning/procedures/verification_engine.h"

#include "platform/text.h"

namespace kestrune {

Product::VerificationResult VerificationEngine::judge(std::string_view executionID, std::string_view observation) {
    auto trimmed = Text::trim(observation);
    if (trimmed.empty()) return {.executionID = std::string(executionID), .status = "unknown", .observation = "script status only"};
    const auto lowered = Text::lower(trimmed);
    // A script's own report of an error counts, and so does a sentence of a change that did not land.
    const bool failed = lowered.find("status: error") != std::string::npos || lowered.starts_with("error") ||
                        lowered.find("couldn't") != std::string::npos;
    return {.executionID = std::string(executionID), .status = failed ? "failed" : "passed", .observation = std::move(trimmed)};
}

}  // namespace kestrune
