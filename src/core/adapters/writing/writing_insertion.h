#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/adapters/writing/writing_app.h"
#include "core/adapters/writing/writing_hosts.h"
#include "core/adapters/writing/writing_payloads.h"
#include "core/model/turn.h"

namespace kestrune {

struct ApplicationHosts;
struct HostContext;

// Appending planned paragraphs, each in its own font, size and colour, to the end of the front
// document, and taking exactly those paragraphs out again.
namespace WritingAdapter {

// A colour on the 0 to 65535 scale the applications use; -1 in every component means no colour.
struct RGB {
    int red = -1, green = -1, blue = -1;
    bool operator==(const RGB&) const = default;
};
// The colour of a word, compared lower-cased: red, blue, green, orange, purple, pink, gray or
// grey, brown, yellow, teal and black; any other word, the empty one among them, is no colour.
RGB colorRGB(std::string_view word);

// The framed script that appends each block as a paragraph (the first one into an empty last
// paragraph), sets its font, size and colour, and answers five lines: "OK", the paragraphs added,
// the paragraphs before, "true" or "false" for an empty last paragraph filled, and the paragraphs
// it left.
std::string insertScript(WritingApp app, const std::vector<WritingBlock>& blocks);
// The framed script that deletes paragraphs from the end until the count before the insertion
// remains (an empty tail emptied again; no paragraph before: no text at all) and answers "OK".
// With a final count it first answers the error reply "That change has to be undone in Pages."
// (or TextEdit) when the document no longer has that many paragraphs; without one, a record with
// no paragraph before answers that reply instead of emptying the document.
std::string undoScript(WritingApp app, const WritingUndoPayload& payload);

// Applies a plan whose payload is a WritingPayload: starts the application, opens a document when
// it has none, inserts the blocks and answers the success with an undo record when a paragraph
// landed and the counts before and after read as numbers (otherwise the detail says "That change
// has to be undone in Pages." or TextEdit), or a failure. Never throws.
Turn applyInsertion(const ActionPlan& plan, const HostContext& context, const Hosts& hosts);
// Undoes an insertion from its record, in the application the record names, which must run.
// Never throws.
Turn undoInsertion(const UndoRecord& record, const HostContext& context, const ApplicationHosts& hosts);

}  // namespace WritingAdapter
}  // namespace kestrune
