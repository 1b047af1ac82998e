#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/indesign/indesign_hosts.h"
#include "core/indesign/indesign_scripts.h"
#include "core/model/turn.h"

namespace kestrune {

struct HostContext;
struct Intent;

// Text finds that each propose one styling change: people's names to italic, a phrase to bold,
// text in parentheses to italic, prices that end in ".00" to whole dollars, and dates to a font
// style. Each counts or locates in the open document first and answers instead of proposing when
// nothing turns up. Also the change that styles the dates and the undo of the prices change.
namespace InDesignAdapter {

// "indesign.italicizeNames": the stories' text read (namesTextScript), then nameProposal. A failed
// read is the failure turn.
Turn previewNames(const Intent& intent, const HostContext& context, const Hosts& hosts);
// The names proposal from the stories' text: "Kestrune didn't find personal names in this
// document." when it holds none; else a proposal of action "italicize" for all the names, titled
// "5 changes across 2 pages.", where the changes are the located hits (at least one a name) and the
// pages the distinct page names among them. A location run that fails, answers "ERR" or lists no
// hit leaves the page clause out and counts the names' whole-word occurrences in the text instead.
Turn nameProposal(std::string_view text, const Hosts& hosts);
// The read script that lists each whole-word, case-sensitive hit of each name as the name, sep and
// the name of the page of the hit's first text frame, or "?" when it has none or it cannot be read.
std::string nameLocationScript(const std::vector<std::string>& names);

// The read script that counts the hits of a search (`kind` "text" or "grep", see searchHits) and
// answers "OK", a line feed and the count, resetting the preferences after the search.
std::string countScript(std::string_view kind, std::string_view findWhat, LetterCase letterCase);
// A count script's reply text read as a count: trimmed, then a whole decimal number with an
// optional sign; anything else is 0.
std::int64_t countOf(std::string_view text);

// "indesign.bold": the "find" argument, trimmed, counted in any letter case and inside longer words
// too. "Put the words in quotes. …" for a blank one, before any script; "“…” isn’t in this
// document." for no hit; else a proposal of action "bold" with a PhrasePayload. A failed count is
// the failure turn.
Turn phraseProposal(const Intent& intent, const HostContext& context, const Hosts& hosts);
// "indesign.parentheses": the parenthesised texts counted with parenthesesPattern; "Nothing in this
// document is inside parentheses." for none, else a proposal of action "parentheses" without a
// payload. A failed count is the failure turn.
Turn parenthesesProposal(const Intent& intent, const HostContext& context, const Hosts& hosts);
// "indesign.prices": the prices counted with pricesPattern; "No prices end in .00." for none, else a
// proposal of action "prices" without a payload. A failed count is the failure turn.
Turn pricesProposal(const Intent& intent, const HostContext& context, const Hosts& hosts);

// "indesign.dates": the stories' text read (namesTextScript) and its dates found; "No dates turned
// up in this document." for none, else a proposal of action "dates" for all of them in the "style"
// argument ("Bold" when missing) that expects each occurrence of each date to change. A failed read
// is the failure turn.
Turn dateProposal(const Intent& intent, const HostContext& context, const Hosts& hosts);

// The change script that gives every case-sensitive hit of each phrase the font style, whole words
// only when `wholeWord` is set, with a range row holding the old font style for each hit that
// changed.
std::string stylePhrasesScript(const std::vector<std::string>& phrases, std::string_view style, bool wholeWord);
// The "dates" plan's apply: "The plan is unreadable." for a payload that is no StylePayload, else
// its dates styled as parts of words too, through the change protocol ("2 dates set to Bold"),
// undone as "italicize".
Turn applyDates(const ActionPlan& plan, const Hosts& hosts);

// The undo script of the prices change: each row (story id, index, the old price) gives the
// shortened price, its old length less 3 characters from the index, its old text back, one guarded
// step a row, the rows taken from the last to the first.
std::string pricesUndoScript(const std::vector<std::string>& rows);
// Undo action "prices".
Turn restorePrices(const UndoRecord& record, const std::vector<std::string>& rows, const Hosts& hosts);

}  // namespace InDesignAdapter
}  // namespace kestrune
