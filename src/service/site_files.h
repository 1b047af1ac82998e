#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_chunks.h"

// The product's web site, read from a "site" folder that an operator lays down, and the Mac disk
// image offered from a "dist" folder. Both are searched again on every request, working folder first.
namespace kestrune::SiteFiles {

// Where the site and the disk images are looked for.
struct Places {
    std::filesystem::path workingFolder;  // searched first
    std::filesystem::path programFolder;  // then this folder and the folders above it

    // The process's working folder, and the folder of the program named by the first command-line
    // argument (resolved against the working folder; the working folder itself without one).
    static Places current(std::optional<std::string_view> firstArgument);
};

// The disk image and the reply bytes that precede it. The transport writes `head` and then, when
// there is an image, its bytes piece by piece as the socket takes them (`image->sendTo`). If fewer
// than `image->size()` bytes came (the file shrank), the connection is closed at once, so the
// client sees a short body rather than a wrong one.
struct Download {
    std::string head;                 // the whole reply when there is no image
    std::optional<FileChunks> image;  // the body, opened before `head` was written
};

// `siteOverride` when the server was built with one, unchecked; else the first "site" folder that
// holds "index.html", in the working folder, then in the program's folder and the 7 folders above
// it. None when no candidate has one.
std::optional<std::filesystem::path> siteRoot(const Places& places, const std::optional<std::filesystem::path>& siteOverride);
// The complete 200 reply for the site file the request path names (not percent-decoded; "/" and
// a path ending in "/" mean its "index.html"), or none: no site, a path with "..", a file whose
// real path (symbolic links resolved) lies outside the site folder, a folder or anything but a
// regular file, or a read error.
std::optional<std::string> siteFile(const std::optional<std::filesystem::path>& root, std::string_view path);
// The content type of a file-name extension (compared lower-cased, without the dot).
std::string_view mime(std::string_view extension);
// The first of "Kestrune-darwin-universal.dmg", "-arm64.dmg", "-x86_64.dmg" in "dist/" of the
// working folder, then of the program's folder and each of the 5 folders above it; none without one.
std::optional<std::filesystem::path> diskImage(const Places& places);
// The download of the disk image; without one, or when it cannot be opened, the complete 404
// reply {"error": "The Mac download isn't built yet."}.
Download download(const Places& places);

}  // namespace kestrune::SiteFiles
