#include "core/adapters/finder/finder_resize.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "core/adapters/finder/finder_adapter.h"
#include "core/adapters/finder/finder_payloads.h"
#include "core/model/count_text.h"
#include "core/model/json_box.h"
#include "platform/crypto.h"
#include "platform/file_name.h"
#include "platform/files.h"
#include "platform/kestrune_error.h"
#include "platform/text.h"
#include "platform/uuid.h"

namespace kestrune {
namespace {

constexpr std::size_t longestName = 255;           // bytes in one file name, on every common file system

// The name cut to the longest one a file system takes, never inside a UTF-8 character.
std::string withinNameLimit(std::string name) {
    if (name.size() > longestName) {
        std::size_t end = longestName;
        while ((static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
        name.resize(end);
    }
    return name;
}

// The whole path, hashed: two images whose paths share a long beginning and a name keep files of
// their own in the stash.
std::string pathKey(const std::filesystem::path& image) {
    return Crypto::hex(Crypto::sha256(image.string()));
}

// Beside an image's backup: what the adapter last wrote over the image. While the image still
// holds that, the backup is its original; once the user saved another picture under the name, it
// is not.
std::filesystem::path lastWrittenOf(const std::filesystem::path& stash, const std::filesystem::path& image) {
    return stash / (pathKey(image) + ".written");
}

// Whether the existing backup still stands for the picture at the path: the image is what the
// adapter last wrote over it, or the backup itself (a resize that was undone).
bool backupFits(const std::filesystem::path& image, const std::filesystem::path& backup, const std::filesystem::path& lastWritten) {
    const auto record = Files::read(lastWritten);
    const auto written = record ? FinderAdapter::readWrittenFile(*record) : std::nullopt;
    if (written && FinderAdapter::stillHolds(image, *written)) return true;
    const auto current = Files::read(image), original = Files::read(backup);
    return current && original && *current == *original;
}

// Notes what was written over the image, for the next resize of the same path to check.
void rememberWritten(const std::filesystem::path& lastWritten, const FinderAdapter::WrittenFile& written) {
    try {
        Files::writeAtomically(lastWritten, JSONBox::encode(written), Files::ownerOnlyFile);
    } catch (const KestruneError&) {
        // Without the note the next resize of this path finds the backup unproven, keeps it aside and
        // makes a new one: nothing is lost, one copy more is kept.
    }
}

// What an undo that knows what the resize wrote finds at the image's path.
enum class Found {
    ours,                                           // nothing, the resized picture or the original: restored
    theirs,                                         // anything else, saved since: the user's, and kept
    unreadable,                                     // a file that cannot be read: never replaced unseen
};

Found whatLiesAt(const std::filesystem::path& image, const FinderAdapter::WrittenFile& written, std::string_view original) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(image, error);
    if (status.type() == std::filesystem::file_type::not_found) return Found::ours;
    if (error) return Found::unreadable;
    if (!std::filesystem::is_regular_file(status)) return Found::theirs;
    const auto current = Files::read(image);
    if (!current) return Found::unreadable;
    return FinderAdapter::identify(*current) == written || *current == original ? Found::ours : Found::theirs;
}

std::string keptSentence(const std::vector<std::string>& kept) {
    return Text::join(kept, ", ") + " changed since; " + (kept.size() == 1 ? "it was kept." : "they were kept.");
}

bool withinLimits(std::int64_t side) {
    return side >= 1 && side <= FinderAdapter::largestSide;
}

std::string sizeLine(const FinderAdapter::ResizeChange& change) {
    return formatCount(change.fromWidth) + " × " + formatCount(change.fromHeight) + " → " + formatCount(change.toWidth) + " × " +
           formatCount(change.toHeight);
}

}  // namespace

Turn FinderAdapter::previewResize(const std::vector<std::string>& paths, std::int64_t width) {
    if (!withinLimits(width)) return Turn::failure("Pick a width between 1 and 20,000 pixels.");
    const auto images = selectedImages(paths);
    if (images.empty()) return Turn::failure("Select the images you want to resize.");

    ResizePayload payload;
    std::vector<std::string> unchanged;
    for (const auto& image : images) {
        const auto size = pixelSize(image);
        if (!size || size->width <= 0 || size->height <= 0 || size->width == width) {
            unchanged.push_back(nameOf(image));
            continue;
        }
        const auto height = std::max<std::int64_t>(
            1, std::llround(static_cast<double>(size->height) * static_cast<double>(width) / static_cast<double>(size->width)));
        // A very narrow image made wide would grow taller than any side this change makes.
        if (height > largestSide) {
            unchanged.push_back(nameOf(image));
            continue;
        }
        payload.changes.push_back({image.string(), size->width, size->height, width, height});
    }
    if (payload.changes.empty()) return Turn::answer("Those images are already " + formatCount(width) + " px wide.", "");

    const auto count = static_cast<std::int64_t>(payload.changes.size());
    std::string detail = sizeLine(payload.changes.front());
    if (count > 1) detail += ", and " + std::to_string(count - 1) + " more.";
    if (!unchanged.empty()) {
        const auto left = static_cast<std::int64_t>(unchanged.size());
        detail.append(" ").append(plural(left, "file")).append(" left as ").append(left == 1 ? "it is" : "they are").append(".");
    }
    return proposal(plural(count, "image") + " will be resized to " + formatCount(width) + " px wide", std::move(detail),
                    Risk::document, "resize", JSONBox::encode(payload));
}

ImageFormat FinderAdapter::uti(const std::filesystem::path& image) {
    const std::string extension = Text::lower(FileName::split(nameOf(image)).extension);
    if (extension == "jpg" || extension == "jpeg") return ImageFormat::jpeg;
    if (extension == "tif" || extension == "tiff") return ImageFormat::tiff;
    if (extension == "gif") return ImageFormat::gif;
    return ImageFormat::png;
}

std::string FinderAdapter::backupName(const std::filesystem::path& image) {
    return withinNameLimit(pathKey(image) + "-" + nameOf(image));
}

FinderAdapter::WrittenFile FinderAdapter::writeResized(const std::filesystem::path& image, std::int64_t width, std::int64_t height) {
    const std::string name = nameOf(image);
    const auto decoded = RasterImage::decode(image);
    if (!decoded) throw KestruneError("Couldn't read " + name + ".");
    const auto resized = decoded->resized(width, height);
    if (!resized) throw KestruneError("Couldn't resize " + name + ".");
    const auto bytes = resized->encoded(uti(image));
    if (!bytes) throw KestruneError("Couldn't write " + name + ".");
    Files::writeAtomically(image, *bytes,
                           Files::AtomicWrite{.mode = Files::sharedFile,
                                              .existing = Files::Existing::replaceKeepingMode,
                                              .temporary = image.string() + ".kestrune-tmp"});
    return identify(*bytes);
}

Turn FinderAdapter::applyResize(const ActionPlan& plan, const std::filesystem::path& stash) {
    const auto payload = readResizePayload(plan.payload);
    if (!payload) return Turn::failure("The plan is unreadable.");
    try {
        // The backups are copies of the user's pictures: the folder is the user's alone.
        Files::ensureFolder(stash, Files::ownerOnlyFolder);
    } catch (const KestruneError&) {                // a stash that cannot be made fails each backup, which names its image
    }

    ResizePayload done;
    std::vector<std::string> failed;
    for (const auto& change : payload->changes) {
        const std::filesystem::path image(change.path);
        if (!withinLimits(change.toWidth) || !withinLimits(change.toHeight)) {
            failed.push_back(nameOf(image));
            continue;
        }
        // The first resize of a picture keeps the original; later ones leave that backup as it is.
        // Only a plain file there is a backup: an image is never rewritten without one it can come
        // back from.
        const auto backup = stash / backupName(image);
        const auto lastWritten = lastWrittenOf(stash, image);
        std::error_code error;
        const auto status = std::filesystem::symlink_status(backup, error);
        if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
            failed.push_back(nameOf(image));
            continue;
        }
        try {
            bool backedUp = std::filesystem::exists(status);
            // Another picture saved under the name since: the old backup is not its original. It
            // is kept under a name of its own, so an undo of the earlier change still finds
            // nothing of this picture's, and this picture gets a backup of its own.
            if (backedUp && !backupFits(image, backup, lastWritten)) {
                Files::moveNoReplace(backup, stash / withinNameLimit("superseded-" + Uuid::make() + "-" + nameOf(image)));
                backedUp = false;
            }
            // The backups are copies of the user's pictures, kept for the user alone.
            if (!backedUp) Files::copyNew(image, backup, Files::ownerOnlyFile);
            auto resized = change;
            resized.written = writeResized(image, change.toWidth, change.toHeight);
            rememberWritten(lastWritten, *resized.written);
            done.changes.push_back(std::move(resized));
        } catch (const KestruneError&) {            // the image is named below; its own sentence is not shown
            failed.push_back(nameOf(image));
        }
    }
    if (done.changes.empty()) return Turn::failure("Couldn't resize those images.");
    const auto count = static_cast<std::int64_t>(done.changes.size());
    return Turn::success(plural(count, "image") + " resized", failed.empty() ? "" : "Couldn't resize " + Text::join(failed, ", ") + ".",
                         undoRecord(plan, JSONBox::encode(done)));
}

Turn FinderAdapter::undoResize(const UndoRecord& record, const std::filesystem::path& stash) {
    const auto payload = readResizePayload(record.payload);
    if (!payload) return Turn::failure("The undo record is unreadable.");
    std::vector<std::string> failed, kept;
    for (const auto& change : payload->changes) {
        const std::filesystem::path image(change.path);
        const auto backup = stash / backupName(image);
        std::error_code error;
        const auto original = std::filesystem::is_regular_file(backup, error) ? Files::read(backup) : std::nullopt;
        if (!original) {
            failed.push_back(nameOf(image));
            continue;
        }
        // A record that knows what its resize wrote restores only over that (or over the original,
        // or where nothing lies). One made before it was kept cannot tell, and restores as it always did.
        if (change.written) {
            const auto found = whatLiesAt(image, *change.written, *original);
            if (found == Found::theirs) kept.push_back(nameOf(image));
            if (found == Found::unreadable) failed.push_back(nameOf(image));
            if (found != Found::ours) continue;
        }
        try {
            // Through an exclusive temporary file renamed over the image: the image is never gone
            // while the backup is copied, and a copy that fails leaves it as it was.
            Files::writeAtomically(image, *original,
                                   Files::AtomicWrite{.mode = Files::sharedFile, .existing = Files::Existing::replaceKeepingMode, .temporary = {}});
        } catch (const KestruneError&) {            // the image is named below
            failed.push_back(nameOf(image));
        }
    }
    if (!failed.empty()) {
        std::string sentence = "Couldn't restore " + Text::join(failed, ", ") + ".";
        if (!kept.empty()) sentence.append(" ").append(keptSentence(kept));
        return Turn::failure(sentence);
    }
    if (kept.empty()) return Turn::success("Undone", "Restored the original images.");
    // Nothing restored is no undo; some restored is, and names what was left.
    if (kept.size() == payload->changes.size()) return Turn::failure(keptSentence(kept));
    return Turn::success("Undone", keptSentence(kept));
}

}  // namespace kestrune
