#pragma once

#include <unistd.h>

#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

// What the fuzz targets share: a failed expectation ends the run the way a crash does, so that
// libFuzzer keeps the input that caused it, and a scratch folder for the files a target writes.
namespace kestrune::FuzzCheck {

// Prints what went wrong and the offending text (cut to a readable length), then aborts.
[[noreturn]] inline void fail(std::string_view what, std::string_view detail = {}) {
    std::fprintf(stderr, "\n%.*s\n%.*s\n", static_cast<int>(what.size()), what.data(),
                 static_cast<int>(std::min<std::size_t>(detail.size(), 4000)), detail.data());
    std::abort();
}

inline void require(bool holds, std::string_view what, std::string_view detail = {}) {
    if (!holds) fail(what, detail);
}

// A new folder "kestrune-fuzz-XXXXXX" in the temporary folder ($TMPDIR, else /tmp), removed with
// everything in it at exit. Aborts when it cannot be made: a target cannot run without it.
inline std::filesystem::path scratchFolder() {
    std::error_code error;
    auto base = std::filesystem::temp_directory_path(error);
    if (error) base = "/tmp";
    std::string pattern = (base / "kestrune-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) fail("Can't make the scratch folder.", std::strerror(errno));
    static std::filesystem::path made;
    made = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(made, ignored);
    });
    return made;
}

// The folder, emptied (or made) for one input.
inline std::filesystem::path emptied(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder);
    return folder;
}

// Whether some file in the folder holds exactly these bytes: a file that did not read was kept.
inline bool kept(const std::filesystem::path& folder, std::string_view bytes) {
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file() && Files::read(entry.path()) == bytes) return true;
    return false;
}

}  // namespace kestrune::FuzzCheck
