#include "core/release/release_files_internal.h"

#include "platform/files.h"
#include "platform/kestrune_error.h"

namespace kestrune {

void ReleaseFiles::appendQuietly(const std::filesystem::path& file, const nlohmann::json& record) {
    try {
        Files::ensureFolder(file.parent_path());
        Files::appendLine(file, JsonText::dump(record));
    } catch (const KestruneError&) {
        // The logs are best effort: callers go on with their work when a line cannot be written.
    }
}

}  // namespace kestrune
