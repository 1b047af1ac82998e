/*
 * Prepares three kinds of PDF work as proposals: gathering loose PDFs into a subfolder, joining
 * PDFs, and turning images into a PDF. The collect settles on a working folder, lists it, and
 * tests each PDF's destination with an Occupancy before recording a move. The other two record
 * their inputs in order and let uniqueFile pick an output beside the first one. Free names are
 * judged by the disk as it is during the preview, and nothing is reserved there.
 */
#include "core/adapters/finder/finder_pdf_previews.h"

#include <system_error>

#include "core/adapters/finder/finder_adapter.h"
#include "core/adapters/finder/finder_payloads.h"
#include "core/model/count_text.h"
#include "core/model/json_box.h"
#include "platform/file_name.h"
#include "platform/text.h"

namespace kestrune {
namespace {

std::vector<std::string> namesOf(const std::vector<std::filesystem::path>& locations) {
    std::vector<std::string> names;
    for (const auto& location : locations) names.push_back(FinderAdapter::nameOf(location));
    return names;
}

// Full paths go into the payload, while namesOf supplies the bare names for the text the user
// reads.
std::vector<std::string> pathsOf(const std::vector<std::filesystem::path>& locations) {
    std::vector<std::string> paths;
    for (const auto& location : locations) paths.push_back(location.string());
    return paths;
}

// A collect folder name must name one folder inside the working folder. ".." passes a slash check
// but names the parent, and a NUL byte ends the name early at the system call ("..\0x" acts as
// ".."); either would send every PDF of the working folder somewhere else. "." stays allowed: it
// names the working folder itself, where every PDF already lies, so nothing moves.
bool isSinglePathComponent(std::string_view name) {
    return !name.empty() && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace

std::optional<std::filesystem::path> FinderAdapter::collectDirectory(const std::vector<std::string>& paths,
                                                                     const std::optional<std::string>& windowDirectory) {
    // Only a folder selected alone is worked in. Two selected folders "/a/b" and "/a/c" are
    // treated like any other items and give their parent "/a".
    if (paths.size() == 1 && isFolder(paths.front())) return std::filesystem::path(paths.front());
    if (paths.empty()) {
        if (windowDirectory && !windowDirectory->empty()) return std::filesystem::path(*windowDirectory);
        return std::nullopt;
    }
    std::optional<std::filesystem::path> only;
    for (const auto& path : paths) {
        // Standardizing first lets different spellings of one folder compare as equal.
        const auto parent = standardized(folderOf(path));
        if (!only) only = parent;
        else if (!Text::equivalent(only->string(), parent.string())) return std::nullopt;
    }
    // The list is not empty at this point, so the loop has set a folder.
    return only;
}

// Nothing is claimed in this Occupancy, so only the disk counts, and two calls made before
// anything is written return the same location.
std::filesystem::path FinderAdapter::uniqueFile(std::string_view name, const std::filesystem::path& folder) {
    Occupancy occupancy;
    const auto first = folder / name;
    if (!occupancy.taken(first)) return first;
    const FileName::Parts parts = FileName::split(name);
    // Numbers start at 2 because the plain name stands for the first. With "Combined.pdf" and
    // "Combined 2.pdf" on disk, 2 is tried and found taken, and "Combined 3.pdf" is returned. The
    // loop has no upper limit and ends at the first free number.
    for (std::int64_t n = 2;; ++n) {
        std::string numbered = parts.base + " " + std::to_string(n);
        if (!parts.extension.empty()) numbered += "." + parts.extension;
        if (auto location = folder / numbered; !occupancy.taken(location)) return location;
    }
}

Turn FinderAdapter::previewCollect(const std::vector<std::string>& paths, const std::optional<std::string>& windowDirectory,
                                   std::string_view folderName) {
    const auto working = collectDirectory(paths, windowDirectory);
    if (!working) return Turn::failure("Select a folder, or files that live in the same folder.");
    const std::string name = Text::trim(folderName);
    // Tested after trimming, so a name of spaces alone is refused as empty.
    if (!isSinglePathComponent(name)) return Turn::failure("The folder name needs to be a single path component.");

    std::vector<std::filesystem::path> entries;
    std::error_code error;
    // The error_code forms report failure without throwing. A listing that breaks off ends this
    // loop just as a finished one does, so the error has to be checked afterwards, before any
    // entry is used; otherwise a partial listing would pass for the whole folder.
    for (std::filesystem::directory_iterator it(*working, error), end; !error && it != end; it.increment(error)) {
        // Names starting with a dot are hidden files and are left out.
        if (!it->path().filename().string().starts_with(".")) entries.push_back(it->path());
    }
    if (error) return Turn::failure("Kestrune couldn't read " + nameOf(*working) + ".");

    const auto target = *working / name;
    const std::string targetKey = standardized(target).string();
    Occupancy occupancy;
    // The folder is named here whether or not it already exists; the preview creates nothing.
    MovePayload payload{.moves = {}, .skipped = {}, .createDirectory = target.string()};
    for (const auto& entry : entries) {
        // The extension is compared in lower case, so "Scan.PDF" counts, while a folder called
        // "old.pdf" does not.
        if (Text::lower(FileName::split(nameOf(entry)).extension) != "pdf" || isFolder(entry)) continue;
        // With the name "." the target is another spelling of the working folder, hence the
        // comparison in standardized form. A PDF already there is passed over without being listed
        // as skipped.
        if (Text::equivalent(standardized(folderOf(entry)).string(), targetKey)) continue;
        const auto destination = target / entry.filename();
        if (occupancy.taken(destination)) {
            payload.skipped.push_back(nameOf(entry));
            continue;
        }
        // From here on the destination counts as taken for the remaining entries too.
        occupancy.claim(destination);
        payload.moves.push_back({entry.string(), destination.string()});
    }
    if (payload.moves.empty()) {
        // The skipped list tells the two empty outcomes apart: nothing was found to move, or each
        // PDF found has its name taken in the target.
        if (payload.skipped.empty()) return Turn::answer("No PDFs are sitting in " + nameOf(*working) + ".", "");
        return Turn::answer("Those PDFs are already in " + name + ".", "");
    }
    std::string detail = "Into " + nameOf(*working) + "/" + name + ".";
    if (!payload.skipped.empty()) {
        detail.append(" ").append(plural(static_cast<std::int64_t>(payload.skipped.size()), "file")).append(" already there will stay put.");
    }
    const auto count = static_cast<std::int64_t>(payload.moves.size());
    return proposal(plural(count, "PDF") + " will move into " + name, std::move(detail), Risk::document, "move",
                    JSONBox::encode(payload));
}

Turn FinderAdapter::previewCombine(const std::vector<std::string>& paths) {
    const auto pdfs = selectedPDFs(paths);
    // Counts what selectedPDFs returned, not the raw selection, and also guarantees that front()
    // below has an element.
    if (pdfs.size() < 2) return Turn::failure("Select at least two PDFs.");
    // The first PDF alone decides the output folder, even when the others lie elsewhere.
    const auto output = uniqueFile("Combined.pdf", folderOf(pdfs.front()));
    // "written" stays empty because a plan has no output yet.
    const CombinePayload payload{.inputs = pathsOf(pdfs), .output = output.string()};
    return proposal(plural(static_cast<std::int64_t>(pdfs.size()), "PDF") + " will be combined",
                    Text::join(namesOf(pdfs), ", ") + "\nInto " + nameOf(output) + ". The originals stay where they are.",
                    Risk::safe, "combine", JSONBox::encode(payload));
}

Turn FinderAdapter::previewImagesToPDF(const std::vector<std::string>& paths) {
    const auto images = selectedImages(paths);
    // One image is enough here, where a combine needs two inputs.
    if (images.empty()) return Turn::failure("Select the images, in the order you want them.");
    const auto output = uniqueFile("Images.pdf", folderOf(images.front()));
    // Uses the same payload type as a combine; the action "images" in the proposal is what tells
    // the two apart.
    const CombinePayload payload{.inputs = pathsOf(images), .output = output.string()};
    return proposal(plural(static_cast<std::int64_t>(images.size()), "image") + " will become a PDF",
                    "Page order follows the selection. Into " + nameOf(output) + ".", Risk::safe, "images",
                    JSONBox::encode(payload));
}

}  // namespace kestrune
