#include "core/session/live_session_adapters.h"

#include <utility>

#include "core/adapters/finder/finder_apply.h"
#include "core/adapters/finder/finder_move_previews.h"
#include "core/adapters/finder/finder_pdf_previews.h"
#include "core/adapters/finder/finder_resize.h"
#include "core/adapters/glyphs/glyphs_adapter.h"
#include "core/adapters/glyphs/glyphs_baseline.h"
#include "core/adapters/glyphs/glyphs_previews.h"
#include "core/adapters/keynote/keynote_adapter.h"
#include "core/adapters/perform/perform_adapter.h"
#include "core/adapters/photoshop/photoshop_adapter.h"
#include "core/adapters/writing/writing_adapter.h"
#include "core/indesign/indesign_adapter.h"
#include "core/indesign/indesign_program_skill.h"

namespace kestrune {
namespace {

// The Finder's rename and organize read the items the window lists; the session hands their paths.
std::vector<std::filesystem::path> locations(const std::vector<std::string>& paths) {
    return {paths.begin(), paths.end()};
}

}  // namespace

LiveSessionAdapters::LiveSessionAdapters(const ApplicationHosts& hosts, FontStyler& fonts, FinderAdapter::MetadataReader metadata)
    : hosts_(hosts), fonts_(fonts), metadata_(std::move(metadata)) {}

Turn LiveSessionAdapters::finderPreviewRename(const std::vector<std::string>& files) {
    return FinderAdapter::previewRename(locations(files), metadata_);
}

Turn LiveSessionAdapters::finderPreviewCollect(const std::vector<std::string>& paths, const std::optional<std::string>& windowDirectory,
                                               std::string_view folderName) {
    return FinderAdapter::previewCollect(paths, windowDirectory, folderName);
}

Turn LiveSessionAdapters::finderPreviewCombine(const std::vector<std::string>& paths) {
    return FinderAdapter::previewCombine(paths);
}

Turn LiveSessionAdapters::finderPreviewImagesToPDF(const std::vector<std::string>& paths) {
    return FinderAdapter::previewImagesToPDF(paths);
}

Turn LiveSessionAdapters::finderPreviewResize(const std::vector<std::string>& paths, std::int64_t width) {
    return FinderAdapter::previewResize(paths, width);
}

Turn LiveSessionAdapters::finderPreviewOrganize(const std::vector<std::string>& files) {
    return FinderAdapter::previewOrganize(locations(files));
}

Turn LiveSessionAdapters::finderApply(const ActionPlan& plan, const std::filesystem::path& stash) {
    return FinderAdapter::apply(plan, stash);
}

Turn LiveSessionAdapters::finderUndo(const UndoRecord& record, const std::filesystem::path& stash) {
    return FinderAdapter::undo(record, stash);
}

Turn LiveSessionAdapters::glyphsBaselinePreview(const Intent& intent, const HostContext& context, GlyphsTransport* transport) {
    return GlyphsAdapter::baselinePreview(intent, context, transport, hosts_);
}

Turn LiveSessionAdapters::glyphsMissingPreview(const HostContext& context, GlyphsTransport* transport) {
    return GlyphsAdapter::missingPreview(context, transport, hosts_);
}

Turn LiveSessionAdapters::glyphsSidebearingPreview(const Intent& intent, const HostContext& context, GlyphsTransport* transport) {
    return GlyphsAdapter::sidebearingPreview(intent, context, transport);
}

Turn LiveSessionAdapters::glyphsInconsistentSidebearings(const HostContext& context) {
    return GlyphsAdapter::inconsistentSidebearings(context, hosts_);
}

Turn LiveSessionAdapters::glyphsRenamePreview(const Intent& intent, const HostContext& context, GlyphsTransport* transport) {
    return GlyphsAdapter::renamePreview(intent, context, transport);
}

Turn LiveSessionAdapters::glyphsApply(const ActionPlan& plan, std::string_view appName, std::string_view bundleID,
                                      GlyphsTransport* transport) {
    return GlyphsAdapter::apply(plan, appName, bundleID, transport, hosts_);
}

Turn LiveSessionAdapters::glyphsUndo(const UndoRecord& record, std::string_view appName, std::string_view bundleID,
                                     GlyphsTransport* transport) {
    return GlyphsAdapter::undo(record, appName, bundleID, transport, hosts_);
}

Turn LiveSessionAdapters::indesignPreview(const Intent& intent, const HostContext& context) {
    return InDesignAdapter::preview(intent, context, InDesignAdapter::Hosts{hosts_});
}

Turn LiveSessionAdapters::indesignApply(const ActionPlan& plan) {
    return InDesignAdapter::apply(plan, InDesignAdapter::Hosts{hosts_});
}

Turn LiveSessionAdapters::indesignUndo(const UndoRecord& record) {
    return InDesignAdapter::undo(record, InDesignAdapter::Hosts{hosts_});
}

Turn LiveSessionAdapters::programPreview(const Intent& intent, const HostContext& context) {
    return InDesignProgram::preview(intent, context, hosts_);
}

Turn LiveSessionAdapters::programApply(const ActionPlan& plan) {
    return InDesignProgram::apply(plan, hosts_);
}

Turn LiveSessionAdapters::programUndo(const UndoRecord& record) {
    return InDesignProgram::undo(record, hosts_);
}

Turn LiveSessionAdapters::keynotePreview(const Intent& intent, const HostContext& context) {
    return KeynoteAdapter::preview(intent, context, hosts_);
}

Turn LiveSessionAdapters::keynoteApply(const ActionPlan& plan) {
    return KeynoteAdapter::apply(plan, hosts_);
}

Turn LiveSessionAdapters::performPreview(const Intent& intent, const HostContext& context) {
    return PerformAdapter::preview(intent, context);
}

Turn LiveSessionAdapters::performApply(const ActionPlan& plan) {
    return PerformAdapter::apply(plan, hosts_);
}

Turn LiveSessionAdapters::performUndo(const UndoRecord& record) {
    return PerformAdapter::undo(record, hosts_);
}

Turn LiveSessionAdapters::photoshopPreview(const Intent& intent, const HostContext& context) {
    return PhotoshopAdapter::preview(intent, context, hosts_);
}

Turn LiveSessionAdapters::photoshopApply(const ActionPlan& plan) {
    return PhotoshopAdapter::apply(plan, hosts_);
}

Turn LiveSessionAdapters::photoshopUndo(const UndoRecord& record) {
    return PhotoshopAdapter::undo(record, hosts_);
}

Turn LiveSessionAdapters::writingPreview(const Intent& intent, const HostContext& context) {
    return WritingAdapter::preview(intent, context, WritingAdapter::Hosts{hosts_, fonts_});
}

Turn LiveSessionAdapters::writingApply(const ActionPlan& plan, const HostContext& context) {
    return WritingAdapter::apply(plan, context, WritingAdapter::Hosts{hosts_, fonts_});
}

Turn LiveSessionAdapters::writingUndo(const UndoRecord& record, const HostContext& context) {
    return WritingAdapter::undo(record, context, WritingAdapter::Hosts{hosts_, fonts_});
}

}  // namespace kestrune
