#pragma once

#include <optional>
#include <string>

#include "core/release/release_event.h"

// What a support report carries of one event, and only with the user's consent.
namespace kestrune::DiagnosticReport {

// The event's developer rows when the user chose to share them; none otherwise.
std::optional<std::string> text(const ReleaseEvent& event, bool share);

}  // namespace kestrune::DiagnosticReport
