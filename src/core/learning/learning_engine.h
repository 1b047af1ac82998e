#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/learning/learning_records.h"
#include "core/planning/tool_loop/learning.h"

// What finished tasks taught the assistant, per application and operation, kept in the learning
// folder's files (core/learning/learning_files.h). Every operation takes the engine's lock after
// resolving the folder; none throws or reports an error, and a missing, unreadable or undecodable
// file reads as empty. Key texts compare under canonical equivalence, never ignoring letter case.
namespace kestrune::LearningEngine {

// Keeps the note, trimmed of white space and line breaks, as the only record of "workspace.json",
// replacing whatever note was there. A blank note locks, reads and writes nothing.
void rememberStudio(std::string_view note, const Learning::Folder& directory);
// The first skill candidate in file order for the bundle identifier and operation, as given (no
// trimming); none when there is none.
std::optional<SkillCandidate> candidate(std::string_view bundleID, std::string_view operation, const std::filesystem::path& directory);
// The traces as stored, oldest first; creates nothing when there are none.
std::vector<ExecutionTrace> traces(const std::filesystem::path& directory);

}  // namespace kestrune::LearningEngine
