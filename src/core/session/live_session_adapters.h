#pragma once

#include "core/adapters/finder/finder_metadata.h"
#include "core/session/session_adapters.h"

namespace kestrune {

struct ApplicationHosts;
class FontStyler;

// The adapters the desktop side hands the session: each operation forwards to the Finder, writing,
// Glyphs, InDesign, InDesign layout program, Keynote, Photoshop or script adapter with the system
// stand-ins given here.
class LiveSessionAdapters final : public SessionAdapters {
public:
    // The owner keeps `hosts` and `fonts` alive while the object is used. `metadata` reads what a
    // Finder rename names files by; tests pass a fixed table.
    LiveSessionAdapters(const ApplicationHosts& hosts, FontStyler& fonts,
                        FinderAdapter::MetadataReader metadata = FinderAdapter::spotlightMetadata);

    Turn finderPreviewRename(const std::vector<std::string>& files) override;
    Turn finderPreviewCollect(const std::vector<std::string>& paths, const std::optional<std::string>& windowDirectory,
                              std::string_view folderName) override;
    Turn finderPreviewCombine(const std::vector<std::string>& paths) override;
    Turn finderPreviewImagesToPDF(const std::vector<std::string>& paths) override;
    Turn finderPreviewResize(const std::vector<std::string>& paths, std::int64_t width) override;
    Turn finderPreviewOrganize(const std::vector<std::string>& files) override;
    Turn finderApply(const ActionPlan& plan, const std::filesystem::path& stash) override;
    Turn finderUndo(const UndoRecord& record, const std::filesystem::path& stash) override;

    Turn glyphsBaselinePreview(const Intent& intent, const HostContext& context, GlyphsTransport* transport) override;
    Turn glyphsMissingPreview(const HostContext& context, GlyphsTransport* transport) override;
    Turn glyphsSidebearingPreview(const Intent& intent, const HostContext& context, GlyphsTransport* transport) override;
    Turn glyphsInconsistentSidebearings(const HostContext& context) override;
    Turn glyphsRenamePreview(const Intent& intent, const HostContext& context, GlyphsTransport* transport) override;
    Turn glyphsApply(const ActionPlan& plan, std::string_view appName, std::string_view bundleID, GlyphsTransport* transport) override;
    Turn glyphsUndo(const UndoRecord& record, std::string_view appName, std::string_view bundleID, GlyphsTransport* transport) override;

    Turn indesignPreview(const Intent& intent, const HostContext& context) override;
    Turn indesignApply(const ActionPlan& plan) override;
    Turn indesignUndo(const UndoRecord& record) override;
    Turn programPreview(const Intent& intent, const HostContext& context) override;
    Turn programApply(const ActionPlan& plan) override;
    Turn programUndo(const UndoRecord& record) override;
    Turn keynotePreview(const Intent& intent, const HostContext& context) override;
    Turn keynoteApply(const ActionPlan& plan) override;
    Turn performPreview(const Intent& intent, const HostContext& context) override;
    Turn performApply(const ActionPlan& plan) override;
    Turn performUndo(const UndoRecord& record) override;
    Turn photoshopPreview(const Intent& intent, const HostContext& context) override;
    Turn photoshopApply(const ActionPlan& plan) override;
    Turn photoshopUndo(const UndoRecord& record) override;

    Turn writingPreview(const Intent& intent, const HostContext& context) override;
    Turn writingApply(const ActionPlan& plan, const HostContext& context) override;
    Turn writingUndo(const UndoRecord& record, const HostContext& context) override;

private:
    const ApplicationHosts& hosts_;
    FontStyler& fonts_;
    FinderAdapter::MetadataReader metadata_;
};

}  // namespace kestrune
