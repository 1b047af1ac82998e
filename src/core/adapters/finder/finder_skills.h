#pragma once

#include <filesystem>
#include <optional>

#include "core/adapters/finder/finder_adapter.h"
#include "core/adapters/finder/finder_metadata.h"

namespace kestrune::FinderAdapter {

// The preview of an intent on the selection of the context's front Finder window, by its tool
// (compared exactly): "finder.collectPDFs" takes the argument "folder" (by default "PDFs"),
// "finder.resize" the argument "width" read as a whole number (by default 2000); the rename reads
// each file's metadata with `metadata`. "Kestrune doesn't have that Finder action." for any other
// tool.
Turn preview(const Intent& intent, const HostContext& context, const MetadataReader& metadata);

// The Finder adapter as the session registers it: the metadata reader of its renames and the stash
// folder its resizes back images up in are its own, given when it is made.
class Skills final : public SkillAdapter {
public:
    // A stash of none is the assistant's undo folder, named here and made by whoever writes into it.
    explicit Skills(MetadataReader metadata = spotlightMetadata, std::optional<std::filesystem::path> stash = std::nullopt);

    std::string_view id() const override { return adapterID; }
    Turn preview(const Intent& intent, const HostContext& context) override;
    Turn apply(const ActionPlan& plan, const HostContext& context) override;
    Turn undo(const UndoRecord& record, const HostContext& context) override;

    const std::filesystem::path& stash() const { return stash_; }

private:
    MetadataReader metadata_;
    std::filesystem::path stash_;
};

}  // namespace kestrune::FinderAdapter
