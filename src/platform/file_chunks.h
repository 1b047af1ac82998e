#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace kestrune {

// A file opened for reading in pieces, so that sending it costs one piece of memory at a time
// however large the file is. The size is taken from the open file, so a reply's length and the
// bytes read afterwards describe the same file even if its name is replaced meanwhile.
class FileChunks {
public:
    // None when the path does not name a regular file that can be opened for reading.
    static std::optional<FileChunks> open(const std::filesystem::path& file);
    struct Unlinked;
    // As open(), but no component of the path, the folders above included, may be a symbolic link:
    // then `throughLink` is set and nothing is opened, and the caller resolves the path its own way.
    // Never throws for the file's sake.
    static Unlinked openUnlinked(const std::filesystem::path& file);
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
    // Reads up to `limit` further bytes into `buffer` (at most its size) and sends them to the
    // non-blocking socket `socket`. Answers the bytes the socket took, 0 when it takes none now
    // (what it did not take is read again next time); none once every byte was sent, at an early
    // end of the file, or when the socket or the file fails. Never raises SIGPIPE. Never throws.
    std::optional<std::size_t> sendTo(int socket, std::size_t limit, std::span<char> buffer);

private:
    // Reads from the current offset into `into`, at most the bytes left, without moving the
    // offset; 0 at the end, and on a read error or an early end, after which nothing more is read.
    std::size_t readAhead(std::span<char> into);

    FileChunks(int descriptor, std::uint64_t size) : descriptor_(descriptor), size_(size) {}

    int descriptor_ = -1;
    std::uint64_t size_ = 0;
    std::uint64_t offset_ = 0;
};

// A file reached without following any symbolic link, or what stood in the way.
struct FileChunks::Unlinked {
    std::optional<FileChunks> file;  // none: nothing there, not a regular file, or a link on the way
    bool throughLink = false;        // a link lies on the path, or the system cannot refuse links
};

}  // namespace kestrune
