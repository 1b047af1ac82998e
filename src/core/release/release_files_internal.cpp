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

std::optional<nlohmann::json> ReleaseFiles::parseArrayFile(const std::filesystem::path& file, bool& unreadable) {
    std::error_code error;
    const bool exists = std::filesystem::exists(file, error);
    const auto text = Files::read(file);
    if (!text) {
        unreadable = exists;
        return std::nullopt;
    }
    auto parsed = JsonText::parse(*text);
    if (!parsed || !parsed->is_array()) {
        unreadable = true;
        return std::nullopt;
    }
    return parsed;
}

void ReleaseFiles::writeArray(const std::filesystem::path& file, const nlohmann::json& records, bool unreadable) {
    try {
        Files::ensureFolder(file.parent_path());
        if (unreadable && !Files::moveAside(file)) {
            // A file that could not be moved aside is kept as it is rather than overwritten unseen.
            std::error_code error;
            if (std::filesystem::exists(file, error)) return;
        }
        Files::writeAtomically(file, JsonText::dump(records));
    } catch (const KestruneError&) {
        // A failed save leaves the file as it was; the stores' callers get their answer regardless.
    }
}

}  // namespace kestrune
