#pragma once

#include <filesystem>
#include <string_view>

namespace kestrune {

// A file only its owner can read, made for one operation and removed when the object goes. It is
// created with O_EXCL and mode 0600 under a fresh random name, so no other user can plant a link
// at its path beforehand or read what is written to it.
class TemporaryFile {
public:
    // Creates an empty file named `prefix`, a fresh UUID and `suffix` in `folder` (the system's
    // temporary folder when empty). Throws KestruneError when it cannot be created.
    TemporaryFile(std::string_view prefix, std::string_view suffix, std::filesystem::path folder = {});
    ~TemporaryFile();  // removes the file; a failure to remove it is ignored
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Replaces the file's contents with `bytes`. Throws KestruneError when they cannot be written whole.
    void write(std::string_view bytes) const;

private:
    std::filesystem::path path_;
};

}  // namespace kestrune
