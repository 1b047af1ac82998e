#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/turn.h"

// The three previews of PDF work: gather a folder's PDFs into a subfolder, join PDFs into one, and
// make one PDF of images. They keep the selection's order, read the disk and change nothing;
// none throws.
namespace kestrune::FinderAdapter {

// The folder a collect works in: the one selected folder; with nothing selected, the window's
// folder when given and not empty; otherwise the one folder all selected items lie in (compared in
// standardized form). None when there is no such single folder.
std::optional<std::filesystem::path> collectDirectory(const std::vector<std::string>& paths,
                                                      const std::optional<std::string>& windowDirectory);

// The PDFs lying directly in the working folder (selected or not) moved into its subfolder
// `folderName` (trimmed), in the order the folder lists them; a PDF whose name is already taken
// there stays put. Answers a proposal of action "move" whose payload names the subfolder to create;
// an answer when nothing would move; a failure when there is no working folder, the name is not a
// single path component ("", "..", holding "/" or a NUL byte) or the folder cannot be listed.
Turn previewCollect(const std::vector<std::string>& paths, const std::optional<std::string>& windowDirectory,
                    std::string_view folderName);

// The selected PDFs joined in selection order into a new PDF beside the first of them. Answers a
// proposal of action "combine", or the failure "Select at least two PDFs.".
Turn previewCombine(const std::vector<std::string>& paths);

// One PDF with a page for each selected image, in selection order, beside the first image. Answers
// a proposal of action "images", or the failure "Select the images, in the order you want them.".
Turn previewImagesToPDF(const std::vector<std::string>& paths);

// A location in `folder` where nothing lies: `name` itself when free, else "base 2.ext",
// "base 3.ext", ... A name on disk that is canonically equivalent counts as taken.
std::filesystem::path uniqueFile(std::string_view name, const std::filesystem::path& folder);

}  // namespace kestrune::FinderAdapter
