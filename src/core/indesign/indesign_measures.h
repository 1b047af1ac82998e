#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/indesign/indesign_hosts.h"
#include "core/model/turn.h"

namespace kestrune {

struct HostContext;
struct Intent;

// Measures of sizes in the open document: paragraphs set smaller than a threshold, paragraph styles
// whose paragraphs use more than one size, selected frames matched in width, and photographer
// credits in captions set to one size. Sizes are shown as formatCoordinate writes them, so 12 and
// 12.0 are one size.
namespace InDesignAdapter {

// One paragraph's size as the size read lists it.
struct SizeMetric {
    std::string style;                              // the name of its paragraph style
    double size = 0;                                // its point size
    bool operator==(const SizeMetric&) const = default;
};

// The read script that lists each paragraph's style name, a tab and its point size, story by story,
// stopping after 4,001 rows; a paragraph whose size cannot be read is left out.
std::string sizesScript();
// The metrics of a size read's text, in order. A row is skipped when it has no tab, nothing before
// its first tab, or no finite number after it. Never throws.
std::vector<SizeMetric> metrics(std::string_view text);

// "indesign.smallText": the paragraphs whose size plus 0.01 is below the "size" argument (7 by
// default): "Nothing is smaller than 7 pt.", or "I found 3 paragraphs smaller than 7 pt." with a
// line for each of the first 12. A failed read is the failure turn.
Turn smallTextProposal(const Intent& intent, const HostContext& context, const Hosts& hosts);
// "indesign.inconsistent": "The formatting is consistent.", or "I found 2 paragraph styles with mixed
// sizes." with a line for each of the first 8 by name. A failed read is the failure turn.
Turn inconsistentProposal(const Intent& intent, const HostContext& context, const Hosts& hosts);

// The read script that measures the selection: "OK", the number of selected items whose bounds can
// be read and the first one's width, a line each; "ERR" with "Select the images first." when nothing
// is selected, or with "Select at least two images." when fewer than two items have bounds.
std::string imageSelectionScript();
// "indesign.imageWidth": a proposal of action "imageWidth" with no payload (the change measures the
// selection again); "Select at least two images." when the count read is below 2 or no whole
// number. A failed read is the failure turn.
Turn imageWidthProposal(const Intent& intent, const HostContext& context, const Hosts& hosts);
// The undo script: gives each row's page item (id, then the top, left, bottom and right it had) its
// old bounds, guarded one row at a time.
std::string imageUndoScript(const std::vector<std::string>& rows);
// Undo action "imageWidth".
Turn restoreImageWidths(const UndoRecord& record, const std::vector<std::string>& rows, const Hosts& hosts);

// The caption rows of caption paragraphs whose text holds "photo", "credit" or "©" in any letter
// case and whose size is not `size`.
std::string captionCreditScript(double size);
// "indesign.captionCredit": "No photographer credits need to become 8 pt." when no row parses, else
// a proposal of action "captions" for the "size" argument (8 by default) that expects every item to
// change. A failed read is the failure turn.
Turn captionCreditProposal(const Intent& intent, const HostContext& context, const Hosts& hosts);

}  // namespace InDesignAdapter
}  // namespace kestrune
