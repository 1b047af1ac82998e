#include "platform/files.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/crypto.h"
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

constexpr std::size_t temporaryTagBytes = 6;  // random bytes in a temporary name, as hexadecimal digits
constexpr std::string_view temporaryEnd = ".tmp";

// ".<name>.<12 hexadecimal digits>.tmp" beside the file.
std::filesystem::path temporaryFor(const std::filesystem::path& file) {
    return file.parent_path() /
           ("." + file.filename().string() + "." + Crypto::hex(Crypto::randomBytes(temporaryTagBytes)) + std::string(temporaryEnd));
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
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(buffer).str();
}

void Files::ensureFolder(const std::filesystem::path& folder, std::filesystem::perms mode) {
    if (folder.empty()) return;
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) return;
    ensureFolder(folder.parent_path() == folder ? std::filesystem::path() : folder.parent_path(), mode);
    if (::mkdir(folder.c_str(), modeBits(mode)) != 0 && errno != EEXIST)
        throw KestruneError("Kestrune couldn't create the folder " + folder.string() + ": " + std::strerror(errno) + ".");
}

void Files::writeAtomically(const std::filesystem::path& file, std::string_view bytes, std::filesystem::perms mode) {
    // A unique temporary name in the same folder keeps concurrent writers apart and makes the rename atomic.
    const auto temporary = temporaryFor(file);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, modeBits(mode));
    if (fd < 0) fail(file, errno);
    // The creation mode is filtered by the umask; set it exactly so that secrets stay owner-only.
    const bool written = ::fchmod(fd, modeBits(mode)) == 0 && writeEverything(fd, bytes) && ::fsync(fd) == 0;
    const int error = errno;
    if (::close(fd) != 0 || !written) {
        ::unlink(temporary.c_str());
        fail(file, written ? errno : error);
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        const int renameError = errno;
        ::unlink(temporary.c_str());
        fail(file, renameError);
    }
}

void Files::appendLine(const std::filesystem::path& file, std::string_view line, std::filesystem::perms mode) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, modeBits(mode));
    if (fd < 0) fail(file, errno);
    std::string record(line);
    record += '\n';
    // One write per record: with O_APPEND concurrent appenders never interleave inside a line.
    const bool written = writeEverything(fd, record);
    const int error = errno;
    ::close(fd);
    if (!written) fail(file, error);
}

void Files::copyNew(const std::filesystem::path& from, const std::filesystem::path& to, std::filesystem::perms mode) {
    // Opened without blocking so that a pipe in the folder is refused instead of waiting for a writer.
    const int source = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (source < 0) throw KestruneError("Kestrune couldn't read " + from.filename().string() + ": " + std::strerror(errno) + ".");
    struct stat status {};
    if (::fstat(source, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(source);
        throw KestruneError("Kestrune couldn't copy " + from.filename().string() + ": it is not a regular file.");
    }
    const int target = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, modeBits(mode));
    if (target < 0) {
        const int error = errno;
        ::close(source);
        fail(to, error);
    }
    bool copied = ::fchmod(target, modeBits(mode)) == 0;
    char buffer[64 * 1024];
    while (copied) {
        const ssize_t got = ::read(source, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            copied = got == 0;
            break;
        }
        copied = writeEverything(target, std::string_view(buffer, static_cast<std::size_t>(got)));
    }
    const int error = errno;
    ::close(source);
    if (::close(target) != 0 || !copied) {
        const int closeError = copied ? errno : error;
        ::unlink(to.c_str());
        fail(to, closeError);
    }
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
