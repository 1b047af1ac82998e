#include "core/learning/learning_engine.h"

#include "core/learning/learning_files.h"
#include "core/learning/learning_rules_internal.h"
#include "platform/text.h"

#include <algorithm>

namespace kestrune {

void LearningEngine::rememberStudio(std::string_view note, const Learning::Folder& directory) {
    auto text = Text::trim(note);
    if (text.empty()) return;
    const auto resolved = folder(directory);
    if (!resolved) return;
    const LockedFolder files(*resolved, LockedFolder::Use::starting);
    // The old note is replaced, never added to; it is read only so that a file that does not
    // decode is kept aside rather than written over.
    auto notes = files.read<StudioNote>(workspaceFile);
    notes.records = {StudioNote{std::move(text)}};
    // A note that cannot be written is lost like any learning the engine cannot keep.
    static_cast<void>(files.write(workspaceFile, notes));
}

std::optional<SkillCandidate> LearningEngine::candidate(std::string_view bundleID, std::string_view operation,
                                                        const std::filesystem::path& directory) {
    const auto candidates = LockedFolder(directory).read<SkillCandidate>(candidatesFile).records;
    const auto found = std::ranges::find_if(candidates, [&](const SkillCandidate& each) { return isOf(each, bundleID, operation); });
    if (found == candidates.end()) return std::nullopt;
    return *found;
}

std::vector<ExecutionTrace> LearningEngine::traces(const std::filesystem::path& directory) {
    return LockedFolder(directory).read<ExecutionTrace>(tracesFile).records;
}

}  // namespace kestrune
