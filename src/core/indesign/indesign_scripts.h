#pragma once

#include <string>
#include <string_view>
#include <vector>

// The frames every InDesign script is written in. Each opens a tell block to InDesign by bundle
// identifier, answers "ERR", a line feed and "No document is open." when no document is open, and
// calls the active document doc. Bodies are script lines, each ending in a line feed, indented by
// the frame; a text from outside goes into a body only as an appleQuotedLine literal.
namespace kestrune::InDesignAdapter {

// The shared head, then the body and "end tell".
std::string documentScript(std::string_view body);

// The read frame: payload starts as "OK"; the body adds each finding to it after a line feed
// ("set payload to payload & linefeed & ..."); the script answers payload.
std::string readScript(std::string_view body);

// The change frame: sep is the unit separator (character id 31), which parts the fields of an undo
// row; undoRows, changed and failure start empty, at 0 and as missing value. The body makes the
// changes, each item's step inside `guarded`, and adds a row and 1 to changed for each that lands.
// The script then answers the change reply: "ERR", a line feed and the last error's text when
// nothing landed and a step failed; else "OK", a line feed, changed, a line feed and the undo rows
// joined by line feeds.
std::string changeScript(std::string_view body);

// One item's step of a change inside a try block that keeps its error in failure, so an item that
// fails neither stops the items after it nor adds a row or a count.
std::string guarded(std::string_view step);

// The search through find text or find grep (`kind` "text" or "grep") into hits. The find and
// change preferences are reset first, so that no earlier Find/Change setting narrows the search;
// then `settings`, script lines that set the find preferences, say what it looks for.
std::string searchHitsWith(std::string_view kind, std::string_view settings);
// How a text search treats letter case: as the reset preferences leave it (a GREP search), or set.
enum class LetterCase { unset, ignored, significant };
// The search for `findWhat`, written as a literal, with the letter case asked.
std::string searchHits(std::string_view kind, std::string_view findWhat, LetterCase letterCase);
// The find and change preferences of `kind` reset to nothing: after a search, so that none of its
// settings is left behind for the user.
std::string searchReset(std::string_view kind);

// Changes every hit of a search in turn, each step guarded: reads the hit's old value (`oldValue`,
// an expression over the hit h), makes the change (`change`, statements over h), then keeps the
// range row, story id, index, length and old value, and counts it. A hit whose old value holds a
// line feed or sep is passed over uncounted: its row would not split back into its fields.
std::string eachHit(std::string_view oldValue, std::string_view change);

// Walks the hits of a search of `kind` from the last back to the first, so that a change of length
// at one hit moves none of the hits still to come. Every hit is first recorded as its story's id,
// its index and its contents, then the search is reset; a hit whose contents hold a line feed or
// sep is left out, because neither its record nor a row keeping its text would split back into
// its fields. For each record the step runs, guarded, with storyID, startIndex, original (the
// contents) and targetText (the characters the hit had) set.
std::string eachHitFromLast(std::string_view kind, std::string_view step);

// The range undo: a change script that walks the rows, joined by line feeds into the literal
// instructions, and runs the body, guarded, for each non-empty row with its fields (split at sep)
// in parts. A row that no longer finds its text is skipped and the rows after it still run; the
// reply's count is what the bodies that ran through add to changed, and its undo rows stay empty
// unless the body adds some. The bodies below restore text ranges, one count a row; the style
// share's change, the fill, the captions and the image placing's undo walk their own rows in the
// same frame.
std::string rangeUndo(const std::vector<std::string>& rows, std::string_view body);

// The start of a range row's body: storyID, startIndex and span from the row's first three fields,
// targetStory the story with that id and targetText its characters from startIndex for span.
inline constexpr std::string_view rangePrelude =
    "set storyID to item 1 of parts as integer\n"
    "set startIndex to item 2 of parts as integer\n"
    "set span to item 3 of parts as integer\n"
    "set targetStory to first story of doc whose id is storyID\n"
    "set targetText to characters startIndex thru (startIndex + span - 1) of targetStory\n";
// Sets each range's font style back to the row's fourth field (a style name such as "Regular").
std::string fontStyleBody();
// Gives each range back the font whose full name is the row's fourth field.
std::string appliedFontBody();

}  // namespace kestrune::InDesignAdapter
