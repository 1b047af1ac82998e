#include "core/runtime/checkpoints.h"

#include "core/access/osa.h"
#include "core/access/photoshop_script.h"
#include "core/model/json_box.h"
#include "core/model/tool_result.h"
#include "core/model/turn.h"
#include "core/model/undo_record.h"

#include "platform/application_hosts.h"
#include "platform/data_paths.h"
#include "platform/files.h"
#include "platform/kestrune_error.h"
#include "platform/text.h"
#include "platform/uuid.h"

#include <system_error>

namespace kestrune {
namespace {

constexpr std::string_view restored = "Restored to the checkpoint.";
constexpr std::string_view notPutBack = "The checkpoint could not be put back.";

// A copy of the document in the undo stash, or none when the path names no file (a package
// document is a folder and cannot be copied whole) or the copy fails.
std::optional<std::filesystem::path> archiveDocument(const std::filesystem::path& document, const std::filesystem::path& stash) {
    std::error_code error;
    const auto status = std::filesystem::status(document, error);
    if (error || !std::filesystem::exists(status) || std::filesystem::is_directory(status)) return std::nullopt;
    try {
        // The copies are the user's documents: the folder and every copy in it are the user's alone.
        Files::ensureFolder(stash, Files::ownerOnlyFolder);
        const auto copy = stash / ("checkpoint-" + Uuid::make() + "-" + document.filename().string());
        Files::copyNew(document, copy, Files::ownerOnlyFile);
        return copy;
    } catch (const KestruneError&) {
        return std::nullopt;  // no copy: the checkpoint falls back to the application's undo
    }
}

// Whether the path names a checkpoint copy this runtime made: a file, not a link, directly in the
// undo stash under a "checkpoint-" name. A trail arrives from outside as an undo payload, and must
// not be able to copy any file of the user's over another.
bool isCheckpointCopy(const std::filesystem::path& copy, const std::filesystem::path& undoStash) {
    if (!copy.filename().string().starts_with("checkpoint-")) return false;
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(copy, error))) return false;
    const auto absolute = std::filesystem::absolute(copy, error);
    if (error) return false;
    const auto folder = std::filesystem::weakly_canonical(absolute.parent_path(), error);
    if (error) return false;
    const auto stash = std::filesystem::weakly_canonical(undoStash, error);
    return !error && folder == stash;
}

std::string restoredTrail(Runtime::Trail& trail) {
    trail.steps = 0;
    trail.script.clear();
    return Runtime::report(true, restored, "");
}

// A restore's tool-result block, and where the document as it stood just before was kept.
struct Restoration {
    std::string answer;
    std::filesystem::path kept;  // empty when nothing was kept
};

// Where a restore of the checkpoint copy keeps the document as it stands: in the stash, named like
// the checkpoint copies, with a UUID that stands for the copy's own name. One checkpoint always
// has the same one, so finding it says that this checkpoint was put back already.
std::filesystem::path keptBefore(const std::filesystem::path& copy, const std::filesystem::path& document, const std::filesystem::path& stash) {
    return stash / ("checkpoint-" + Uuid::named(copy.filename().string()) + "-" + document.filename().string());
}

// Puts the copy back over the document as a whole: a staging copy beside the document is renamed
// over it, which the file system does completely or not at all. The document as it stands goes
// into the stash first, since it may hold the user's later work (the restore does not refuse a
// changed document: the application may save the model's change late); this undo can then be
// undone by hand, and a second one restores nothing more. Then the application is asked to revert
// its front document to the file; whether it can does not change the outcome.
Restoration restoreFile(Runtime::Trail& trail, const ApplicationHosts& hosts) {
    const std::filesystem::path copy = trail.copyPath, source = trail.sourcePath;
    const auto stash = Runtime::undoStash(hosts.dataFolder);
    if (!isCheckpointCopy(copy, stash)) return {Runtime::report(false, "", notPutBack), {}};
    const auto kept = keptBefore(copy, source, stash);
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(kept, error)))
        return {Runtime::report(false, "", "That change was already undone. The version before that undo is kept in " + kept.string() + "."),
                {}};
    const auto status = std::filesystem::status(source, error);
    const bool present = std::filesystem::exists(status);
    // A document that cannot be looked at is never replaced unseen; one that is gone is put back.
    if (error && status.type() != std::filesystem::file_type::not_found) return {Runtime::report(false, "", notPutBack), {}};
    // Only what this restore kept goes again: the copy is made exclusively, so another undo's is never touched.
    bool keptHere = false;
    const auto forget = [&] {
        if (keptHere) std::filesystem::remove(kept, error);
    };
    const auto staging = source.parent_path() / ("restore-" + Uuid::make());
    try {
        if (present) {
            Files::copyNew(source, kept, Files::ownerOnlyFile);
            keptHere = true;
        }
        // The document keeps its own permissions; the checkpoint copy's are the owner's alone.
        Files::copyNew(copy, staging, present ? std::optional(status.permissions() & std::filesystem::perms::all) : std::nullopt);
    } catch (const KestruneError&) {
        forget();  // the document was not touched, so what was kept of it is no version before anything
        return {Runtime::report(false, "", notPutBack), {}};
    }
    std::filesystem::rename(staging, source, error);
    if (error) {
        std::filesystem::remove(staging, error);
        forget();
        return {Runtime::report(false, "", notPutBack), {}};
    }
    if (const auto identifier = plainIdentifier(trail.bundleID); !identifier.empty()) {
        try {
            OSA::run("tell application id \"" + identifier + "\"\n    try\n        revert document 1\n    end try\nend tell", 20, hosts);
        } catch (const KestruneError&) {
            // The file is back; an application that cannot revert shows it when the user reopens it.
        }
    }
    return {restoredTrail(trail), keptHere ? kept : std::filesystem::path()};
}

std::string restoreHistory(Runtime::Trail& trail, const ApplicationHosts& hosts) {
    std::string reply;
    try {
        reply = Text::trim(OSA::run(PhotoshopScript::undoScript(trail.marker), 30, hosts));
    } catch (const KestruneError& error) {
        return Runtime::report(false, "", error.what());
    }
    // The script itself says when the document is closed or the state is gone; that is no restore.
    if (reply.starts_with("ERR")) {
        const auto sentence = Text::trim(std::string_view(reply).substr(3));
        return Runtime::report(false, "", sentence.empty() ? notPutBack : sentence);
    }
    return restoredTrail(trail);
}

// Sends the application's own undo once for every step still owed, stopping at the first failure.
std::string undoSteps(Runtime::Trail& trail, const ApplicationHosts& hosts) {
    if (trail.steps < 1) return Runtime::report(true, "Nothing has changed.", "");
    const auto identifier = plainIdentifier(trail.bundleID);
    if (identifier.empty()) return Runtime::report(false, "", "Kestrune can't undo that.");
    const auto command = "tell application id \"" + identifier + "\"\nundo\nend tell";
    while (trail.steps > 0) {
        try {
            OSA::run(command, 20, hosts);
        } catch (const KestruneError& error) {
            return Runtime::report(false, "", error.what());
        }
        --trail.steps;
    }
    return restoredTrail(trail);
}

Restoration putBack(Runtime::Trail& trail, const ApplicationHosts& hosts) {
    const auto strategy = trail.strategy.empty() && trail.marker >= 0 ? std::string("history") : trail.strategy;
    if (strategy == "file" && !trail.copyPath.empty() && !trail.sourcePath.empty()) return restoreFile(trail, hosts);
    if (strategy == "history" && trail.marker >= 0) return {restoreHistory(trail, hosts), {}};
    return {undoSteps(trail, hosts), {}};
}

}  // namespace

std::filesystem::path Runtime::undoStash(const std::filesystem::path& dataFolder) {
    return dataFolder / "undo";
}

std::filesystem::path Runtime::undoStash() {
    return undoStash(DataPaths::assistantFolder());
}

std::optional<std::int64_t> Runtime::photoshopMarker(const ApplicationHosts& hosts) {
    if (!OSA::isRunning(PhotoshopScript::bundleID, hosts.workspace)) return std::nullopt;
    std::string reply;
    try {
        reply = Text::trim(OSA::run(PhotoshopScript::tell("(function () {\n"
                                                          "if (app.documents.length < 1) return \"ERR\";\n"
                                                          "return \"OK \" + (app.activeDocument.historyStates.length - 1);\n"
                                                          "})()"),
                                    20, hosts));
    } catch (const KestruneError&) {
        return std::nullopt;  // no marker: the checkpoint falls back to a file copy or the undo command
    }
    if (!reply.starts_with("OK")) return std::nullopt;
    return PhotoshopScript::markerIn(reply);
}

Runtime::Checkpoint Runtime::capture(std::string_view bundleID, const std::optional<std::string>& documentPath, const ApplicationHosts& hosts) {
    if (bundleID == PhotoshopScript::bundleID)
        if (const auto marker = photoshopMarker(hosts)) return {"history", *marker, "", ""};
    if (documentPath) {
        const auto path = Text::trim(*documentPath);
        if (!path.empty())
            if (const auto copy = archiveDocument(path, undoStash(hosts.dataFolder))) return {"file", -1, copy->string(), path};
    }
    return {"undo", -1, "", ""};
}

std::string Runtime::restore(Trail& trail, const ApplicationHosts& hosts) {
    return putBack(trail, hosts).answer;
}

Turn Runtime::undo(const UndoRecord& record, const ApplicationHosts& hosts) {
    Trail trail;
    try {
        trail = JSONBox::decode<Trail>(record.payload);
    } catch (const KestruneError&) {
        return Turn::failure("Kestrune can't undo that.");
    }
    const auto restoration = putBack(trail, hosts);
    if (failed(restoration.answer)) return Turn::failure(Text::replaceAll(restoration.answer, "status: error\nerror: ", ""));
    if (restoration.kept.empty()) return Turn::success("Restored.", "");
    return Turn::success("Restored.", "The version before this undo is kept in " + restoration.kept.string() + ".");
}

}  // namespace kestrune
