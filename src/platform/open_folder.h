#pragma once

#include <filesystem>
#include <string>

#include <sys/types.h>

namespace kestrune {

// A folder held open by its descriptor, so that every item moved into it lands in that very
// folder: when another program swaps the folder's path for a link (or another folder) after it was
// opened, nothing is moved through the new path to wherever it leads.
class OpenFolder {
public:
    // Opens the folder at `folder`, making it first (with missing parents) when it is missing. The
    // folders above it are reached as usual, links included (the user's own folder may be reached
    // through one); the folder's own name must not be a link. KestruneError when it is a link or
    // no folder, or cannot be made or opened.
    explicit OpenFolder(const std::filesystem::path& folder);
    ~OpenFolder();
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    // Moves the item at `from` into the folder as `name`, never replacing an item there, in the
    // ways Files::moveNoReplace() moves. KestruneError when the folder's path no longer names the
    // folder that was opened (it became a link, or was moved away), or the item cannot be moved;
    // `from` then stays where it was.
    void moveIn(const std::filesystem::path& from, const std::string& name);

private:
    const std::filesystem::path path_;
    int parent_ = -1;  // the folder above, where the folder's name is looked up again before each move
    int folder_ = -1;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

}  // namespace kestrune
