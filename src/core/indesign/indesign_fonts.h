#pragma once

#include <string>
#include <string_view>

#include "core/indesign/indesign_hosts.h"
#include "core/model/turn.h"

namespace kestrune {

struct HostContext;
struct Intent;

// Font replacement: one font, found by part of its name, replaced by another wherever the document
// sets text in it, each range keeping its old font's full name for the undo.
namespace InDesignAdapter {

// The read script that takes as source and target the first of InDesign's fonts whose name or full
// name holds each fragment, in any letter case, and answers the count of text ranges set in the
// source and both full names, a line each. "ERR" and "InDesign doesn't have a font matching …."
// for the first fragment that no font holds, the source's first.
std::string fontPreviewScript(std::string_view from, std::string_view to);
// The change script that gives every range set in the font of full name `from` the font of full
// name `to`, with a range row holding the old full name for each. "ERR" and "Those fonts aren't
// available anymore." when either name no longer names a font. A range whose old name holds a line
// feed or the unit separator, which no row could carry, is left as it is and not counted.
std::string fontApplyScript(std::string_view from, std::string_view to);

// "indesign.replaceFont": the read of the "from" and "to" arguments (empty when missing), then the
// font proposal from its reply. A failed read is the failure turn.
Turn replaceFont(const Intent& intent, const HostContext& context, const Hosts& hosts);
// The "font" change from its FontPayload ("The plan is unreadable." when it does not decode),
// titled "3 text ranges changed to …" and undone as "font".
Turn applyFont(const ActionPlan& plan, const Hosts& hosts);

}  // namespace InDesignAdapter
}  // namespace kestrune
