#pragma once

#include <string>
#include <string_view>

#include "core/indesign/indesign_hosts.h"
#include "core/model/turn.h"

namespace kestrune {

struct HostContext;
struct Intent;

// The InDesign skills that only read, and the read pieces other skills build on.
namespace InDesignAdapter {

// The read script that lists the names of the document's links whose status is "link missing".
std::string missingLinksScript();
// The read script that lists the paragraph styles no paragraph of any story has, leaving out the
// built-in ones, whose names start with "[".
std::string unusedStylesScript();
// The read script that answers the stories' text, each after a line feed, stopping after the story
// at which 120000 characters are passed (that story whole).
std::string namesTextScript();

// "indesign.missingLinks": "Every linked image is in place." with the window's title, or "I found 3
// images with missing links." with at most 12 names. A failed read is the failure turn.
Turn missingLinks(const Intent& intent, const HostContext& context, const Hosts& hosts);
// "indesign.unusedStyles": "Every paragraph style is in use.", or "2 paragraph styles aren't used"
// ("1 paragraph style isn't used") with at most 8 names. A failed read is the failure turn.
Turn unusedStyles(const Intent& intent, const HostContext& context, const Hosts& hosts);

// The font replacement's result from the text of its read: the count, the source font's and the
// target font's full names on the first three non-empty lines. Fewer lines, or a first line that is
// no whole number, fail with "InDesign didn't return a font count."; a count below 1 answers "No
// text is set in …."; else a proposal of action "font" with a FontPayload and no expected count.
Turn fontProposal(std::string_view text);

}  // namespace InDesignAdapter
}  // namespace kestrune
