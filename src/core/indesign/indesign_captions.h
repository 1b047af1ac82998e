#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/indesign/indesign_hosts.h"
#include "core/indesign/indesign_payloads.h"
#include "core/model/turn.h"

namespace kestrune {

struct HostContext;
struct Intent;

// Caption paragraphs, those whose paragraph style has "caption" in its name in any letter case, set
// to one point size and back. Paragraphs are found again by their places (the story among the
// document's stories, the paragraph in its story, both from 1), so a plan and its undo rows hold
// only while nothing is added or removed before them.
namespace InDesignAdapter {

// A read script that walks every paragraph of every story and lists, for each paragraph that
// `selects` picks and whose point size is not `size`, its caption row: story place, paragraph
// place, point size and style name, joined by sep. `selects` is script lines that set selected,
// run ignoring case with styleName and the paragraph p bound; a paragraph whose size cannot be read
// is passed over.
std::string captionRowsScript(std::string_view selects, double size);
// The caption paragraphs whose size is not `size`, as caption rows.
std::string captionScript(double size);
// The items of the caption rows of a read's text, in order. A row is skipped when it has fewer than
// four fields, when its story or paragraph place is no whole number, or when its size is no finite
// number; fields after the fourth are ignored. Never throws.
std::vector<CaptionItem> captionItems(std::string_view text);
// The texts without repeats, each where it first appears.
std::vector<std::string> unique(std::vector<std::string> texts);
// The items' style names without repeats, each where it first appears.
std::vector<std::string> captionStyles(const std::vector<CaptionItem>& items);

// The captions' turn from the text of their read for the target size: "No captions need to become 8
// pt." when no row parses, else a proposal of action "captions" with a CaptionPayload of the target
// and the items, and no expected count.
Turn captionProposal(std::string_view text, double size);
// The change script: gives each item's paragraph the payload's size, guarded one paragraph at a
// time, with an undo row of story place, paragraph place and the size the item was read with.
std::string captionApplyScript(const CaptionPayload& payload);
// The undo script: gives each row's paragraph its old size back, guarded one row at a time.
std::string captionUndoScript(const std::vector<std::string>& rows);

// "indesign.captions": the "size" argument (8 by default), the read, then captionProposal. A failed
// read is the failure turn.
Turn previewCaptions(const Intent& intent, const HostContext& context, const Hosts& hosts);
// Action "captions": "The plan is unreadable." for a payload that is no CaptionPayload, else the
// change protocol with the undo action "captions" and the title "3 captions set to 8 pt".
Turn applyCaptions(const ActionPlan& plan, const Hosts& hosts);
// Undo action "captions".
Turn restoreCaptions(const UndoRecord& record, const std::vector<std::string>& rows, const Hosts& hosts);

}  // namespace InDesignAdapter
}  // namespace kestrune
