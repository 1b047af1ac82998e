/*
 * Plans renames and filings for a selection of files and returns them as proposals. Both previews
 * drop the folders, walk the remaining files in selection order, collect moves and skipped names
 * in a MovePayload, and encode that into the proposal. Clashes are settled during the walk:
 * renaming keeps a NameSet that is updated after each file it names, filing keeps an Occupancy of
 * the destinations claimed so far. The order of the selection therefore decides who gets a
 * contested name or place.
 */
#include "core/adapters/finder/finder_move_previews.h"

#include "core/adapters/finder/finder_payloads.h"
#include "core/model/count_text.h"
#include "core/model/json_box.h"
#include "platform/file_name.h"
#include "platform/text.h"

namespace kestrune {
namespace {

// The parts of a new name are joined by a spaced em dash.
constexpr std::string_view separator = " \u2014 ";
// A rename detail shows the first few moves only, so a long selection stays readable.
constexpr std::size_t shownMoves = 3;

// Whatever isFolder does not call a folder is kept, in the given order. The result can be empty,
// which both previews check before doing anything else.
std::vector<std::filesystem::path> filesOnly(const std::vector<std::filesystem::path>& locations) {
    std::vector<std::filesystem::path> files;
    for (const auto& location : locations) {
        if (!FinderAdapter::isFolder(location)) files.push_back(location);
    }
    return files;
}

// A fact fit for a file name: present, not blank, and with no character that separates paths
// (the slash here, the colon where Finder shows it as a slash).
std::optional<std::string> cleaned(const std::optional<std::string>& fact) {
    if (!fact) return std::nullopt;
    std::string text = Text::trim(*fact);
    if (text.empty()) return std::nullopt;
    // "AC/DC: Live" becomes "AC-DC- Live". A fact made of separators alone, such as "/", turns
    // into "-" and still counts as present, because the blank test runs before the replacement.
    return Text::replaceAll(Text::replaceAll(text, "/", "-"), ":", "-");
}

}  // namespace

std::string FinderAdapter::unique(std::string_view candidate, NameSet& taken, std::string_view keeping) {
    std::string answer(candidate);
    // A candidate equal to the file's own name is in the set only on that file's account, so it is
    // not treated as a clash and gets no number.
    if (!Text::equivalent(candidate, keeping) && taken.contains(candidate)) {
        const FileName::Parts parts = FileName::split(candidate);
        answer = taken.firstNumbered(parts.base, parts.extension);
    }
    // Erase comes before insert: when the answer is the file's own name, the other order would
    // drop it from the set and let a later file claim it. Erasing also frees the old name for
    // files further down the selection, whose moves come after this one.
    taken.erase(keeping);
    taken.insert(answer);
    return answer;
}

Turn FinderAdapter::previewRename(const std::vector<std::filesystem::path>& files, const MetadataReader& metadata) {
    const auto kept = filesOnly(files);
    if (kept.empty()) return Turn::failure("Select the files you want to rename.");

    NameSet taken;
    // All names go in before the first one is resolved. Otherwise an early file could be given the
    // name of a later file that has not moved yet when the moves are made in order.
    for (const auto& file : kept) taken.insert(nameOf(file));
    MovePayload payload;
    std::vector<std::string> lines;
    for (const auto& file : kept) {
        const std::string name = nameOf(file);
        const FileMetadata facts = metadata(file);
        const auto artist = cleaned(facts.artist), title = cleaned(facts.title), year = cleaned(facts.year);
        // One missing fact is enough to skip. The file never reaches unique, so its current name
        // stays in the set and no other file is given it.
        if (!artist || !title || !year) {
            payload.skipped.push_back(name);
            continue;
        }
        std::string candidate = *artist;
        candidate.append(separator).append(*title).append(separator).append(*year);
        // The extension comes without its dot, which is put back here. "track01.mp3" with the
        // facts Nina, Dawn and 1965 becomes "Nina — Dawn — 1965.mp3"; a name without an extension
        // gets no trailing dot.
        if (const auto extension = FileName::split(name).extension; !extension.empty()) candidate += "." + extension;
        const std::string newName = unique(candidate, taken, name);
        // A file that already bears its name is neither a move nor a skip, so it is in neither
        // count shown to the user.
        if (Text::equivalent(newName, name)) continue;
        payload.moves.push_back({file.string(), (folderOf(file) / newName).string()});
        // The limit applies to the text alone: with five moves the detail shows three lines, while
        // the payload holds all five.
        if (lines.size() < shownMoves) lines.push_back(name + " \u2192 " + newName);
    }
    if (payload.moves.empty()) {
        return Turn::answer("None of the selected files have an artist, title, and year.",
                            "Kestrune reads those from Spotlight, and it won't invent a name.");
    }
    std::string detail = Text::join(lines, "\n");
    if (!payload.skipped.empty()) {
        detail.append("\n")
            .append(plural(static_cast<std::int64_t>(payload.skipped.size()), "file"))
            .append(" left alone, missing artist, title, or year.");
    }
    const auto count = static_cast<std::int64_t>(payload.moves.size());
    return proposal(plural(count, "file") + " will be renamed", std::move(detail), Risk::document, "rename",
                    JSONBox::encode(payload));
}

Turn FinderAdapter::previewOrganize(const std::vector<std::filesystem::path>& files) {
    const auto kept = filesOnly(files);
    if (kept.empty()) return Turn::failure("Select the files you want to organize.");

    // One Occupancy serves the whole selection, so a destination is tested against the disk and
    // against what earlier files in this walk have claimed.
    Occupancy occupancy;
    MovePayload payload;
    for (const auto& file : kept) {
        const std::string name = nameOf(file);
        const std::string extension = FileName::split(name).extension;
        // The subfolder is made beside each file, so a selection spread over several folders stays
        // spread: "/a/x.mp3" goes to "/a/MP3/x.mp3" and "/b/y.mp3" to "/b/MP3/y.mp3".
        const auto destination = folderOf(file) / (extension.empty() ? "Files" : Text::upper(extension)) / name;
        // Unlike a rename, filing never numbers a name to make it fit; the file is recorded as
        // skipped instead.
        if (occupancy.taken(destination)) {
            payload.skipped.push_back(name);
            continue;
        }
        // Two selected names that are one name under canonical equivalence must not share a destination.
        occupancy.claim(destination);
        payload.moves.push_back({file.string(), destination.string()});
    }
    // Every file is either moved or skipped here, so without moves the skipped list names the
    // entire selection.
    if (payload.moves.empty()) return Turn::answer("Those files already have a place.", Text::join(payload.skipped, "\n"));

    const auto placed = static_cast<std::int64_t>(payload.skipped.size());
    std::string detail = "Only the selection is moved.";
    if (placed > 0) detail = plural(placed, "file") + " already had a place and " + (placed == 1 ? "was" : "were") + " left there.";
    const auto count = static_cast<std::int64_t>(payload.moves.size());
    return proposal(plural(count, "file") + " will be filed by type", std::move(detail), Risk::safe, "organize",
                    JSONBox::encode(payload));
}

}  // namespace kestrune
