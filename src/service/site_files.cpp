#include "service/site_files.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "platform/text.h"
#include "service/http_reply.h"

namespace kestrune {
namespace {

bool present(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// The folder and the `count - 1` folders above it, nearest first.
std::vector<std::filesystem::path> folderAndParents(const std::filesystem::path& folder, int count) {
    std::vector<std::filesystem::path> folders;
    auto current = folder;
    for (int i = 0; i < count; ++i) {
        folders.push_back(current);
        current = current.parent_path();
    }
    return folders;
}

// Whether `path` is `folder` or lies beneath it, compared component by component, so that a
// sibling such as "site-old" never counts as inside "site".
bool inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
}

// The regular file at `location` in the site folder `root` when a symbolic link lies on its path
// or the folder's: both sides with every link resolved, so that a link inside the site that points
// elsewhere serves nothing and one that points within it serves its target. A path that names no
// regular file is answered by one status call, before any link is resolved.
std::optional<FileChunks> linkedFile(const std::filesystem::path& root, const std::filesystem::path& location) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(location, error)) return std::nullopt;
    auto file = FileChunks::open(location);
    if (!file) return std::nullopt;
    auto realFile = file->realPath();
    if (!realFile) realFile = std::filesystem::canonical(location, error);
    if (error) return std::nullopt;
    // A file found at its own plain path was reached through no link, so it lies inside the
    // folder; only otherwise is the folder resolved too.
    if (*realFile != location.lexically_normal()) {
        const auto realRoot = std::filesystem::canonical(root, error);
        if (error || !inside(*realFile, realRoot)) return std::nullopt;
    }
    return file;
}

}  // namespace

SiteFiles::Places SiteFiles::Places::current(std::optional<std::string_view> firstArgument) {
    std::error_code error;
    auto working = std::filesystem::current_path(error);
    if (error) working = ".";
    if (!firstArgument || firstArgument->empty()) return {working, working};
    const auto program = std::filesystem::path(*firstArgument);
    const auto absolute = (program.is_absolute() ? program : working / program).lexically_normal();
    return {working, absolute.parent_path()};
}

std::optional<std::filesystem::path> SiteFiles::siteRoot(const Places& places, const std::optional<std::filesystem::path>& siteOverride) {
    if (siteOverride) return siteOverride;
    // The working folder's candidate is nearly always the one: the others are made only when it is not.
    if (auto candidate = places.workingFolder / "site"; present(candidate / "index.html")) return candidate;
    for (const auto& folder : folderAndParents(places.programFolder, 8))
        if (auto candidate = folder / "site"; present(candidate / "index.html")) return candidate;
    return std::nullopt;
}

std::optional<std::string> SiteFiles::siteFile(const std::optional<std::filesystem::path>& root, std::string_view path) {
    if (!root) return std::nullopt;
    std::string wanted(path == "/" ? "/index.html" : path);
    if (wanted.ends_with('/')) wanted += "index.html";
    // A NUL would end the name early in the system calls and open a different file than was checked.
    if (wanted.find("..") != std::string::npos || wanted.find('\0') != std::string::npos) return std::nullopt;
    const auto relative = std::string_view(wanted).substr(std::min(wanted.find_first_not_of('/'), wanted.size()));
    const auto location = *root / std::filesystem::path(relative);

    // A file reached through no symbolic link at all, the site folder's own path included, lies
    // inside the folder, since the path has no "..": one open answers it, or the not-found reply.
    auto [file, throughLink] = FileChunks::openUnlinked(location);
    if (throughLink) file = linkedFile(*root, location);
    if (!file) return std::nullopt;
    const auto bytes = file->take(static_cast<std::size_t>(file->size()));
    if (bytes.size() != file->size()) return std::nullopt;  // a read error
    auto extension = location.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    return HttpReply::httpBytes(200, mime(extension), bytes);
}

std::string_view SiteFiles::mime(std::string_view extension) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> types{{
        {"html", "text/html; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"},
        {"json", "application/json"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"svg", "image/svg+xml"},
        {"ico", "image/x-icon"},
        {"woff2", "font/woff2"},
    }};
    const auto lower = Text::lower(extension);
    for (const auto& [known, type] : types)
        if (lower == known) return type;
    return "application/octet-stream";
}

std::optional<std::filesystem::path> SiteFiles::diskImage(const Places& places) {
    static constexpr std::array<std::string_view, 3> names{"Kestrune-darwin-universal.dmg", "Kestrune-darwin-arm64.dmg",
                                                           "Kestrune-darwin-x86_64.dmg"};
    std::vector<std::filesystem::path> bases{places.workingFolder};
    for (const auto& folder : folderAndParents(places.programFolder, 6)) bases.push_back(folder);
    for (const auto& base : bases)
        for (const auto name : names)
            if (present(base / "dist" / name)) return base / "dist" / name;
    return std::nullopt;
}

SiteFiles::Download SiteFiles::download(const Places& places) {
    const auto image = diskImage(places);
    auto chunks = image ? FileChunks::open(*image) : std::nullopt;
    if (!chunks) return {HttpReply::http(404, {{"error", "The Mac download isn't built yet."}}), std::nullopt};
    std::string head = "HTTP/1.1 200 OK\r\n"
                       "Content-Type: application/x-apple-diskimage\r\n"
                       "Content-Disposition: attachment; filename=\"" + image->filename().string() + "\"\r\n"
                       "Content-Length: " + std::to_string(chunks->size()) + "\r\n"
                       "Access-Control-Allow-Origin: *\r\n"
                       "Access-Control-Allow-Headers: Content-Type, X-Admin\r\n"
                       "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
                       "Connection: close\r\n"
                       "\r\n";
    return {std::move(head), std::move(chunks)};
}

}  // namespace kestrune
