#include "platform/open_folder.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/kestrune_error.h"

namespace kestrune {
OpenFolder::OpenFolder(const std::filesystem::path& folder) : path_(folder) {
    const auto name = folder.filename();
    if (name.empty() || name == "." || name == ".." || folder.native().find('\0') != std::string::npos) FilesInternal::fail("open", folder, EINVAL);
    Files::ensureFolder(folder.parent_path());
    parent_ = ::open(folder.parent_path().empty() ? "." : folder.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parent_ < 0) FilesInternal::fail("open", folder, errno);
    if (::mkdirat(parent_, name.c_str(), 0755) != 0 && errno != EEXIST) {
        const int error = errno;
        ::close(parent_);
        FilesInternal::fail("create", folder, error);
    }
    // Without following a link at the folder's own name: a link there is no folder (ENOTDIR).
    folder_ = ::openat(parent_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info{};
    if (folder_ < 0 || ::fstat(folder_, &info) != 0) {
        const int error = errno;
        if (folder_ >= 0) ::close(folder_);
        ::close(parent_);
        FilesInternal::fail("open", folder, error);
    }
    device_ = info.st_dev;
    inode_ = info.st_ino;
}

OpenFolder::~OpenFolder() {
    ::close(folder_);
    ::close(parent_);
}

void OpenFolder::moveIn(const std::filesystem::path& from, const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == ".." || name.find('\0') != std::string::npos ||
        from.native().find('\0') != std::string::npos)
        FilesInternal::fail("move", from, EINVAL);
    // The item lands in the opened folder whatever its path names now; but a path that no longer
    // names it would send the undo, and the user looking for the item, somewhere else, so such a
    // folder takes nothing more.
    struct stat now{};
    if (::fstatat(parent_, path_.filename().c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) FilesInternal::fail("move", from, errno);
    if (!S_ISDIR(now.st_mode) || now.st_dev != device_ || now.st_ino != inode_) FilesInternal::fail("move", from, ELOOP);
    if (const int error = FilesInternal::placeWithoutReplacing(from, name, folder_); error != 0) FilesInternal::fail("move", from, error);
}

}  // namespace kestrune
