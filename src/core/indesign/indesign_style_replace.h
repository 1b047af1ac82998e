#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/indesign/indesign_hosts.h"
#include "core/model/turn.h"

namespace kestrune {

struct ApplyStylePayload;
struct HostContext;
struct Intent;

// The two changes that find every occurrence of a text: one gives it a named paragraph or
// character style, the other replaces it. Both count the occurrences first and propose, change by
// a script whose rows keep what each occurrence had, and are undone from those rows.
namespace InDesignAdapter {

// What a style kind writes into scripts and sentences. Only these fixed words reach a script,
// never the kind as a request or payload gave it.
struct StyleKind {
    std::string_view name;                          // "paragraph" or "character", the word of the sentences
    std::string_view collection;                    // the document's styles of the kind
    std::string_view property;                      // the text's style of the kind
    std::string_view undoAction;                    // the undo action of a change with the kind
};
// The paragraph kind when `kind` is exactly "paragraph"; the character kind for any other text.
const StyleKind& styleKind(std::string_view kind);

// The read script that checks that the style exists and counts the occurrences of the text in any
// letter case: "OK" and the count, or "ERR" and "There is no paragraph style named …." (the
// character kind alike). The last style of that name is the one meant.
std::string styleCountScript(std::string_view find, std::string_view style, std::string_view kind);
// The change that gives every occurrence the style, in any letter case, after the same check; each
// range row keeps the name of the style of the kind the occurrence had.
std::string applyStyleScript(const ApplyStylePayload& payload);
// The undo of a style change: each range gets back the last style of the kind named by its row, or
// keeps its style when none has that name any longer (the row still counts). The rows are undone
// from the last to the first.
std::string appliedStyleUndoScript(const std::vector<std::string>& rows, std::string_view kind);

// The read script that counts the occurrences of the text with its letter case, as the change
// then finds them: "OK" and the count.
std::string replaceCountScript(std::string_view find);
// The change that replaces every occurrence, letter case significant, from the last to the first;
// each range row is story id, index, the replacement's length and the text replaced.
std::string replaceTextScript(std::string_view find, std::string_view replacement);
// The undo of a replacement: each range gets back its old text, a range of no length (the
// replacement was empty) at the insertion point where it stood.
std::string replaceUndoScript(const std::vector<std::string>& rows);

// Counts the text and proposes to give it the style: "3 changes." with the text, " → " and the
// style, expecting the count. "“Intro” isn’t in this document." when it is not there; the failure
// of the count's read otherwise ("There is no character style named Emphasis.").
Turn applyStyleProposal(std::string_view find, std::string_view style, std::string_view kind, const Hosts& hosts);
// Counts the text and proposes to replace it, alike. "Say which text to replace." for an empty text,
// before any script; a text of spaces is searched as it is.
Turn replaceTextProposal(std::string_view find, std::string_view replacement, const Hosts& hosts);

// The preview rows: the intent's "find", "style" and "kind", or "find" and "replacement", each
// empty when missing.
Turn previewApplyStyle(const Intent& intent, const HostContext& context, const Hosts& hosts);
Turn previewReplaceText(const Intent& intent, const HostContext& context, const Hosts& hosts);

// The apply rows: "The plan is unreadable." for a payload that is not the action's record, else
// the change protocol, undone as "paragraphStyle", "characterStyle" or "replaceText".
Turn applyStyle(const ActionPlan& plan, const Hosts& hosts);
Turn applyReplaceText(const ActionPlan& plan, const Hosts& hosts);

// The undo rows of those changes.
Turn restoreParagraphStyles(const UndoRecord& record, const std::vector<std::string>& rows, const Hosts& hosts);
Turn restoreCharacterStyles(const UndoRecord& record, const std::vector<std::string>& rows, const Hosts& hosts);
Turn restoreReplacedText(const UndoRecord& record, const std::vector<std::string>& rows, const Hosts& hosts);

}  // namespace InDesignAdapter
}  // namespace kestrune
