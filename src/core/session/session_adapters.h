#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/action_plan.h"
#include "core/model/host_context.h"
#include "core/model/intent.h"
#include "core/model/turn.h"
#include "core/model/undo_record.h"

namespace kestrune {

class GlyphsTransport;

// Every preview, apply and undo of the application adapters that the session dispatches to. The
// adapters are namespaces of operations below the session; the desktop side wires in an object
// that forwards to them, and tests a recording fake. Every operation answers a Turn and never
// throws. The Glyphs operations take the session's link to the plugin, null when there is none.
class SessionAdapters {
public:
    virtual ~SessionAdapters() = default;

    // Finder: the selection's paths, the window's folder, a folder name and a width in pixels. The
    // rename reads each file's metadata with the adapter's own reader.
    virtual Turn finderPreviewRename(const std::vector<std::string>& files) = 0;
    virtual Turn finderPreviewCollect(const std::vector<std::string>& paths, const std::optional<std::string>& windowDirectory,
                                      std::string_view folderName) = 0;
    virtual Turn finderPreviewCombine(const std::vector<std::string>& paths) = 0;
    virtual Turn finderPreviewImagesToPDF(const std::vector<std::string>& paths) = 0;
    virtual Turn finderPreviewResize(const std::vector<std::string>& paths, std::int64_t width) = 0;
    virtual Turn finderPreviewOrganize(const std::vector<std::string>& files) = 0;
    virtual Turn finderApply(const ActionPlan& plan, const std::filesystem::path& stash) = 0;
    virtual Turn finderUndo(const UndoRecord& record, const std::filesystem::path& stash) = 0;

    virtual Turn glyphsBaselinePreview(const Intent& intent, const HostContext& context, GlyphsTransport* transport) = 0;
    virtual Turn glyphsMissingPreview(const HostContext& context, GlyphsTransport* transport) = 0;
    virtual Turn glyphsSidebearingPreview(const Intent& intent, const HostContext& context, GlyphsTransport* transport) = 0;
    virtual Turn glyphsInconsistentSidebearings(const HostContext& context) = 0;
    virtual Turn glyphsRenamePreview(const Intent& intent, const HostContext& context, GlyphsTransport* transport) = 0;
    virtual Turn glyphsApply(const ActionPlan& plan, std::string_view appName, std::string_view bundleID, GlyphsTransport* transport) = 0;
    virtual Turn glyphsUndo(const UndoRecord& record, std::string_view appName, std::string_view bundleID, GlyphsTransport* transport) = 0;

    virtual Turn indesignPreview(const Intent& intent, const HostContext& context) = 0;
    virtual Turn indesignApply(const ActionPlan& plan) = 0;
    virtual Turn indesignUndo(const UndoRecord& record) = 0;
    // The layout program: the tool "indesign.program", plans and records of action "program".
    virtual Turn programPreview(const Intent& intent, const HostContext& context) = 0;
    virtual Turn programApply(const ActionPlan& plan) = 0;
    virtual Turn programUndo(const UndoRecord& record) = 0;

    // Keynote changes have no undo here: they are undone in Keynote.
    virtual Turn keynotePreview(const Intent& intent, const HostContext& context) = 0;
    virtual Turn keynoteApply(const ActionPlan& plan) = 0;

    // The "perform" tool: a script in the intent's "code" argument, with its "summary".
    virtual Turn performPreview(const Intent& intent, const HostContext& context) = 0;
    virtual Turn performApply(const ActionPlan& plan) = 0;
    virtual Turn performUndo(const UndoRecord& record) = 0;

    virtual Turn photoshopPreview(const Intent& intent, const HostContext& context) = 0;
    virtual Turn photoshopApply(const ActionPlan& plan) = 0;
    virtual Turn photoshopUndo(const UndoRecord& record) = 0;

    virtual Turn writingPreview(const Intent& intent, const HostContext& context) = 0;
    virtual Turn writingApply(const ActionPlan& plan, const HostContext& context) = 0;
    virtual Turn writingUndo(const UndoRecord& record, const HostContext& context) = 0;
};

}  // namespace kestrune
