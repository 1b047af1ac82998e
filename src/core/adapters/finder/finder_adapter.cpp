/*
 * Holds the path, selection and naming rules that the Finder operations share, along with the
 * builders of their proposals and undo records. Paths are compared as text after trimming slashes,
 * while questions about an item ask for its own status and never follow a link. What identify
 * records at writing time, stillHolds checks again before an undo. Occupancy answers whether a
 * destination is free by joining a disk check with one NameSet per folder, filled on first use and
 * extended by claims.
 */
#include "core/adapters/finder/finder_adapter.h"

#include <algorithm>
#include <cassert>
#include <system_error>

#include "platform/crypto.h"
#include "platform/file_name.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/uuid.h"

namespace kestrune {
namespace {

bool hasExtension(const std::filesystem::path& location, auto&& wanted) {
    return wanted(Text::lower(FileName::split(FileName::last(location)).extension));
}

// The extension is tested first, so the disk is asked only about paths that could qualify. Order
// and repeated paths are kept.
std::vector<std::filesystem::path> selected(const std::vector<std::string>& paths, auto&& wanted) {
    std::vector<std::filesystem::path> found;
    for (const auto& path : paths) {
        const std::filesystem::path location(path);
        if (hasExtension(location, wanted) && !FinderAdapter::isFolder(location)) found.push_back(location);
    }
    return found;
}

}  // namespace

const ApplicationAdapter& FinderAdapter::registration() {
    static const ApplicationAdapter* const row = SkillRegistry::adapter(adapterID);
    assert(row && "the skill registry lists the Finder adapter");
    return *row;
}

const std::unordered_set<std::string>& FinderAdapter::imageExtensions() {
    static const std::unordered_set<std::string> extensions{"png", "jpg", "jpeg", "tif", "tiff", "gif", "webp", "heic"};
    return extensions;
}

std::string FinderAdapter::nameOf(const std::filesystem::path& location) {
    return FileName::last(location);
}

std::filesystem::path FinderAdapter::folderOf(const std::filesystem::path& location) {
    // Without the trimming, parent_path of "/a/Music/" would be "/a/Music", the item itself,
    // instead of "/a". The size test keeps the root "/" from becoming empty.
    std::string text = location.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return std::filesystem::path(text).parent_path();
}

std::filesystem::path FinderAdapter::standardized(const std::filesystem::path& location) {
    // Normalizing keeps a trailing slash: "/a/b/../c/" becomes "/a/c/", and the loop then makes it
    // "/a/c".
    std::string text = location.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

bool FinderAdapter::isFolder(const std::filesystem::path& location) {
    std::error_code error;
    return std::filesystem::is_directory(std::filesystem::symlink_status(location, error));
}

std::vector<std::filesystem::path> FinderAdapter::selectedImages(const std::vector<std::string>& paths) {
    return selected(paths, [](const std::string& extension) { return imageExtensions().contains(extension); });
}

std::vector<std::filesystem::path> FinderAdapter::selectedPDFs(const std::vector<std::string>& paths) {
    return selected(paths, [](const std::string& extension) { return extension == "pdf"; });
}

FinderAdapter::WrittenFile FinderAdapter::identify(std::string_view bytes) {
    return {static_cast<std::int64_t>(bytes.size()), Crypto::hex(Crypto::sha256(bytes))};
}

bool FinderAdapter::stillHolds(const std::filesystem::path& location, const WrittenFile& written) {
    std::error_code error;
    // The adapter only ever puts plain files in place; a link or a folder there came later.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(location, error))) return false;
    const auto size = std::filesystem::file_size(location, error);
    // A different size settles the answer without reading and hashing the file.
    if (error || size != static_cast<std::uintmax_t>(written.size)) return false;
    const auto bytes = Files::read(location);
    return bytes && identify(*bytes) == written;
}

Turn FinderAdapter::proposal(std::string title, std::string detail, Risk risk, std::string action, std::string payload) {
    return Turn::proposal(ActionPlan{
        .title = std::move(title),
        .detail = std::move(detail),
        .preview = "",
        .risk = risk,
        .adapter = std::string(adapterID),
        .action = std::move(action),
        .payload = std::move(payload),
        .expectedCount = std::nullopt,
    });
}

UndoRecord FinderAdapter::undoRecord(const ActionPlan& plan, std::string payload) {
    return UndoRecord{
        .id = Uuid::make(),
        .summary = plan.title,
        .adapter = std::string(adapterID),
        .action = plan.action,
        .payload = std::move(payload),
    };
}

void FinderAdapter::NameSet::insert(std::string_view name) {
    names_.insert(Text::nfc(name));
}

// Frees the name and rewinds the searches that had passed it. With "a 2" and "a 3" held, a search
// for "a" stops at 4; erasing "a 2" sets it back to 2, so the next search offers "a 2" again.
void FinderAdapter::NameSet::erase(std::string_view name) {
    const std::string canonical = Text::nfc(name);
    names_.erase(canonical);
    const auto stepped = steppedOver_.find(canonical);
    if (stepped == steppedOver_.end()) return;
    for (const auto& step : stepped->second) {
        auto& next = searched_[step.search];
        // The minimum matters when several names are erased: a search already set back to 2 must
        // not move up to 3.
        next = std::min(next, step.number);
    }
    steppedOver_.erase(stepped);
}

bool FinderAdapter::NameSet::contains(std::string_view name) const {
    return names_.contains(Text::nfc(name));
}

// The name found is not inserted, so the caller must insert it before asking again or it gets the
// same answer. The spelling returned is the caller's own; only the lookup uses the canonical form.
std::string FinderAdapter::NameSet::firstNumbered(std::string_view base, std::string_view extension) {
    // The canonical parts, length-prefixed so that no two pairs share a key. Composition never
    // reaches across the space and period that join them, so the parts decide the numbered names.
    const std::string canonicalBase = Text::nfc(base);
    // Base "ab" with extension "c" gives "2:abc", while "a" with "bc" gives "1:abc".
    const std::string search = std::to_string(canonicalBase.size()) + ":" + canonicalBase + Text::nfc(extension);
    // The counter is a reference into the map, so each increment is remembered for the next call
    // with this key.
    for (auto& next = searched_.try_emplace(search, 2).first->second;; ++next) {
        std::string numbered = std::string(base) + " " + std::to_string(next);
        if (!extension.empty()) numbered.append(".").append(extension);
        std::string canonical = Text::nfc(numbered);
        if (!names_.contains(canonical)) return numbered;
        // Recorded under the held name, so that erase can find each search that must return to
        // this number.
        steppedOver_[std::move(canonical)].push_back({search, next});
    }
}

bool FinderAdapter::Occupancy::taken(const std::filesystem::path& location) {
    std::error_code error;
    // The item's own status, so that a dangling link, which a move would still land on, counts.
    if (std::filesystem::exists(std::filesystem::symlink_status(location, error))) return true;
    // Catches what the disk check cannot: claimed names, and names listed in another canonically
    // equivalent spelling.
    return folder(location).contains(nameOf(location));
}

void FinderAdapter::Occupancy::claim(const std::filesystem::path& location) {
    folder(location).insert(nameOf(location));
}

FinderAdapter::NameSet& FinderAdapter::Occupancy::folder(const std::filesystem::path& location) {
    // The key is the folder's path as spelled, so two spellings of one folder would get separate
    // sets and not see each other's claims.
    const std::string key = folderOf(location).string();
    const auto [found, added] = folders_.try_emplace(key);
    if (added) {
        // A folder that is missing or cannot be listed holds nothing this preview can see; the literal
        // check in taken() still answers for names spelled as on disk.
        std::error_code error;
        // A bare file name has an empty folder path, which stands for the current directory. The
        // error code form of increment ends the loop on a failure instead of throwing, keeping the
        // names read so far.
        for (std::filesystem::directory_iterator it(key.empty() ? "." : key, error), end; !error && it != end; it.increment(error)) {
            found->second.insert(it->path().filename().string());
        }
    }
    return found->second;
}

}  // namespace kestrune
