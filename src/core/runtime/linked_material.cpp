/*
 * Turns the files and folders of a request into two numbered lists, images and text parts, that
 * the model pairs by number. Paths are first resolved to permitted files, then sorted by name, and
 * only then sorted into the lists, so the numbers and the limits follow the name order across all
 * folders. Each file goes to one list by its extension: a known image type is measured, and
 * anything else is tried as text.
 */
#include "core/runtime/linked_material.h"

#include "core/runtime/application_reads.h"
#include "core/runtime/file_start_internal.h"
#include "core/runtime/script_checks.h"

#include "platform/file_name.h"
#include "platform/finder_order.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

namespace kestrune {
namespace {

constexpr std::size_t mostImages = 24;
// Counts the parts of all files together, not of each file.
constexpr std::size_t mostTextParts = 24;
constexpr std::size_t longestTextPart = 280;
constexpr std::array<std::string_view, 8> imageExtensions{"png", "jpg", "jpeg", "gif", "tif", "tiff", "heic", "webp"};

bool isFile(const std::filesystem::path& location) {
    // Both calls follow links, so a broken link is no file and a link to a folder counts as a
    // folder.
    std::error_code error;
    return std::filesystem::exists(location, error) && !std::filesystem::is_directory(location, error);
}

// The files the paths name: each allowed file, and the allowed files directly inside each allowed
// folder (sub-folders are not entered, hidden entries are skipped).
std::vector<std::filesystem::path> gather(const std::vector<std::string>& paths, const std::filesystem::path& dataFolder) {
    std::vector<std::filesystem::path> files;
    for (const auto& path : paths) {
        // The check judges a link by its target but returns the link's own path, so the lists show
        // the name the user sees.
        const auto location = Runtime::allowed(path, dataFolder);
        std::error_code error;
        if (!location || !std::filesystem::exists(*location, error)) continue;
        if (!std::filesystem::is_directory(*location, error)) {
            files.push_back(*location);
            continue;
        }
        std::filesystem::directory_iterator listing(*location, error);
        // A folder that cannot be listed, or stops listing midway, gives what was listed.
        for (; !error && listing != std::filesystem::directory_iterator(); listing.increment(error)) {
            if (listing->path().filename().string().starts_with('.')) continue;
            // An entry may be a link into a private folder; it is checked as a path of its own.
            if (const auto entry = Runtime::allowed(listing->path().string(), dataFolder); entry && isFile(*entry)) files.push_back(*entry);
        }
    }
    return files;
}

}  // namespace

std::string Runtime::inventory(const std::vector<std::string>& paths, const std::filesystem::path& dataFolder) {
    auto files = gather(paths, dataFolder);
    // Only the names are compared, so files of different folders mix; equal names keep the order
    // in which they were gathered.
    std::stable_sort(files.begin(), files.end(), [](const std::filesystem::path& a, const std::filesystem::path& b) {
        return FinderOrder::before(a.filename().string(), b.filename().string());
    });
    std::vector<std::string> images, parts;
    for (const auto& file : files) {
        const auto extension = Text::lower(FileName::split(file.filename().string()).extension);
        if (std::find(imageExtensions.begin(), imageExtensions.end(), extension) != imageExtensions.end()) {
            if (images.size() < mostImages)
                images.push_back(std::to_string(images.size() + 1) + ". " + file.string() + "  " + imageExtent(file).value_or("unknown size"));
            // Also reached by an image beyond the limit, which is dropped here rather than read as
            // text.
            continue;
        }
        // Once the parts are full no further file is opened, but the loop goes on because later
        // files may still be images.
        if (parts.size() >= mostTextParts) continue;
        const auto start = readStart(file);
        if (!start.text) continue;
        for (const auto& piece : Text::split(*start.text, "\n\n")) {
            const auto part = Text::trim(piece);
            // Longer runs of blank lines leave empty pieces, which must not use up a number.
            if (part.empty()) continue;
            // One file can reach the limit by itself; this leaves its remaining pieces only, not
            // the loop over the files.
            if (parts.size() == mostTextParts) break;
            // Line breaks become spaces so that each part stays one numbered line.
            parts.push_back(std::to_string(parts.size() + 1) + ". " + Text::cut(Text::replaceAll(part, "\n", " "), longestTextPart));
        }
    }
    if (images.empty() && parts.empty()) return "";
    std::vector<std::string> lines{"Linked material:"};
    if (!images.empty()) {
        lines.emplace_back("Images, in pair order:");
        lines.insert(lines.end(), images.begin(), images.end());
    }
    if (!parts.empty()) {
        lines.emplace_back("Text parts, in pair order:");
        lines.insert(lines.end(), parts.begin(), parts.end());
    }
    // Each list counts from 1, so image 3 belongs to part 3; with five images and three parts,
    // images 4 and 5 have no partner.
    lines.emplace_back("Pair the same numbers.");
    return Text::join(lines, "\n");
}

}  // namespace kestrune
