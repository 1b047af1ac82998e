#include "platform/temporary_file.h"

#include "platform/kestrune_error.h"
#include "platform/uuid.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace kestrune {
namespace {

[[noreturn]] void fail(int error) {
    throw KestruneError(std::string("Kestrune couldn't write a temporary file: ") + std::strerror(error) + ".");
}

}  // namespace

TemporaryFile::TemporaryFile(std::string_view prefix, std::string_view suffix, std::filesystem::path folder) {
    if (folder.empty()) {
        std::error_code error;
        folder = std::filesystem::temp_directory_path(error);
        if (error) fail(error.value());
    }
    path_ = folder / (std::string(prefix) + Uuid::make() + std::string(suffix));
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) fail(errno);
    ::close(fd);
}

TemporaryFile::~TemporaryFile() {
    ::unlink(path_.c_str());
}

void TemporaryFile::write(std::string_view bytes) const {
    // The file is ours alone (0600, and the temporary folder's sticky bit keeps others from
    // replacing it), so writing through its path reaches the file the constructor made.
    errno = 0;
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (out) out.close();
    if (!out) fail(errno != 0 ? errno : EIO);
}

}  // namespace kestrune
