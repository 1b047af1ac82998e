#include "platform/file_chunks.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <utility>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrune {

namespace {

// O_NONBLOCK keeps a FIFO put in the file's place from stalling the open; it is refused by regular().
constexpr int readFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// The size of the open `descriptor` when it is a regular file; otherwise it is closed and none.
std::optional<std::uint64_t> regular(int descriptor) {
    struct stat status {};
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size >= 0) return static_cast<std::uint64_t>(status.st_size);
    ::close(descriptor);
    return std::nullopt;
}

}  // namespace

std::optional<FileChunks> FileChunks::open(const std::filesystem::path& file) {
    const int descriptor = ::open(file.c_str(), readFlags);
    if (descriptor < 0) return std::nullopt;
    const auto size = regular(descriptor);
    if (!size) return std::nullopt;
    return FileChunks(descriptor, *size);
}

FileChunks::Unlinked FileChunks::openUnlinked(const std::filesystem::path& file) {
    open_how how{};
    how.flags = readFlags;
    how.resolve = RESOLVE_NO_SYMLINKS;
    long descriptor;
    do {
        descriptor = ::syscall(SYS_openat2, AT_FDCWD, file.c_str(), &how, sizeof how);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        // ELOOP: a link on the way. A system without openat2 (ENOSYS), or a filter that forbids
        // it (EPERM), cannot tell links apart here either.
        const bool linked = errno == ELOOP || errno == ENOSYS || errno == EPERM;
        return {std::nullopt, linked};
    }
    const auto size = regular(static_cast<int>(descriptor));
    if (!size) return {};
    return {FileChunks(static_cast<int>(descriptor), *size), false};
}

FileChunks::FileChunks(FileChunks&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), size_(other.size_), offset_(other.offset_) {}

FileChunks& FileChunks::operator=(FileChunks&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = std::exchange(other.descriptor_, -1);
        size_ = other.size_;
        offset_ = other.offset_;
    }
    return *this;
}

FileChunks::~FileChunks() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

std::optional<std::filesystem::path> FileChunks::realPath() const {
    if (descriptor_ < 0) return std::nullopt;
    // The system keeps the path each open file was found at; reading it costs one call, where
    // resolving the name again would cost one per folder on the way.
    const auto link = "/proc/self/fd/" + std::to_string(descriptor_);
    std::array<char, 4096> target;
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size() || target[0] != '/') return std::nullopt;
    return std::filesystem::path(std::string(target.data(), static_cast<std::size_t>(length)));
}

std::size_t FileChunks::readAhead(std::span<char> into) {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), size_ - offset_));
    if (descriptor_ < 0 || count == 0) return 0;
    ssize_t got;
    do {
        got = ::pread(descriptor_, into.data(), count, static_cast<off_t>(offset_));
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        // A read error or a file that shrank ends the pieces; the caller sees fewer than size() bytes.
        offset_ = size_;
        return 0;
    }
    return static_cast<std::size_t>(got);
}

std::string FileChunks::next(std::size_t limit) {
    if (descriptor_ < 0 || offset_ >= size_ || limit == 0) return {};
    std::string piece(static_cast<std::size_t>(std::min<std::uint64_t>(limit, size_ - offset_)), '\0');
    piece.resize(readAhead(piece));
    offset_ += piece.size();
    return piece;
}

std::string FileChunks::take(std::size_t count) {
    std::string bytes;
    while (bytes.size() < count) {
        const auto piece = next(count - bytes.size());
        if (piece.empty()) break;
        bytes += piece;
    }
    return bytes;
}

std::optional<std::size_t> FileChunks::sendTo(int socket, std::size_t limit, std::span<char> buffer) {
    if (descriptor_ < 0 || offset_ >= size_) return std::nullopt;
    // Read and then sent, so that the receiving side copies the bytes out of the processor's
    // cache. sendfile(2) would hand the socket the file's cached pages themselves, which the
    // receiver then copies from main memory: on loopback that measured slower at every load tried.
    const auto room = std::min(limit, buffer.size());
    if (room == 0) return 0;
    const auto got = readAhead(buffer.first(room));
    if (got == 0) return std::nullopt;  // an early end of the file, or a read error
    ssize_t sent;
    do {
        sent = ::send(socket, buffer.data(), got, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return std::nullopt;
    }
    // Only what the socket took counts: the rest is read again next time.
    offset_ += static_cast<std::uint64_t>(sent);
    return static_cast<std::size_t>(sent);
}

}  // namespace kestrune
