/*
 * Checks the sharing choice before asking the log for developer text, so a refusal formats
 * nothing.
 */
#include "core/release/diagnostic_report.h"

#include "core/release/release_log.h"

namespace kestrune {

std::optional<std::string> DiagnosticReport::text(const ReleaseEvent& event, bool share) {
    if (!share) return std::nullopt;
    return ReleaseLog::developerText(event);
}

}  // namespace kestrune
