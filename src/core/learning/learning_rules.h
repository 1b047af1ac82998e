#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/learning/learning_records.h"
#include "core/planning/tool_loop/learning.h"

// How familiar an operation is in an application, the plain wording of an operation class, the
// corrections a user makes and the text of a success that may be shared. The success and failure
// rules that feed the stage run inside the study (core/learning/learning_rules_internal.h).
// Nothing here throws; a bundle identifier is trimmed of white space and line breaks first, and a
// blank one knows nothing and records nothing.
namespace kestrune::LearningEngine {

// How well the operation is known in the application, counted from the passed traces that the user
// kept: "none", "candidate", "tested", "verified" or "trusted". A blank bundle identifier is "none"
// without a look at the folder; the operation is matched as given.
std::string stage(std::string_view bundleID, std::string_view operation, const Learning::Folder& directory);
// The route of that stage.
ProcedureRoute route(std::string_view bundleID, std::string_view operation, const Learning::Folder& directory);
// "trusted" is known, "none" novel, and every other text similar.
ProcedureRoute routeOf(std::string_view stageName);

// Whether the request corrects the previous action: it holds "i meant" or "not that", or begins
// with "no " (a lone "no", "now" or "nothing" does not), letter case ignored.
bool looksLikeCorrection(std::string_view request);
// Adds "user correction", once, to the known issues of an application already remembered; an
// application without a memory gets none, and a blank bundle identifier changes nothing.
void noteCorrection(std::string_view bundleID, const Learning::Folder& directory);

// The plain description of an operation class; any class outside the known ones is "change the
// objects in front of the user".
std::string abstract(std::string_view operation);

// The four-line text of a success that may leave the Mac ("INTENT: ", "APP: ", "STRATEGY: ",
// "RESULT: success"), or none: when sharing is not allowed; when the application name holds a
// slash, a backslash, a line break or a secret, or is blank or 80 characters or longer once
// trimmed; when the rung holds a line break or a secret. It never says why.
std::optional<std::string> release(std::string_view appName, std::string_view operation, std::string_view rung, bool share);

}  // namespace kestrune::LearningEngine
