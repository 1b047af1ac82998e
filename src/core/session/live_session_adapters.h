#pragma once

#include <filesystem>
#include <optional>

#include "core/adapters/finder/finder_skills.h"
#include "core/adapters/glyphs/glyphs_adapter.h"
#include "core/adapters/keynote/keynote_adapter.h"
#include "core/adapters/perform/perform_adapter.h"
#include "core/adapters/photoshop/photoshop_adapter.h"
#include "core/adapters/writing/writing_adapter.h"
#include "core/indesign/indesign_adapter.h"
#include "core/indesign/indesign_program_skill.h"
#include "core/planning/policy/skill_registry.h"

namespace kestrune {

struct ApplicationHosts;
class FontStyler;

// The adapters the desktop side hands the session: the Finder, writing, Glyphs, InDesign, InDesign
// layout program, Keynote, Photoshop and script adapters over the system stand-ins given here, each
// registered under its identifier. The registry refers to the adapters inside, so the object stays
// where it was made.
class LiveSessionAdapters {
public:
    // The owner keeps `hosts`, `fonts` and the Glyphs link (null: no plugin link) alive while the
    // object is used. `metadata` reads what a Finder rename names files by; tests pass a fixed
    // table. A stash of none is the assistant's undo folder.
    LiveSessionAdapters(const ApplicationHosts& hosts, FontStyler& fonts, GlyphsTransport* glyphs = nullptr,
                        std::optional<std::filesystem::path> stash = std::nullopt,
                        FinderAdapter::MetadataReader metadata = FinderAdapter::spotlightMetadata);
    LiveSessionAdapters(const LiveSessionAdapters&) = delete;
    LiveSessionAdapters& operator=(const LiveSessionAdapters&) = delete;

    const SkillRegistry::Registered& registry() const { return registry_; }

private:
    FinderAdapter::Skills finder_;
    GlyphsAdapter::Skills glyphs_;
    InDesignAdapter::Skills indesign_;
    InDesignProgram::Skills program_;
    KeynoteAdapter::Skills keynote_;
    PerformAdapter::Skills perform_;
    PhotoshopAdapter::Skills photoshop_;
    WritingAdapter::Skills writing_;
    SkillRegistry::Registered registry_;
};

}  // namespace kestrune
