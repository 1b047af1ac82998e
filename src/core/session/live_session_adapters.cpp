/*
 * Builds eight adapters over the hosts it is given, then enters each one in the registry that the
 * session searches for every preview, change and undo.
 */
#include "core/session/live_session_adapters.h"

#include <initializer_list>
#include <utility>

namespace kestrune {

LiveSessionAdapters::LiveSessionAdapters(const ApplicationHosts& hosts, FontStyler& fonts, GlyphsTransport* glyphs,
                                         std::optional<std::filesystem::path> stash, FinderAdapter::MetadataReader metadata)
    : finder_(std::move(metadata), std::move(stash)),
      glyphs_(hosts, glyphs),
      indesign_(InDesignAdapter::Hosts{hosts}),
      program_(hosts),
      keynote_(hosts),
      perform_(hosts),
      photoshop_(hosts),
      writing_(WritingAdapter::Hosts{hosts, fonts}) {
    // The adapters are of different types, so the list names their shared base pointer; a bare
    // braced list would not deduce one.
    for (SkillAdapter* adapter : std::initializer_list<SkillAdapter*>{&finder_, &glyphs_, &indesign_, &program_, &keynote_, &perform_,
                                                                      &photoshop_, &writing_})
        registry_.add(*adapter);
}

}  // namespace kestrune
