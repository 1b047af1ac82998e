#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/indesign/indesign_hosts.h"
#include "core/model/turn.h"

namespace kestrune {

struct HostContext;
struct Intent;

// The style share: a share of all the document's characters, taken from its start or its end, set
// in one font style. The measure works out the ranges as range rows whose fourth field is the old
// style, which serve as the change's instructions and as its undo rows alike.
namespace InDesignAdapter {

// The read script that counts the characters of every story and answers that count, then the
// measure rows: `percent` of it (rounded, at least 1, at most all), walked from the first story
// for side "start" (and any other side) or from the last for "end", each story giving its first
// or last characters. Every style run inside a taken range is a row of its own, so the undo can
// set mixed styles back run by run. "ERR" and "There's no text to change." without characters.
std::string styleShareMeasureScript(int percent, std::string_view side);
// The change script that sets the font style of each row's range and keeps the row as its undo
// row, counting characters.
std::string styleShareApplyScript(std::string_view style, const std::vector<std::string>& rows);

// "indesign.styleShare": "Say a style and how much of the text. …" before any script when the
// arguments name no share; then the measure, answered "There's no text to change." when its rows
// hold no characters and failed "InDesign didn't return the length of the text." when its total
// does not read; else a proposal whose expected count is the characters of the rows.
Turn styleShare(const Intent& intent, const HostContext& context, const Hosts& hosts);
// The "styleShare" change from its StyleSharePayload ("The plan is unreadable." when it does not
// decode), titled "1,250 characters set to Italic" and undone as "styleShare".
Turn applyStyleShare(const ActionPlan& plan, const Hosts& hosts);

}  // namespace InDesignAdapter
}  // namespace kestrune
