/*
 * Opens a descriptor, blocks in flock until the lock is free, and holds it through fd_ until the
 * destructor closes that descriptor.
 */
#include "platform/file_lock.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/kestrune_error.h"

namespace kestrune {

FileLock::FileLock(const std::filesystem::path& file) : FileLock(file, Target::file) {}

FileLock::FileLock(const std::filesystem::path& file, Target target) {
    // O_CLOEXEC keeps a program started by exec from inheriting the descriptor, which would hold
    // the lock after this object is gone.
    fd_ = target == Target::folder ? ::open(file.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                   : ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) throw KestruneError("Kestrune couldn't open the lock " + file.filename().string() + ": " + std::strerror(errno) + ".");
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        // Saved first because close() may change errno; the close is needed here since no
        // destructor runs when this constructor throws.
        const int error = errno;
        ::close(fd_);
        throw KestruneError("Kestrune couldn't take the lock " + file.filename().string() + ": " + std::strerror(error) + ".");
    }
}

std::filesystem::path FileLock::fileFor(const std::filesystem::path& guarded) {
    return guarded.parent_path() / std::string(".").append(guarded.filename().string()).append(".lock");
}

FileLock::~FileLock() {
    // Closing the only descriptor of this open file releases the lock.
    ::close(fd_);
}

}  // namespace kestrune
