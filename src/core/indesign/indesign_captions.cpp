/*
 * Builds the AppleScript that finds caption paragraphs and changes their point size, and turns the
 * replies into turns. A preview runs the read script, parses its rows into items and packs them
 * with the target size into the plan's payload. Applying decodes that payload, sends one
 * instruction line for each item and gets an undo row for each paragraph changed; undoing sends
 * those rows back as instruction lines. Instruction lines and undo rows share one shape, story
 * place, paragraph place and old size, so the same prelude reads both and a change to that shape
 * must be made on both sides.
 */
#include "core/indesign/indesign_captions.h"

#include <cstdint>
#include <unordered_set>
#include <utility>

#include "core/access/osa.h"
#include "core/indesign/indesign_frame.h"
#include "core/indesign/indesign_scripts.h"
#include "core/model/count_text.h"
#include "core/model/intent.h"
#include "core/model/json_box.h"
#include "platform/decimal.h"
#include "platform/text.h"

namespace kestrune {
namespace {

// Parts the fields of a caption row, as sep does in the scripts.
constexpr std::string_view fieldSeparator = "\x1f";

// The start of a caption row's body, for the change and its undo alike: the places and the size
// from the row's fields, and p the paragraph at those places.
constexpr std::string_view captionPrelude =
    "set storyIndex to item 1 of parts as integer\n"
    "set paragraphIndex to item 2 of parts as integer\n"
    "set oldSize to item 3 of parts as real\n"
    "set p to paragraph paragraphIndex of story storyIndex of doc\n";

}  // namespace

// Both counters go up before a paragraph is tested, so a place counts every paragraph, not just
// the picked ones, and means the same as "paragraph n of story m" when the change runs. The
// selecting lines must set selected on every pass, to false as well as true, or the answer for the
// paragraph before would carry over.
std::string InDesignAdapter::captionRowsScript(std::string_view selects, double size) {
    return readScript("set sep to character id 31\n"
                      "set storyIndex to 0\n"
                      "repeat with s in stories of doc\n"
                      "\tset storyIndex to storyIndex + 1\n"
                      "\tset paragraphIndex to 0\n"
                      "\trepeat with p in paragraphs of s\n"
                      "\t\tset paragraphIndex to paragraphIndex + 1\n"
                      "\t\tset styleName to name of applied paragraph style of p as string\n"
                      "\t\tignoring case\n" +
                      indentedScript(selects, 3) +
                      "\n"
                      "\t\tend ignoring\n"
                      "\t\tif selected then\n"
                      "\t\t\ttry\n"
                      "\t\t\t\tset currentSize to point size of p\n"
                      "\t\t\t\tif currentSize is not " + formatReal(size) + " then set payload to payload & linefeed & "
                      "(storyIndex as string) & sep & (paragraphIndex as string) & sep & (currentSize as string) & sep & styleName\n"
                      "\t\t\tend try\n"
                      "\t\tend if\n"
                      "\tend repeat\n"
                      "end repeat\n");
}

// The test needs no letter case handling of its own: captionRowsScript places it inside "ignoring
// case", so a style named "Photo CAPTION" matches too.
std::string InDesignAdapter::captionScript(double size) {
    return captionRowsScript("set selected to styleName contains \"caption\"\n", size);
}

// A row with the fields 2, 5, 9.5 and "Photo Caption" becomes story 2, paragraph 5, size 9.5 and
// that style. A row that can't be read is dropped alone, and the rows after it still become items.
std::vector<CaptionItem> InDesignAdapter::captionItems(std::string_view text) {
    std::vector<CaptionItem> items;
    for (const auto& row : rows(text)) {
        const auto fields = Text::split(row, fieldSeparator, true);
        if (fields.size() < 4) continue;
        const auto story = Decimal::parse(fields[0]);
        const auto paragraph = Decimal::parse(fields[1]);
        // A size that is not finite has no JSON form, so its plan could not be read back.
        const auto size = Decimal::finiteNumber(fields[2]);
        if (!story || !paragraph || !size) continue;
        items.push_back({.story = *story, .paragraph = *paragraph, .size = *size, .style = fields[3]});
    }
    return items;
}

std::vector<std::string> InDesignAdapter::unique(std::vector<std::string> texts) {
    std::vector<std::string> kept;
    std::unordered_set<std::string> seen;
    // The insert copies the text into seen and only then is the original moved into kept, so the
    // check never sees a text that was already moved away.
    for (auto& text : texts)
        if (seen.insert(text).second) kept.push_back(std::move(text));
    return kept;
}

std::vector<std::string> InDesignAdapter::captionStyles(const std::vector<CaptionItem>& items) {
    std::vector<std::string> styles;
    for (const auto& item : items) styles.push_back(item.style);
    return unique(std::move(styles));
}

Turn InDesignAdapter::captionProposal(std::string_view text, double size) {
    auto items = captionItems(text);
    const auto target = formatCoordinate(size) + " pt";
    if (items.empty())
        return Turn::answer("No captions need to become " + target + ".", "Kestrune looked for paragraph styles with “caption” in the name.");
    std::vector<std::string> sizes;
    for (const auto& item : items) sizes.push_back(formatCoordinate(item.size));
    // Sizes are compared as they are shown, so two that format alike count as one. For a target of
    // 8, captions all at 9 give "9 pt → 8 pt", while captions at 9 and 10 give "Current size → 8
    // pt".
    sizes = unique(std::move(sizes));
    const auto from = sizes.size() == 1 ? sizes.front() + " pt" : "Current size";
    const auto count = static_cast<std::int64_t>(items.size());
    auto preview = list(captionStyles(items), 12);
    // The payload takes the items by move, so the count, the sizes and the style names have to be
    // taken before this point.
    return proposal("I found " + plural(count, "caption") + ".", changeLine(count, "text change", from + " → " + target), std::move(preview),
                    "captions", JSONBox::encodeOrEmpty(CaptionPayload{size, std::move(items)}));
}

// The old size comes from the plan, not from the paragraph as it is now, and passes through the
// script into the undo row. The row is added after the size is set, so a paragraph whose change
// fails leaves no row to undo.
std::string InDesignAdapter::captionApplyScript(const CaptionPayload& payload) {
    std::vector<std::string> instructions;
    for (const auto& item : payload.items)
        instructions.push_back(Text::join({std::to_string(item.story), std::to_string(item.paragraph), formatReal(item.size)}, fieldSeparator));
    return rangeUndo(instructions, std::string(captionPrelude) +
                                       "set point size of p to " + formatReal(payload.size) + "\n"
                                       "set end of undoRows to (storyIndex as string) & sep & (paragraphIndex as string) & sep & "
                                       "(oldSize as string)\n"
                                       "set changed to changed + 1\n");
}

// Adds no undo rows, since it only puts back what the rows it is given say.
std::string InDesignAdapter::captionUndoScript(const std::vector<std::string>& rows) {
    return rangeUndo(rows, std::string(captionPrelude) +
                               "set point size of p to oldSize\n"
                               "set changed to changed + 1\n");
}

// The same size goes to the script, which leaves out paragraphs already at it, and to the
// proposal, which names it as the target.
Turn InDesignAdapter::previewCaptions(const Intent& intent, const HostContext&, const Hosts& hosts) {
    const auto size = sizeArgument(intent.arguments, 8);
    return read(captionScript(size), hosts.applications, [&](const std::string& text) { return captionProposal(text, size); });
}

// The title counts the paragraphs that landed, not the items in the plan, so it stays true when
// some of them fail.
Turn InDesignAdapter::applyCaptions(const ActionPlan& plan, const Hosts& hosts) {
    const auto payload = JSONBox::decodeOrNone<CaptionPayload>(plan.payload);
    if (!payload) return Turn::failure("The plan is unreadable.");
    return mutate(captionApplyScript(*payload), plan, "captions",
                  [&](std::int64_t landed) { return plural(landed, "caption") + " set to " + formatCoordinate(payload->size) + " pt"; },
                  hosts.applications);
}

Turn InDesignAdapter::restoreCaptions(const UndoRecord& record, const std::vector<std::string>& rows, const Hosts& hosts) {
    return runUndo(captionUndoScript(rows), record, hosts.applications);
}

}  // namespace kestrune
