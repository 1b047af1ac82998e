#include "core/runtime/checkpoints.h"

#include "core/access/osa.h"
#include "core/access/photoshop_script.h"
#include "core/access/tool_result.h"
#include "core/model/json_box.h"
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
std::optional<std::filesystem::path> archiveDocument(const std::filesystem::path& document) {
    std::error_code error;
    const auto status = std::filesystem::status(document, error);
    if (error || !std::filesystem::exists(status) || std::filesystem::is_directory(status)) return std::nullopt;
    const auto stash = Runtime::undoStash();
    try {
        Files::ensureFolder(stash);
    } catch (const KestruneError&) {
        // The copy below fails in turn, and the checkpoint falls back to the application's undo.
    }
    const auto copy = stash / ("checkpoint-" + Uuid::make() + "-" + document.filename().string());
    if (!std::filesystem::copy_file(document, copy, error)) {
        std::filesystem::remove(copy, error);
        return std::nullopt;
    }
    return copy;
}

// Whether the path names a checkpoint copy this runtime made: a file, not a link, directly in the
// undo stash under a "checkpoint-" name. A trail arrives from outside as an undo payload, and must
// not be able to copy any file of the user's over another.
bool isCheckpointCopy(const std::filesystem::path& copy) {
    if (!copy.filename().string().starts_with("checkpoint-")) return false;
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(copy, error))) return false;
    const auto absolute = std::filesystem::absolute(copy, error);
    if (error) return false;
    const auto folder = std::filesystem::weakly_canonical(absolute.parent_path(), error);
    if (error) return false;
    const auto stash = std::filesystem::weakly_canonical(Runtime::undoStash(), error);
    return !error && folder == stash;
}

// Puts the copy back over the document as a whole: a staging copy beside the document is renamed
// over it, which the file system does completely or not at all. Then the application is asked to
// revert its front document to the file; whether it can does not change the outcome.
bool restoreFile(const std::filesystem::path& copy, const std::filesystem::path& source, std::string_view bundleID,
                 const ApplicationHosts& hosts) {
    if (!isCheckpointCopy(copy)) return false;
    const auto staging = source.parent_path() / ("restore-" + Uuid::make());
    std::error_code error;
    if (!std::filesystem::copy_file(copy, staging, error)) {
        std::filesystem::remove(staging, error);
        return false;
    }
    std::filesystem::rename(staging, source, error);
    if (error) {
        std::filesystem::remove(staging, error);
        return false;
    }
    if (const auto identifier = plainIdentifier(bundleID); !identifier.empty()) {
        try {
            OSA::run("tell application id \"" + identifier + "\"\n    try\n        revert document 1\n    end try\nend tell", 20, hosts);
        } catch (const KestruneError&) {
            // The file is back; an application that cannot revert shows it when the user reopens it.
        }
    }
    return true;
}

std::string restoredTrail(Runtime::Trail& trail) {
    trail.steps = 0;
    trail.script.clear();
    return Runtime::report(true, restored, "");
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

}  // namespace

std::filesystem::path Runtime::undoStash() {
    return DataPaths::assistantFolder() / "undo";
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
            if (const auto copy = archiveDocument(path)) return {"file", -1, copy->string(), path};
    }
    return {"undo", -1, "", ""};
}

std::string Runtime::restore(Trail& trail, const ApplicationHosts& hosts) {
    const auto strategy = trail.strategy.empty() && trail.marker >= 0 ? std::string("history") : trail.strategy;
    if (strategy == "file" && !trail.copyPath.empty() && !trail.sourcePath.empty()) {
        if (!restoreFile(trail.copyPath, trail.sourcePath, trail.bundleID, hosts)) return report(false, "", notPutBack);
        return restoredTrail(trail);
    }
    if (strategy == "history" && trail.marker >= 0) return restoreHistory(trail, hosts);
    return undoSteps(trail, hosts);
}

Turn Runtime::undo(const UndoRecord& record, const ApplicationHosts& hosts) {
    Trail trail;
    try {
        trail = JSONBox::decode<Trail>(record.payload);
    } catch (const KestruneError&) {
        return Turn::failure("Kestrune can't undo that.");
    }
    const auto answer = restore(trail, hosts);
    if (failed(answer)) return Turn::failure(Text::replaceAll(answer, "status: error\nerror: ", ""));
    return Turn::success("Restored.", "");
}

}  // namespace kestrune
