#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/adapters/finder/finder_payloads.h"
#include "core/model/action_plan.h"
#include "core/model/risk.h"
#include "core/model/turn.h"
#include "core/model/undo_record.h"
#include "core/planning/policy/skill_registry.h"

// The Finder adapter: six changes on the items selected in the front Finder window, each first
// proposed by a preview that reads the disk and changes nothing. It works on the files directly
// and keeps no state. This header holds its identity and the rules all of its operations share.
namespace kestrune::FinderAdapter {

inline constexpr std::string_view adapterID = "finder";

// This adapter's row of the skill registry: "finder", the Finder's bundle identifier and its six
// skills, "finder.rename" first and "finder.organize" last.
const ApplicationAdapter& registration();

// The eight lower-case extensions of the images the adapter works on (png, jpg, jpeg, tif, tiff,
// gif, webp, heic); built once.
const std::unordered_set<std::string>& imageExtensions();

// The name shown for a location in every message: its last component ("/a/Music/" is "Music").
std::string nameOf(const std::filesystem::path& location);
// The folder a location lies in; a trailing slash does not count as a component.
std::filesystem::path folderOf(const std::filesystem::path& location);
// The location with "." and ".." components resolved and no trailing slash; symbolic links are
// not followed, so this never touches the disk.
std::filesystem::path standardized(const std::filesystem::path& location);

// Whether the item at the location is a folder. The item itself is asked, so a link to a folder is
// not one; a location that cannot be read is not a folder either.
bool isFolder(const std::filesystem::path& location);
// The selected images: in order, the paths whose lower-cased extension is an image extension and
// that are not folders.
std::vector<std::filesystem::path> selectedImages(const std::vector<std::string>& paths);
// The selected PDFs: in order, the paths whose lower-cased extension is "pdf" and that are not folders.
std::vector<std::filesystem::path> selectedPDFs(const std::vector<std::string>& paths);

// The size and SHA-256 of bytes the adapter writes, kept so that an undo can tell them from whatever
// lies at the path later.
WrittenFile identify(std::string_view bytes);
// Whether a plain file (not a link, not a folder) at the location holds exactly what was written.
// False for a missing or unreadable file.
bool stillHolds(const std::filesystem::path& location, const WrittenFile& written);

// A proposal of this adapter: no preview text, no expected count, the payload as JSONBox bytes.
Turn proposal(std::string title, std::string detail, Risk risk, std::string action, std::string payload);
// The record that undoes an applied plan: a new identifier, the plan's title as summary, this
// adapter, the plan's action and the given payload bytes.
UndoRecord undoRecord(const ActionPlan& plan, std::string payload);

// A set of names in which canonically equivalent spellings are one name.
class NameSet {
public:
    void insert(std::string_view name);
    void erase(std::string_view name);
    bool contains(std::string_view name) const;
    // The first of "base 2.extension", "base 3.extension", ... (no period when the extension is
    // empty) that the set does not hold. It remembers how far each base and extension got, so that
    // numbering thousands of equal names apart takes linear time, not quadratic.
    std::string firstNumbered(std::string_view base, std::string_view extension);

private:
    struct Step {
        std::string search;                         // the key of a base and extension
        std::int64_t number;
    };
    std::unordered_set<std::string> names_;         // each in its canonical composition
    // By base and extension: the number to try first, every lower one being held. Erasing a name
    // that a search stepped over rolls that search back to it.
    std::unordered_map<std::string, std::int64_t> searched_;
    std::unordered_map<std::string, std::vector<Step>> steppedOver_;  // by held name
};

// Whether anything lies at a location, where a name on disk and the asked name need only be
// canonically equivalent, or an earlier step of the same preview has claimed it. Each folder is
// listed at most once per object, so one preview may ask about thousands of destinations. Lives
// for one preview: it does not see later changes on disk.
class Occupancy {
public:
    // Whether the location is on disk (a dangling link counts) or claimed.
    bool taken(const std::filesystem::path& location);
    // Marks the location as taken by a move this preview proposes.
    void claim(const std::filesystem::path& location);

private:
    NameSet& folder(const std::filesystem::path& location);
    std::unordered_map<std::string, NameSet> folders_;  // by folder path: the names listed there, and claims
};

}  // namespace kestrune::FinderAdapter
