#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/indesign/indesign_hosts.h"
#include "core/model/turn.h"

namespace kestrune {

// The changes whose scripts are fixed texts of the adapter, and the undos that set text ranges
// back. Each change script is a change frame whose steps are guarded one item at a time.
namespace InDesignAdapter {

// The GREP patterns that find what the parentheses and prices changes work on; their proposals
// count with the same ones. A parenthesis, any run of characters but a closing one, and the closing
// one:
inline constexpr std::string_view parenthesesPattern = R"(\([^)]*\))";
// An optional dollar sign, digits and commas, then ".00" with no digit after it: without that end
// "1.005" would lose its ".00" and read 15, and "3.0001" would read 301.
inline constexpr std::string_view pricesPattern = R"(\$?[\d,]+\.00(?!\d))";

// Makes every occurrence of the phrase bold, in any letter case, and writes a range row with the
// old font style for each.
std::string boldScript(std::string_view phrase);
// Italicizes every parenthesis with its text (a GREP search), with a range row for each.
std::string parenthesesScript();
// Drops ".00" from every price that ends in it (pricesPattern), last
// first so that earlier positions hold; each row is story id, index and the old contents.
std::string pricesScript();
// The start of a script over the selection: sel, a list even when one item is selected; "ERR" and
// "Select the images first." when nothing is.
inline constexpr std::string_view selectedItems =
    "set sel to selection\n"
    "if sel is missing value then return \"ERR\" & linefeed & \"Select the images first.\"\n"
    "if class of sel is not list then set sel to {sel}\n";
// Gives each selected item after the first readable one that item's width, its height scaled with
// it; each row is the item's id and its old bounds. "ERR" and "Select the images first." with
// nothing selected.
std::string imageWidthScript();

// The walk over the found text ranges in hits (`eachHit`) that gives each the font style and
// keeps a range row with its old style for each that lands; a range whose old style's name holds
// a line feed or sep is passed over uncounted.
std::string styleEachHit(std::string_view style);

// The apply rows of those changes: the payload read (none for parentheses, prices and image
// width; "The plan is unreadable." when a phrase payload does not decode), then the change
// protocol with the undo action and title of each.
Turn applyBold(const ActionPlan& plan, const Hosts& hosts);
Turn applyParentheses(const ActionPlan& plan, const Hosts& hosts);
Turn applyPrices(const ActionPlan& plan, const Hosts& hosts);
Turn applyImageWidth(const ActionPlan& plan, const Hosts& hosts);

// The undo rows that restore text ranges through the range undo: the old font styles, and the old
// fonts by full name.
Turn restoreFontStyles(const UndoRecord& record, const std::vector<std::string>& rows, const Hosts& hosts);
Turn restoreFonts(const UndoRecord& record, const std::vector<std::string>& rows, const Hosts& hosts);

}  // namespace InDesignAdapter
}  // namespace kestrune
