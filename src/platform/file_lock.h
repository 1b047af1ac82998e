#pragma once

#include <filesystem>

namespace kestrune {

// An advisory lock (flock) on a file or a folder, held for the life of the object. Each object
// opens it anew, so two objects exclude each other whether they live in two processes or in two
// threads of one. It only keeps out those who take the same lock: it guards work on other files,
// not the lock file's contents.
class FileLock {
public:
    // What is locked: a lock file, or a folder itself.
    enum class Target { file, folder };
    // Creates the lock file (owner-only) when missing and waits until the lock is ours. Throws
    // KestruneError when the file cannot be opened or locked.
    explicit FileLock(const std::filesystem::path& file);
    // The same on a folder itself, which must exist: nothing is made in it.
    FileLock(const std::filesystem::path& file, Target target);
    // The lock file that guards every read-change-write of `guarded`: the hidden ".<name>.lock"
    // beside it. A file replaced by a rename cannot carry its own lock; this one stays put.
    static std::filesystem::path fileFor(const std::filesystem::path& guarded);
    ~FileLock();  // releases the lock; the file stays for the next holder
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace kestrune
