/*
 * Carries each Finder request to the code that does the work. The free preview picks a previewer
 * by the intent's tool name and passes on the selected paths, with defaults for missing arguments.
 * Skills adds what a request does not hold: its metadata reader for previews, and one stash folder
 * for both apply and undo, so an undo looks for backups where the apply put them.
 */
#include "core/adapters/finder/finder_skills.h"

#include <utility>

#include "core/adapters/finder/finder_apply.h"
#include "core/adapters/finder/finder_move_previews.h"
#include "core/adapters/finder/finder_pdf_previews.h"
#include "core/adapters/finder/finder_resize.h"
#include "core/runtime/checkpoints.h"
#include "platform/decimal.h"

namespace kestrune {
namespace {

constexpr std::int64_t defaultWidth = 2000;

// The fallback serves only when the key is absent; an argument that is present but empty is
// returned as it is.
std::string argumentOr(const Intent& intent, std::string_view key, std::string fallback) {
    const auto found = intent.arguments.find(std::string(key));
    return found == intent.arguments.end() ? std::move(fallback) : found->second;
}

// The rename and the organize read the items the window lists; the context holds their paths.
std::vector<std::filesystem::path> locations(const std::vector<std::string>& paths) {
    return {paths.begin(), paths.end()};
}

}  // namespace

Turn FinderAdapter::preview(const Intent& intent, const HostContext& context, const MetadataReader& metadata) {
    const auto& selection = context.finderPaths;
    const auto& tool = intent.tool;
    if (tool == "finder.rename") return previewRename(locations(selection), metadata);
    if (tool == "finder.collectPDFs") return previewCollect(selection, context.finderDirectory, argumentOr(intent, "folder", "PDFs"));
    if (tool == "finder.combinePDFs") return previewCombine(selection);
    if (tool == "finder.imagesToPDF") return previewImagesToPDF(selection);
    // Only a width that cannot be parsed becomes 2000; a parsed 0 or 30000 goes on, and
    // previewResize refuses it.
    if (tool == "finder.resize") return previewResize(selection, Decimal::parse(argumentOr(intent, "width", "")).value_or(defaultWidth));
    if (tool == "finder.organize") return previewOrganize(locations(selection));
    return Turn::failure("Kestrune doesn't have that Finder action.");
}

// The folder is settled once, here, and stays the same for the object's life.
FinderAdapter::Skills::Skills(MetadataReader metadata, std::optional<std::filesystem::path> stash)
    : metadata_(std::move(metadata)), stash_(stash ? std::move(*stash) : Runtime::undoStash()) {}

Turn FinderAdapter::Skills::preview(const Intent& intent, const HostContext& context) {
    return FinderAdapter::preview(intent, context, metadata_);
}

Turn FinderAdapter::Skills::apply(const ActionPlan& plan, const HostContext&) {
    return FinderAdapter::apply(plan, stash_);
}

Turn FinderAdapter::Skills::undo(const UndoRecord& record, const HostContext&) {
    return FinderAdapter::undo(record, stash_);
}

}  // namespace kestrune
