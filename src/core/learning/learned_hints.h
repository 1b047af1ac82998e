#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/planning/tool_loop/learning.h"

// What the learning memory tells the model tool loop and the intent compiler about a request, and
// the one change a user's undo makes to it. The bundle identifier is trimmed of white space and
// line breaks first, and a blank one knows nothing and changes nothing; every other text is
// compared as the engine compares keys (canonical equivalence, no case folding). Nothing here
// throws or reports.
namespace kestrune::LearningEngine {

// The rung of the first task memory of the operation in the application that succeeded at least
// once through a rung no failure discarded; none when there is none.
std::optional<std::string> familiar(std::string_view bundleID, std::string_view operation, const Learning::Folder& directory);
// At most two hint lines joined by a line feed: the fast path of a promoted candidate, else the
// known pattern of the first task memory unless a failure discarded its rung; then the newest
// failure, with the better method when one was named. None, never an empty text, when no line
// applies.
std::optional<std::string> brief(std::string_view bundleID, std::string_view operation, const Learning::Folder& directory);
// The text of the kept intent that passed for the objective, both trimmed; none when either is
// blank or no such intent is kept.
std::optional<std::string> winning(std::string_view bundleID, std::string_view objective, const Learning::Folder& directory);
// Whether a candidate of the operation in the application is promoted.
bool promoted(std::string_view bundleID, std::string_view operation, const Learning::Folder& directory);
// Whether any task of the application was ever studied, whatever its operation or verdict.
bool encountered(std::string_view bundleID, const Learning::Folder& directory);
// Takes back what the application's latest passed task taught: that trace and the latest passed
// kept intent of the application are marked undone, the trace's candidate falls back to
// "experimental" (a discarded one stays discarded), the procedure is recounted and the relation
// ledger corrects its newest success. Without such a trace no file changes. Nothing links an undo
// to its trace, so the latest one is taken whatever task the user undid.
void noteUndo(std::string_view bundleID, const Learning::Folder& directory);

}  // namespace kestrune::LearningEngine
