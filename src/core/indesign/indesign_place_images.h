#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/indesign/indesign_hosts.h"
#include "core/model/turn.h"

namespace kestrune {

struct HostContext;
struct Intent;

// Placing a folder's images: the folder's image files in the Finder's name order, each placed in
// the open document 18 further along both axes than the one before, and every placed item's id
// kept so that the undo can delete it.
namespace InDesignAdapter {

// The extensions of the files offered, lower case.
const std::unordered_set<std::string>& imageExtensions();

// The image files of a folder, or the sentence that says why there are none.
struct ImageFiles {
    std::vector<std::filesystem::path> files;       // in the Finder's name order
    std::optional<std::string> message;             // present exactly when `files` is empty
    bool operator==(const ImageFiles&) const = default;
};
// The folder's direct entries that are regular files (a link counts as what it leads to), whose
// names do not begin with "." and whose extensions, in any letter case, are image extensions,
// sorted by name as the Finder sorts them (equal names keep the listing's order). A leading "~"
// is the home folder. "That folder isn't there." when the path leads to no folder, "That folder
// has no images." when nothing qualifies or the folder cannot be listed. Never throws.
ImageFiles imageFiles(std::string_view folder);

// The change script that places each file in order and answers the count of files placed, with
// the id of every placed page item as an undo row.
std::string placeImagesScript(const std::vector<std::string>& paths);
// The undo script that deletes the page item of each row's id.
std::string placeUndoScript(const std::vector<std::string>& rows);

// "indesign.placeImages": the "folder" argument (empty when missing), asked for again when empty,
// then its image files, then whether InDesign runs; a proposal to place them whose payload keeps
// the folder as it came and the files' full paths, expecting one change per file.
Turn placeImages(const Intent& intent, const HostContext& context, const Hosts& hosts);
// The "placeImages" change from its PlaceImagesPayload ("The plan is unreadable." when it does not
// decode), titled "3 images placed" and undone as "placeImages".
Turn applyPlaceImages(const ActionPlan& plan, const Hosts& hosts);
// Deletes the placed items of the record's rows.
Turn restorePlacedImages(const UndoRecord& record, const std::vector<std::string>& rows, const Hosts& hosts);

}  // namespace InDesignAdapter
}  // namespace kestrune
