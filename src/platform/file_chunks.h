#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kestrune {

// A file opened for reading in pieces, so that sending it costs one piece of memory at a time
// however large the file is. The size is taken from the open file, so a reply's length and the
// bytes read afterwards describe the same file even if its name is replaced meanwhile.
class FileChunks {
public:
    // None when the path does not name a regular file that can be opened for reading.
    static std::optional<FileChunks> open(const std::filesystem::path& file);
    FileChunks(FileChunks&& other) noexcept;
    FileChunks& operator=(FileChunks&& other) noexcept;
    FileChunks(const FileChunks&) = delete;
    FileChunks& operator=(const FileChunks&) = delete;
    ~FileChunks();

    // The path the open file was reached by, with every symbolic link resolved, as the system
    // resolved it when opening; none when the system cannot tell (no /proc). Never throws.
    std::optional<std::filesystem::path> realPath() const;
    // The file's size when it was opened; next() never yields more bytes than this in all.
    std::uint64_t size() const { return size_; }
    // The next piece, at most `limit` bytes; empty once `size` bytes were read, at an early end of
    // the file (it shrank) or on a read error. Never throws for the file's sake.
    std::string next(std::size_t limit = 64 * 1024);
    // The next `count` bytes as one text, gathered over as many reads as the system needs; fewer
    // only at the end of the file or on a read error. Never throws for the file's sake.
    std::string take(std::size_t count);
    // Sends up to `limit` further bytes to the non-blocking socket `socket` inside the kernel
    // (sendfile), so that none of them passes through this process's memory. Answers the bytes
    // sent, 0 when the socket takes none now; none once every byte was sent, at an early end of
    // the file, or when the socket or the file fails. A socket its peer has closed raises SIGPIPE,
    // as write(2) does: the calling thread blocks or ignores it. Never throws.
    std::optional<std::size_t> sendTo(int socket, std::size_t limit);

private:
    FileChunks(int descriptor, std::uint64_t size) : descriptor_(descriptor), size_(size) {}

    int descriptor_ = -1;
    std::uint64_t size_ = 0;
    std::uint64_t offset_ = 0;
};

}  // namespace kestrune
