#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/crypto.h"
#include "platform/file_name.h"
#include "platform/files_internal.h"
#include "platform/iso8601.h"
#include "platform/kestrune_error.h"

namespace kestrune {
namespace {

mode_t modeBits(std::filesystem::perms mode) {
    return static_cast<mode_t>(mode) & 07777;
}

[[noreturn]] void fail(const std::filesystem::path& file, int error) {
    throw KestruneError("Kestrune couldn't save " + file.filename().string() + ": " + std::strerror(error) + ".");
}

bool writeEverything(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The path as the system calls take it. A NUL byte would end it early and name another item, so
// such a path is refused outright.
const char* systemPath(const std::filesystem::path& path) {
    if (path.native().find('\0') != std::string::npos) throw KestruneError("Kestrune can't use a path that holds a NUL character.");
    return path.c_str();
}

void closeKeepingErrno(int fd) {
    const int error = errno;
    ::close(fd);
    errno = error;
}

// Copies everything from `in` to `out`, inside the kernel where the file systems allow it.
bool copyContents(int in, int out) {
    bool inKernel = true;
    while (inKernel) {
        const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
        if (copied == 0) return true;
        if (copied > 0) continue;
        if (errno == EINTR) continue;
        // Older kernels and some file systems cannot copy between these two files: read and write.
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
        inKernel = false;
    }
    std::vector<char> buffer(std::size_t{1} << 20);
    for (;;) {
        const ssize_t read = ::read(in, buffer.data(), buffer.size());
        if (read == 0) return true;
        if (read < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (!writeEverything(out, std::string_view(buffer.data(), static_cast<std::size_t>(read)))) return false;
    }
}

// copyNew() answering the errno of its failure (0 on success); `mode` none keeps the source's
// permission bits. `to` is a name in the folder open as `toFolder` (or a path with AT_FDCWD).
// `copied`, when given, receives the state of the file that was copied, taken before its first byte.
int copyFile(const char* from, const char* to, std::optional<std::filesystem::perms> mode, int toFolder = AT_FDCWD,
             struct stat* copied = nullptr) {
    // Opened without blocking so that a pipe is refused instead of waiting for a writer.
    const int in = ::open(from, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return errno;
    struct stat info{};
    if (::fstat(in, &info) != 0) {
        closeKeepingErrno(in);
        return errno;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(in);
        return S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    }
    if (copied != nullptr) *copied = info;
    // Special bits (set-user-ID and the like) are not carried over to a copy.
    const mode_t bits = mode ? modeBits(*mode) : info.st_mode & 0777;
    const int out = ::openat(toFolder, to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, bits);
    if (out < 0) {
        closeKeepingErrno(in);
        return errno;
    }
    errno = 0;
    // The creation mode is filtered by the umask; set it exactly so that secrets stay owner-only.
    const bool done = ::fchmod(out, bits) == 0 && copyContents(in, out) && ::fsync(out) == 0;
    int error = done ? 0 : (errno != 0 ? errno : EIO);
    if (::close(out) != 0 && error == 0) error = errno;
    ::close(in);
    if (error != 0) ::unlinkat(toFolder, to, 0);
    return error;
}

// Whether two states are of one file with the same contents as far as the system tells: an editor
// that saves in place changes the size or the modification time, one that replaces the file the inode.
bool sameState(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

constexpr std::size_t temporaryTagBytes = 6;  // random bytes in a temporary name, as hexadecimal digits
constexpr std::string_view temporaryEnd = ".tmp";

// ".<name>.<12 hexadecimal digits>.tmp" beside the file.
std::filesystem::path temporaryFor(const std::filesystem::path& file) {
    // Appended piece by piece: GCC 12 at -O3 warns, wrongly, that `"." + name` copies over itself (-Wrestrict).
    std::string name = ".";
    name.append(file.filename().string()).append(".").append(Crypto::hex(Crypto::randomBytes(temporaryTagBytes))).append(temporaryEnd);
    return file.parent_path() / name;
}

bool isTemporaryName(std::string_view name) {
    constexpr std::size_t tagLength = 2 * temporaryTagBytes;
    if (!name.starts_with('.') || !name.ends_with(temporaryEnd)) return false;
    name.remove_suffix(temporaryEnd.size());
    if (name.size() < 1 + 1 + 1 + tagLength || name[name.size() - tagLength - 1] != '.') return false;
    const auto tag = name.substr(name.size() - tagLength);
    return tag.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace

std::optional<std::string> Files::read(const std::filesystem::path& file) {
    try {
        return readIfPresent(file);
    } catch (const KestruneError&) {
        // Only looking: a file that cannot be read now shows nothing, like a missing one.
        return std::nullopt;
    }
}

std::optional<std::string> Files::readIfPresent(const std::filesystem::path& file) {
    const int fd = ::open(systemPath(file), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // ENOTDIR: an item above it is no folder, so nothing can lie at the path either.
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        FilesInternal::fail("read", file, errno);
    }
    std::string bytes;
    struct stat info{};
    if (::fstat(fd, &info) == 0 && info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
    std::vector<char> buffer(std::size_t{1} << 16);
    for (;;) {
        const ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count == 0) break;
        if (count < 0) {
            if (errno == EINTR) continue;
            closeKeepingErrno(fd);
            FilesInternal::fail("read", file, errno);
        }
        bytes.append(buffer.data(), static_cast<std::size_t>(count));
    }
    ::close(fd);
    return bytes;
}

void Files::ensureFolder(const std::filesystem::path& folder, std::filesystem::perms mode) {
    if (folder.empty()) return;
    systemPath(folder);
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) return;
    ensureFolder(folder.parent_path() == folder ? std::filesystem::path() : folder.parent_path(), mode);
    if (::mkdir(folder.c_str(), modeBits(mode)) != 0 && errno != EEXIST)
        throw KestruneError("Kestrune couldn't create the folder " + folder.string() + ": " + std::strerror(errno) + ".");
}

void Files::writeAtomically(const std::filesystem::path& file, std::string_view bytes, const AtomicWrite& how) {
    const char* target = systemPath(file);
    // A unique temporary name in the same folder keeps concurrent writers apart and makes the rename atomic.
    const auto temporary = how.temporary.empty() ? temporaryFor(file) : how.temporary;
    const char* waiting = systemPath(temporary);
    mode_t mode = modeBits(how.mode);
    struct stat replaced{};
    // A replaced file's permission bits carry over; special bits would apply to contents they never vetted.
    if (how.existing == Existing::replaceKeepingMode && ::stat(target, &replaced) == 0) mode = replaced.st_mode & 0777;
    // O_EXCL: an item already at the temporary path, even a link, is never opened; it is not ours to remove.
    const int fd = ::open(waiting, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) fail(file, errno);
    // The creation mode is filtered by the umask; set it exactly so that secrets stay owner-only.
    const bool written = ::fchmod(fd, mode) == 0 && writeEverything(fd, bytes) && ::fsync(fd) == 0;
    const int error = errno;
    if (::close(fd) != 0 || !written) {
        const int closeError = errno;
        ::unlink(waiting);
        fail(file, written ? closeError : error);
    }
    const int placeError = how.existing == Existing::keep ? FilesInternal::placeWithoutReplacing(temporary, file)
                                                          : (::rename(waiting, target) == 0 ? 0 : errno);
    if (placeError != 0) {
        ::unlink(waiting);
        fail(file, placeError);
    }
}

void Files::writeAtomically(const std::filesystem::path& file, std::string_view bytes, std::filesystem::perms mode) {
    writeAtomically(file, bytes, AtomicWrite{.mode = mode, .existing = Existing::replace, .temporary = {}});
}

void Files::moveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    systemPath(from);
    systemPath(to);
    if (const int error = FilesInternal::placeWithoutReplacing(from, to); error != 0) FilesInternal::fail("move", from, error);
}

void Files::copyNew(const std::filesystem::path& from, const std::filesystem::path& to, std::optional<std::filesystem::perms> mode) {
    if (const int error = copyFile(systemPath(from), systemPath(to), mode); error != 0) FilesInternal::fail("copy", from, error);
}

void FilesInternal::fail(std::string_view verb, const std::filesystem::path& item, int error) {
    throw KestruneError("Kestrune couldn't " + std::string(verb) + " " + FileName::last(item) + ": " + std::strerror(error) + ".");
}

int FilesInternal::placeWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to, int toFolder) {
    if (::renameat2(AT_FDCWD, from.c_str(), toFolder, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    switch (const int error = errno) {
    case EINVAL:                                    // the file system does not keep destinations on rename
    case ENOSYS:
    case EOPNOTSUPP:
        return moveByLink(from, to, toFolder);
    case EXDEV:
        return moveByCopy(from, to, toFolder);
    default:
        return error;
    }
}

int FilesInternal::moveByLink(const std::filesystem::path& from, const std::filesystem::path& to, int toFolder) {
    struct stat info{};
    if (::lstat(from.c_str(), &info) != 0) return errno;
    if (S_ISDIR(info.st_mode)) {
        // A folder has no hard links, but a rename may replace an empty folder, and one this call
        // has just made exclusively holds nothing of anyone else's.
        if (::mkdirat(toFolder, to.c_str(), 0700) != 0) return errno;
        if (::renameat(AT_FDCWD, from.c_str(), toFolder, to.c_str()) != 0) {
            const int error = errno;
            ::unlinkat(toFolder, to.c_str(), AT_REMOVEDIR);
            return error;
        }
        return 0;
    }
    if (::linkat(AT_FDCWD, from.c_str(), toFolder, to.c_str(), 0) != 0) {
        if (errno == EPERM || errno == EOPNOTSUPP) return moveByCopy(from, to, toFolder);  // no hard links on this file system
        return errno;
    }
    if (::unlink(from.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(toFolder, to.c_str(), 0);
        return error;
    }
    return 0;
}

int FilesInternal::moveByCopy(const std::filesystem::path& from, const std::filesystem::path& to, int toFolder) {
    struct stat copied{};
    if (::lstat(from.c_str(), &copied) != 0) return errno;
    if (S_ISLNK(copied.st_mode)) {
        std::string target(static_cast<std::size_t>(copied.st_size) + 1, '\0');
        const ssize_t length = ::readlink(from.c_str(), target.data(), target.size());
        if (length < 0) return errno;
        if (static_cast<std::size_t>(length) >= target.size()) return ENAMETOOLONG;  // the link changed under us
        target.resize(static_cast<std::size_t>(length));
        if (::symlinkat(target.c_str(), toFolder, to.c_str()) != 0) return errno;
    } else if (S_ISREG(copied.st_mode)) {
        if (const int error = copyFile(from.c_str(), to.c_str(), std::nullopt, toFolder, &copied); error != 0) return error;
    } else {
        return EXDEV;                                // a folder or device is not copied piece by piece
    }
    // A copy takes time, and an editor may save the original meanwhile: removing it then would
    // lose that save while the move reported success. So it goes only when it is still the item
    // that was copied; otherwise the copy goes and the original stays where the user left it.
    struct stat now{};
    if (::lstat(from.c_str(), &now) != 0 || !sameState(copied, now)) {
        ::unlinkat(toFolder, to.c_str(), 0);
        return EBUSY;
    }
    if (::unlink(from.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(toFolder, to.c_str(), 0);         // two copies would leave the user guessing which is which
        return error;
    }
    return 0;
}

void Files::appendLine(const std::filesystem::path& file, std::string_view line, std::filesystem::perms mode) {
    // Read as well as write: the last byte tells whether the file ends with a whole line.
    const int fd = ::open(systemPath(file), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, modeBits(mode));
    if (fd < 0) fail(file, errno);
    // Appenders take turns, so that the end found here is still the end when this line goes on, and
    // cutting back a failed line can never cut off a line that someone else appended.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        closeKeepingErrno(fd);
        fail(file, errno);
    }
    struct stat info{};
    char last = '\n';
    errno = 0;
    if (::fstat(fd, &info) != 0 || (info.st_size > 0 && ::pread(fd, &last, 1, info.st_size - 1) != 1)) {
        const int error = errno != 0 ? errno : EIO;
        ::close(fd);
        fail(file, error);
    }
    std::string record;
    record.reserve(line.size() + 2);
    // A line that a writer left without its line feed (it was stopped mid-line) must not swallow
    // this record: readers drop a last line without one, and would drop both.
    if (last != '\n') record += '\n';
    record.append(line);
    record += '\n';
    // One write per record: with O_APPEND concurrent appenders never interleave inside a line.
    if (!writeEverything(fd, record)) {
        const int error = errno;
        // A disk that fills up mid-line keeps part of it; cut the file back to its old end, so
        // the next record is not glued onto a fragment and lost with it.
        if (::ftruncate(fd, info.st_size) != 0) {
            // The fragment stays, but the next append still begins on a line of its own.
        }
        ::close(fd);
        fail(file, error);
    }
    ::close(fd);  // also releases the lock
}

std::string_view Files::wholeLines(std::string_view text) {
    const auto end = text.rfind('\n');
    return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

std::size_t Files::removeTemporaries(const std::filesystem::path& folder) {
    std::size_t removed = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        if (!isTemporaryName(entry->path().filename().string()) || !entry->is_regular_file(error)) continue;
        if (::unlink(entry->path().c_str()) == 0) ++removed;
    }
    return removed;
}

std::optional<std::filesystem::path> Files::moveAside(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return std::nullopt;
    const std::string stamp = Iso8601::fileStamp(std::chrono::system_clock::now());
    auto aside = file.parent_path() / (file.filename().string() + ".unreadable-" + stamp);
    for (int n = 2; std::filesystem::exists(aside, error); ++n)
        aside = file.parent_path() / (file.filename().string() + ".unreadable-" + stamp + "-" + std::to_string(n));
    if (::rename(file.c_str(), aside.c_str()) != 0) return std::nullopt;
    return aside;
}

}  // namespace kestrune
