#pragma once

#include <string>
#include <string_view>

#include "core/runtime/trail.h"

namespace kestrune {

struct ApplicationHosts;

// The model's script tools: checked by the runtime's refusal rules, then run in the application
// with a time-out of 60 seconds. Both answer a tool-result block and never throw.
namespace Runtime {

// Runs a change script. A refused script answers its sentence and leaves the trail untouched.
// Otherwise a trail without a strategy first gets one ("history" with Photoshop's marker, else
// "undo" with -1); a failed run keeps that choice and answers the failure's sentence; a successful
// one adds a step and the trimmed script and answers the trimmed result.
std::string run(std::string_view script, Trail& trail, const ApplicationHosts& hosts);

// Runs a script offered as a read; one that would change the document is refused.
std::string read(std::string_view script, const ApplicationHosts& hosts);

}  // namespace Runtime
}  // namespace kestrune
