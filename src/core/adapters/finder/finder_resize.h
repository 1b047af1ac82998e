#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/adapters/finder/finder_payloads.h"
#include "core/model/action_plan.h"
#include "core/model/turn.h"
#include "core/model/undo_record.h"
#include "platform/image_header.h"
#include "platform/raster_image.h"

// Resizing images, from the proposal to the undo. The apply keeps one backup of each picture in
// the stash folder, made by its first resize and never removed, then rewrites the image in place
// and notes beside the backup what it wrote; the undo copies the backups back. A picture saved
// under the name since is another picture: its resize keeps the earlier backup aside and makes a
// new one, and an undo of the earlier change leaves it alone.
namespace kestrune::FinderAdapter {

// The largest width, and height, an image is resized to.
inline constexpr std::int64_t largestSide = 20'000;

// An image's pixel size as its header states it; none when it is not an image that can be read.
using ImageHeader::PixelSize;
using ImageHeader::pixelSize;

// The selected images scaled to `width` pixels, keeping their aspect ratio (the height rounded,
// halves away from zero, and at least 1). Answers a proposal of action "resize"; an answer when
// every image is unreadable, already that wide or would grow taller than 20,000 px; a failure for
// a width outside 1 to 20,000 or a selection without images.
Turn previewResize(const std::vector<std::string>& paths, std::int64_t width);

// The format an image is rewritten in, by its lower-cased extension: JPEG for "jpg" and "jpeg",
// TIFF for "tif" and "tiff", GIF for "gif", PNG for every other (so WebP and HEIC become PNG data
// under their own names).
ImageFormat uti(const std::filesystem::path& image);

// The name of an image's backup in the stash folder: the lower-case hexadecimal SHA-256 of its
// whole path, "-" and its name, cut at a character boundary to 255 bytes.
std::string backupName(const std::filesystem::path& image);

// Rewrites the image in place at exactly `width` × `height`, in the format of uti(), its metadata
// kept, through the exclusive temporary file "<image>.kestrune-tmp", which never remains. Answers
// what it wrote. Throws KestruneError: "Couldn't read <name>.", "Couldn't resize <name>.",
// "Couldn't write <name>.", or the file layer's own sentence when the replacement fails.
WrittenFile writeResized(const std::filesystem::path& image, std::int64_t width, std::int64_t height);

// The resize branch of apply(): each image backed up (once per picture) and rewritten, the record
// carrying what was written; an image that cannot be backed up or rewritten, or whose new size lies
// outside 1 to 20,000, is named and the others go on.
Turn applyResize(const ActionPlan& plan, const std::filesystem::path& stash);
// The resize branch of undo(): each image replaced, through an exclusive temporary file, by its
// backup; an image without a readable backup or that cannot be replaced is named in "Couldn't
// restore …", and one that is neither what the resize wrote nor the original in "… changed since;
// it was kept."; both stay as they are. Only kept images: that sentence as the failure.
Turn undoResize(const UndoRecord& record, const std::filesystem::path& stash);

}  // namespace kestrune::FinderAdapter
