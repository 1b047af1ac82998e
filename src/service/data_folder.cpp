#include "service/data_folder.h"

#include "platform/files.h"
#include "platform/kestrune_error.h"

#include <system_error>

namespace kestrune {
namespace {

constexpr auto othersRights = std::filesystem::perms::group_all | std::filesystem::perms::others_all;

// Removes the rights of group and others; the system's refusal, if any.
std::error_code narrow(const std::filesystem::path& path, std::filesystem::file_status status) {
    std::error_code error;
    if ((status.permissions() & othersRights) != std::filesystem::perms::none)
        std::filesystem::permissions(path, othersRights, std::filesystem::perm_options::remove, error);
    return error;
}

}  // namespace

void DataFolder::ensure(const std::filesystem::path& folder) {
    Files::ensureFolder(folder, folderMode);
}

void DataFolder::prepare(const std::filesystem::path& folder) {
    ensure(folder);
    std::error_code error;
    const auto status = std::filesystem::status(folder, error);
    if (!error) error = narrow(folder, status);
    if (error) throw KestruneError("Kestrune couldn't make the folder " + folder.string() + " private: " + error.message() + ".");
    (void)Files::removeTemporaries(folder);
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        std::error_code statusError;
        const auto fileStatus = entry->symlink_status(statusError);
        // Only the folder's own files: a link may point anywhere, and is not followed.
        if (statusError || !std::filesystem::is_regular_file(fileStatus)) continue;
        (void)narrow(entry->path(), fileStatus);  // left as it is when refused; its next save replaces it owner-only
    }
}

}  // namespace kestrune
