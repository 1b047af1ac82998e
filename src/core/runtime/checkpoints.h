#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/runtime/trail.h"

namespace kestrune {

struct ApplicationHosts;
struct Turn;
struct UndoRecord;

// Checkpoints taken before the model changes a document, and their restore. A checkpoint is a
// Photoshop history state, a copy of the document file in the undo stash, or nothing but the
// application's own undo command. Nothing here throws: every failure is a fallback or an error
// block.
namespace Runtime {

// The checkpoint taken before the first change script of a task.
struct Checkpoint {
    std::string strategy;      // "history", "file" or "undo"
    std::int64_t marker = -1;  // the Photoshop history state for "history"; -1 otherwise
    std::string copyPath;      // the copy in the undo stash for "file"; empty otherwise
    std::string sourcePath;    // the document that was copied for "file"; empty otherwise
    bool operator==(const Checkpoint&) const = default;
};

// The folder "undo" in the assistant's data folder, where checkpoint copies and the adapters' undo
// files are kept. Only named here: whoever writes into it creates it.
std::filesystem::path undoStash(const std::filesystem::path& dataFolder);
// The same in DataPaths::assistantFolder().
std::filesystem::path undoStash();

// The index of the newest history state of Photoshop's front document, or none when Photoshop is
// not running (nothing is sent then), no document is open, or the reply is not "OK" and a number.
std::optional<std::int64_t> photoshopMarker(const ApplicationHosts& hosts);

// A Photoshop history state when the application is Photoshop and its marker reads; else a copy
// of the document file (trimmed path; not a folder) in the undo stash, named "checkpoint-", a new
// UUID, "-" and the file's name; else "undo". Never fails: "undo" is the last resort.
Checkpoint capture(std::string_view bundleID, const std::optional<std::string>& documentPath, const ApplicationHosts& hosts);

// Puts the trail's checkpoint back and answers a tool-result block: "Restored to the checkpoint."
// (steps and script then cleared), "Nothing has changed." for an undo trail without steps, or an
// error block. A file copy is accepted only from the undo stash under a "checkpoint-" name, and
// the document as it stood is first kept beside it (0600, in the 0700 stash); once that is kept,
// the checkpoint is not put back again ("That change was already undone. …"). A history reply
// "ERR …" answers the sentence after it; a failed undo command leaves the commands still owed in
// `steps`.
std::string restore(Trail& trail, const ApplicationHosts& hosts);

// Restores the trail carried in the record's payload: "Restored." on success (its detail saying
// where the document as it stood was kept, when it was), the restore's error as a failure, and
// "Kestrune can't undo that." when the payload is no trail.
Turn undo(const UndoRecord& record, const ApplicationHosts& hosts);

}  // namespace Runtime
}  // namespace kestrune
