#include "platform/file_chunks.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrune {

std::optional<FileChunks> FileChunks::open(const std::filesystem::path& file) {
    // O_NONBLOCK keeps a FIFO put in the file's place from stalling the open; it is refused below.
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) return std::nullopt;
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) {
        ::close(descriptor);
        return std::nullopt;
    }
    return FileChunks(descriptor, static_cast<std::uint64_t>(status.st_size));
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

std::string FileChunks::next(std::size_t limit) {
    if (descriptor_ < 0 || offset_ >= size_ || limit == 0) return {};
    std::string piece(static_cast<std::size_t>(std::min<std::uint64_t>(limit, size_ - offset_)), '\0');
    ssize_t got;
    do {
        got = ::pread(descriptor_, piece.data(), piece.size(), static_cast<off_t>(offset_));
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        // A read error or a file that shrank ends the pieces; the caller sees fewer than size() bytes.
        offset_ = size_;
        return {};
    }
    piece.resize(static_cast<std::size_t>(got));
    offset_ += static_cast<std::uint64_t>(got);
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

std::optional<std::size_t> FileChunks::sendTo(int socket, std::size_t limit) {
    if (descriptor_ < 0 || offset_ >= size_) return std::nullopt;
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(limit, size_ - offset_));
    if (wanted == 0) return 0;
    auto offset = static_cast<off_t>(offset_);
    ssize_t sent;
    do {
        sent = ::sendfile(socket, descriptor_, &offset, wanted);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system that cannot hand its pages to a socket: the piece is read and sent
        // instead, and only what the socket took counts, so the rest is read again next time.
        const auto piece = next(wanted);
        offset_ -= piece.size();
        if (piece.empty()) return std::nullopt;
        do {
            sent = ::send(socket, piece.data(), piece.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        } while (sent < 0 && errno == EINTR);
    }
    if (sent < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return std::nullopt;
    }
    if (sent == 0) {
        // The file ended before its size at opening: it shrank, and no more of it is sent.
        offset_ = size_;
        return std::nullopt;
    }
    offset_ += static_cast<std::uint64_t>(sent);
    return static_cast<std::size_t>(sent);
}

}  // namespace kestrune
