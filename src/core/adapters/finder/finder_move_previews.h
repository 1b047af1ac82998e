#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/adapters/finder/finder_adapter.h"
#include "core/adapters/finder/finder_metadata.h"
#include "core/model/turn.h"

// The two previews that move selected files within their own folders: rename after the files'
// metadata, and file them into subfolders by type. Both keep the selection's order, read the disk
// and change nothing; neither throws.
namespace kestrune::FinderAdapter {

// Renames each selected file (folders are dropped) to "artist — title — year" with its own
// extension, numbering names apart among the selected files' names. A file missing one of the three
// facts is skipped, never given a made-up name. Answers a proposal of action "rename"; an answer
// when nothing needs renaming; the failure "Select the files you want to rename." when no file is
// selected.
Turn previewRename(const std::vector<std::filesystem::path>& files, const MetadataReader& metadata);

// Files each selected file (folders are dropped) into a subfolder of its own folder named after its
// upper-cased extension, "Files" when it has none. A file whose destination is taken stays where it
// is. Answers a proposal of action "organize"; an answer when every file already has a place; the
// failure "Select the files you want to organize." when no file is selected.
Turn previewOrganize(const std::vector<std::filesystem::path>& files);

// The name to hand a file whose wished-for name is `candidate`: the candidate itself when it is the
// file's own name (`keeping`) or not taken, else the first free "base 2.ext", "base 3.ext", ...
// `taken` loses the file's own name and gains the answer.
std::string unique(std::string_view candidate, NameSet& taken, std::string_view keeping);

}  // namespace kestrune::FinderAdapter
