#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/indesign/indesign_hosts.h"
#include "core/model/turn.h"

namespace kestrune {

struct HostContext;
struct Intent;

// "indesign.fill": the text the model wrote, cut into paragraphs and grouped one chunk a page, laid
// into new text frames inset 36 from the page edges, pages added at the end where the document has
// too few, and people's names italicised afterwards when asked. Its undo gives the italicised text
// its old font style back, then deletes the frames. Also the names change of "italicize" plans.
namespace InDesignAdapter {

// The "pages" argument read as a whole decimal number with an optional sign and held to 1...12;
// missing, empty or unreadable ("abc", "1.5") is 1.
std::int64_t pagesArgument(const std::map<std::string, std::string>& arguments);
// Whether the "italicizeNames" argument asks for names: "true" or "yes" in any letter case, or
// exactly "1"; anything else and a missing one do not.
bool italicizeArgument(const std::map<std::string, std::string>& arguments);

// The paragraphs grouped for the pages, joined within a page by carriage returns (InDesign's
// paragraph break). Fewer than 2 pages or 2 paragraphs give one chunk (empty for no paragraphs);
// else runs of ceil(n / pages) paragraphs, no more than `pages` of them, the last run repeated
// until there is one per page: 5 paragraphs on 4 pages give [1,2], [3,4], [5], [5].
std::vector<std::string> pageChunks(const std::vector<std::string>& paragraphs, std::int64_t pages);

// The fill's proposal from the arguments "text", "pages" and "italicizeNames", whether or not
// InDesign runs: the chunks and, when asked, the names the text holds go into its payload. It
// expects a frame a page and, when names are asked for, each occurrence of the names in the chunks
// (at least 1). "The model didn't write any text." when the text has no paragraph. Never throws.
Turn fillPreview(const Intent& intent, const HostContext& context, const Hosts& hosts);

// The script that brings InDesign to the front and makes a document when none is open.
std::string fillPrepareScript();
// The change script that lays each chunk into a new text frame on its page (the first chunk on page
// 1), adding pages at the end as needed; a frame row (the frame's id) for each frame made. A line
// feed inside a chunk becomes a forced line break and the unit separator is dropped, so each chunk
// stays one instruction of two fields.
std::string fillPagesScript(const std::vector<std::string>& chunks);
// The change script that italicises every whole-word, case-sensitive occurrence of each name in
// the document, with a range row holding the old font style for each.
std::string italicizeScript(const std::vector<std::string>& names);
// The undo script that deletes the text frames by id; a frame already gone is passed over.
std::string fillUndoScript(const std::vector<std::string>& frameIDs);

// The fill's apply: "The plan is unreadable." for a payload that is no InDesignFillPayload, then
// InDesign started when it is not running (its sentence when it cannot be), a document made when
// none is open, the frames laid, and the names italicised when the plan asks (looked for again in
// the chunks when the plan found none). An italicising that fails deletes the frames just made
// before its failure is answered. The success carries one undo record with the frame rows first,
// or none when nothing was recorded. Never throws.
Turn applyFill(const ActionPlan& plan, const Hosts& hosts);
// The "italicize" plan's apply: "The plan is unreadable." for a payload that is no NamePayload,
// else the names change through the change protocol ("No whole-word matches", "3 names
// italicized"), undone as "italicize". Never throws.
Turn applyItalicize(const ActionPlan& plan, const Hosts& hosts);
// The fill's undo: rows of one field are frames, rows of four or more fields (empty ones dropped)
// italicised ranges, any other row is passed over. The ranges get their font styles back first;
// the frames are deleted only when that worked. "Undone" with the record's summary, at once when
// there is neither. Never throws.
Turn undoFill(const UndoRecord& record, const std::vector<std::string>& rows, const Hosts& hosts);

}  // namespace InDesignAdapter
}  // namespace kestrune
