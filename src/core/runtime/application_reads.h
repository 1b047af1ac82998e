#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/host_context.h"

namespace kestrune {

struct ApplicationHosts;

// What the model reads of the front application and of the disk: a text picture of the front
// application, small probe scripts about its selection and document, and reads of one file or
// one folder. Scripts reach the application through OSA::run and name it only by a plain bundle
// identifier (double quotes removed first). Nothing here throws: each read answers its text, a
// tool-result block or none.
namespace Runtime {

// The front application as lines of text: its name and identifier, window, focus, selected
// objects and text (at most 2,000 characters and "…"), up to 40 Finder paths, the document, the
// folder beside it and the linked material.
std::string inspectApp(const HostContext& context);
// The folder the context works in: Finder's folder, else the parent of the first Finder path or
// of the document; none when that is empty or "/".
std::optional<std::string> beside(const HostContext& context);

// The properties of the application's selection, as an ok or error block.
std::string inspectSelection(std::string_view bundleID, const ApplicationHosts& hosts);
// One "Document: ", "Pages: " and "Spreads: " line for each fact the application gives about its
// front document, or "No open document.", as an ok or error block.
std::string inspectDocument(std::string_view bundleID, const ApplicationHosts& hosts);
// Runs the probe with a time-out of 25 seconds: an ok block with the trimmed reply, recording the
// ability in hands.json, or an error block with the failure (nothing recorded).
std::string probed(std::string_view script, std::string_view bundleID, std::string_view ability, const ApplicationHosts& hosts);

// The absolute path of the application's front document; none for Finder, a bundle identifier
// that is not plain, a failure or a reply that does not begin with "/".
std::optional<std::string> documentFile(std::string_view bundleID, double timeout, const ApplicationHosts& hosts);
// Up to 40 lines about the selected objects (their count, then class and id of each), without
// lines over 80 characters, at most 800 characters; none for the browser and Finder, whose
// selections are read elsewhere, on a failure or an empty reply. Waits at most 2 seconds.
std::optional<std::string> objectSelection(std::string_view bundleID, HostKind kind, const ApplicationHosts& hosts);
// The script that lists the selection: Photoshop's current layer, or the selected items of any
// other application. `id` is written into the script as it is.
std::string selectionScript(std::string_view id, HostKind kind);
// The number of selected items, else the page count of the front document; none on a failure or
// a reply that is not a whole number. Waits at most 2 seconds.
std::optional<std::int64_t> targetCount(std::string_view bundleID, const ApplicationHosts& hosts);

// The file as the model may read it: "Image " and its pixel size, its text (read from at most its
// first MiB, shown up to the block's limit) or "Binary file, N bytes"; error blocks for the
// assistant's own code, a private path (`allowed`), and a path that is not a file.
std::string readFile(std::string_view path, const std::filesystem::path& dataFolder);
// The folder's first 80 visible entries in the file system's order: "name/" for a folder, else
// the name, two spaces and the size in bytes; "…" on a line of its own when there are more.
std::string listFolder(std::string_view path, const std::filesystem::path& dataFolder);
// The pixel size of an image file as width, "×" and height ("1200×800"), read from its header;
// none for anything that is not a regular file of a known image kind with both sides at least 1.
std::optional<std::string> imageExtent(const std::filesystem::path& file);
// Whether the request asks for a file to come out of the application (PDF, export, save).
bool wantsAFile(std::string_view request);

}  // namespace Runtime
}  // namespace kestrune
