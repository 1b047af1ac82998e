#include "core/indesign/indesign_place_images.h"

#include <algorithm>
#include <cstdint>
#include <system_error>

#include "core/access/osa.h"
#include "core/indesign/indesign_frame.h"
#include "core/indesign/indesign_payloads.h"
#include "core/indesign/indesign_scripts.h"
#include "core/model/count_text.h"
#include "core/model/intent.h"
#include "core/model/json_box.h"
#include "core/planning/tool_loop/tool_run.h"
#include "platform/data_paths.h"
#include "platform/file_name.h"
#include "platform/finder_order.h"
#include "platform/text.h"

namespace kestrune {
namespace {

// Whether InDesign can place the entry: a file (a link counts as what it leads to) with an image
// extension. Hidden entries are left out, such as the "._photo.jpg" files that copies from other
// disks leave beside each image, which hold no image and would stop the place half-way.
bool placeable(const std::filesystem::directory_entry& entry) {
    const auto name = entry.path().filename().string();
    if (name.starts_with(".")) return false;
    std::error_code error;
    if (!entry.is_regular_file(error)) return false;
    return InDesignAdapter::imageExtensions().contains(Text::lower(FileName::split(name).extension));
}

}  // namespace

const std::unordered_set<std::string>& InDesignAdapter::imageExtensions() {
    static const std::unordered_set<std::string> extensions{"jpg", "jpeg", "png", "tif", "tiff", "gif", "psd", "webp", "heic"};
    return extensions;
}

InDesignAdapter::ImageFiles InDesignAdapter::imageFiles(std::string_view folder) {
    std::error_code error;
    auto location = std::filesystem::path(DataPaths::expandTilde(folder));
    if (!std::filesystem::is_directory(location, error)) return {{}, "That folder isn't there."};
    // InDesign is told where each file is by its full path, whatever folder this process runs in.
    if (auto full = std::filesystem::absolute(location, error); !error) location = std::move(full);

    std::vector<std::filesystem::path> files;
    for (std::filesystem::directory_iterator entries(location, error), end; !error && entries != end; entries.increment(error))
        if (placeable(*entries)) files.push_back(entries->path());
    // A listing that broke off offers nothing rather than the part that happened to be read.
    if (error || files.empty()) return {{}, "That folder has no images."};
    std::stable_sort(files.begin(), files.end(), [](const std::filesystem::path& a, const std::filesystem::path& b) {
        return FinderOrder::before(a.filename().string(), b.filename().string());
    });
    return {std::move(files), std::nullopt};
}

std::string InDesignAdapter::placeImagesScript(const std::vector<std::string>& paths) {
    std::vector<std::string> references;
    references.reserve(paths.size());
    for (const auto& path : paths) references.push_back("POSIX file " + appleQuotedLine(path));
    // The first file's items stay where InDesign puts them and each later file's move 18 further
    // along both axes, so that the images do not cover each other. Every item placed is kept for
    // the undo, whether or not its move worked.
    return changeScript("set filesToPlace to {" + Text::join(references, ", ") + "}\n"
                        "repeat with fileRef in filesToPlace\n" +
                        indentedScript(guarded("set f to contents of fileRef\n"
                                               "tell doc to set placed to place f\n"
                                               "set changed to changed + 1\n"
                                               "set step to (changed - 1) * 18\n"
                                               "repeat with placedItem in placed\n"
                                               "\ttry\n"
                                               "\t\tset b to geometric bounds of placedItem\n"
                                               "\t\tset geometric bounds of placedItem to {(item 1 of b) + step, (item 2 of b) + step, "
                                               "(item 3 of b) + step, (item 4 of b) + step}\n"
                                               "\tend try\n"
                                               "\tset end of undoRows to ((id of placedItem) as string)\n"
                                               "end repeat\n"),
                                       1) +
                        "\nend repeat\n");
}

std::string InDesignAdapter::placeUndoScript(const std::vector<std::string>& rows) {
    return rangeUndo(rows, "set itemID to item 1 of parts as integer\n"
                           "delete page item id itemID of doc\n"
                           "set changed to changed + 1\n");
}

Turn InDesignAdapter::placeImages(const Intent& intent, const HostContext&, const Hosts& hosts) {
    const auto folder = ModelPlanner::argument(intent.arguments, "folder");
    if (folder.empty()) return Turn::failure("Name the folder. For example: place the images from \"~/Pictures/Shoot\" into this document.");
    auto found = imageFiles(folder);
    if (found.message) return Turn::failure(std::move(*found.message));
    // InDesign may have quit while the folder was read.
    if (!isRunning(hosts.applications)) return Turn::failure(std::string(notRunning));

    std::vector<std::string> names, paths;
    for (const auto& file : found.files) {
        names.push_back(file.filename().string());
        paths.push_back(file.string());
    }
    const auto count = static_cast<std::int64_t>(paths.size());
    return proposal("I found " + plural(count, "image") + " in " + FileName::last(folder) + ".", "Place them in the open InDesign document.",
                    list(names, 12), "placeImages", JSONBox::encodeOrEmpty(PlaceImagesPayload{.folder = folder, .paths = std::move(paths)}),
                    count);
}

Turn InDesignAdapter::applyPlaceImages(const ActionPlan& plan, const Hosts& hosts) {
    const auto payload = JSONBox::decodeOrNone<PlaceImagesPayload>(plan.payload);
    if (!payload) return Turn::failure("The plan is unreadable.");
    return mutate(placeImagesScript(payload->paths), plan, "placeImages",
                  [](std::int64_t landed) { return plural(landed, "image") + " placed"; }, hosts.applications);
}

Turn InDesignAdapter::restorePlacedImages(const UndoRecord& record, const std::vector<std::string>& rows, const Hosts& hosts) {
    return runUndo(placeUndoScript(rows), record, hosts.applications);
}

}  // namespace kestrune
