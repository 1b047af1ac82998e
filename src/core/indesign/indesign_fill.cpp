#include "core/indesign/indesign_fill.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <variant>

#include "core/access/osa.h"
#include "core/adapters/writing/writing_document.h"
#include "core/adapters/writing/writing_fill.h"
#include "core/indesign/indesign_finds.h"
#include "core/indesign/indesign_frame.h"
#include "core/indesign/indesign_payloads.h"
#include "core/indesign/indesign_scripts.h"
#include "core/model/count_text.h"
#include "core/model/intent.h"
#include "core/model/json_box.h"
#include "core/model/name_finder.h"
#include "platform/decimal.h"
#include "platform/text.h"

namespace kestrune {
namespace {

constexpr std::int64_t mostPages = 12;
// Seconds InDesign may take to come to the front and make a document.
constexpr double prepareTimeout = 45;

constexpr std::string_view unitSeparator = "\x1f";
// InDesign's paragraph break: the paragraphs of one page stay paragraphs in its frame.
constexpr std::string_view paragraphBreak = "\r";
// InDesign's forced line break (U+2028): a line feed would end the chunk's instruction line.
constexpr std::string_view forcedLineBreak = "\u2028";

// A chunk as it goes into its instruction line: line feeds become forced line breaks and unit
// separators go, so the line keeps exactly its page number and its text.
std::string placedText(std::string_view chunk) {
    return Text::replaceAll(Text::replaceAll(chunk, unitSeparator, ""), "\n", forcedLineBreak);
}

std::string namesTitle(std::int64_t italicized, std::string_view none) {
    return italicized == 0 ? std::string(none) : plural(italicized, "name") + " italicized";
}

}  // namespace

std::int64_t InDesignAdapter::pagesArgument(const std::map<std::string, std::string>& arguments) {
    return std::clamp<std::int64_t>(Decimal::parse(WritingAdapter::argument(arguments, "pages")).value_or(1), 1, mostPages);
}

bool InDesignAdapter::italicizeArgument(const std::map<std::string, std::string>& arguments) {
    const auto value = WritingAdapter::argument(arguments, "italicizeNames");
    const auto lowered = Text::lower(value);
    return lowered == "true" || lowered == "yes" || value == "1";
}

std::vector<std::string> InDesignAdapter::pageChunks(const std::vector<std::string>& paragraphs, std::int64_t pages) {
    if (pages < 2 || paragraphs.size() < 2) return {Text::join(paragraphs, paragraphBreak)};
    const auto pageCount = static_cast<std::size_t>(pages);
    const auto size = std::max<std::size_t>((paragraphs.size() + pageCount - 1) / pageCount, 1);
    std::vector<std::string> chunks;
    for (std::size_t first = 0; first < paragraphs.size() && chunks.size() < pageCount; first += size) {
        const auto last = std::min(first + size, paragraphs.size());
        chunks.push_back(Text::join({paragraphs.begin() + static_cast<std::ptrdiff_t>(first), paragraphs.begin() + static_cast<std::ptrdiff_t>(last)},
                                    paragraphBreak));
    }
    // Pages beyond the text get its last chunk again rather than stay empty.
    while (chunks.size() < pageCount) chunks.push_back(chunks.back());
    return chunks;
}

Turn InDesignAdapter::fillPreview(const Intent& intent, const HostContext&, const Hosts& hosts) {
    const auto paragraphs = WritingAdapter::paragraphs(WritingAdapter::argument(intent.arguments, "text"));
    if (paragraphs.empty()) return Turn::failure("The model didn't write any text.");
    const auto pages = pagesArgument(intent.arguments);
    const bool italicize = italicizeArgument(intent.arguments);
    const auto names = italicize ? NameFinder::people(Text::join(paragraphs, "\n")) : std::vector<std::string>{};
    auto chunks = pageChunks(paragraphs, pages);

    auto detail = plural(pages, "page") + " · " + plural(static_cast<std::int64_t>(paragraphs.size()), "paragraph");
    if (italicize)
        detail += names.empty() ? "\nThen look for names to italicize." : "\nThen italicize " + plural(static_cast<std::int64_t>(names.size()), "name") + ".";
    // The apply counts every frame made and every italicised occurrence, so the plan expects the
    // pages and each occurrence of the names in the chunks it places; at least one when it has to
    // look for names then.
    auto expected = pages;
    if (italicize) expected += std::max<std::int64_t>(static_cast<std::int64_t>(NameFinder::occurrences(names, Text::join(chunks, "\n"))), 1);

    const std::string opening = isRunning(hosts.applications) ? "Fill " : "Open InDesign and fill ";
    return proposal(opening + plural(pages, "page") + ".", std::move(detail), Text::cut(paragraphs.front(), 180), "fill",
                    JSONBox::encodeOrEmpty(InDesignFillPayload{pages, std::move(chunks), italicize, names}), expected);
}

std::string InDesignAdapter::fillPrepareScript() {
    return "tell application id " + appleQuoted(bundleID) + "\n"
           "\tactivate\n"
           "\tif (count of documents) is 0 then make new document\n"
           "\treturn \"OK\"\n"
           "end tell";
}

std::string InDesignAdapter::fillPagesScript(const std::vector<std::string>& chunks) {
    std::vector<std::string> instructions;
    instructions.reserve(chunks.size());
    for (std::size_t index = 0; index < chunks.size(); ++index)
        instructions.push_back(std::to_string(index + 1) + std::string(unitSeparator) + placedText(chunks[index]));
    // The instruction lines are walked as the range undo walks its rows: one guarded step a page,
    // so a page that fails neither stops the pages after it nor leaves a row.
    return rangeUndo(instructions,
                     "set pageNumber to item 1 of parts as integer\n"
                     "set pageText to item 2 of parts\n"
                     "repeat while (count of pages of doc) < pageNumber\n"
                     "\tmake new page at end of pages of doc\n"
                     "end repeat\n"
                     "set thePage to page pageNumber of doc\n"
                     "set pageBounds to bounds of thePage\n"
                     "set margin to 36\n"
                     "set frameBounds to {(item 1 of pageBounds) + margin, (item 2 of pageBounds) + margin, "
                     "(item 3 of pageBounds) - margin, (item 4 of pageBounds) - margin}\n"
                     "set tf to make new text frame at beginning of thePage with properties {geometric bounds:frameBounds, contents:pageText}\n"
                     "set end of undoRows to ((id of tf) as string)\n"
                     "set changed to changed + 1\n");
}

std::string InDesignAdapter::italicizeScript(const std::vector<std::string>& names) {
    // Whole words in their own letter case only: "Ada Lovelace" is not italicised inside
    // "Ada Lovelaces" or "ADA LOVELACE".
    return stylePhrasesScript(names, "Italic", true);
}

std::string InDesignAdapter::fillUndoScript(const std::vector<std::string>& frameIDs) {
    // A frame the user deleted already is passed over without a failure, so the others still go
    // and the undo answers as done even when none was left.
    return rangeUndo(frameIDs,
                     "try\n"
                     "\tset frameID to item 1 of parts as integer\n"
                     "\tdelete (first text frame of every page of doc whose id is frameID)\n"
                     "\tset changed to changed + 1\n"
                     "end try\n");
}

Turn InDesignAdapter::applyFill(const ActionPlan& plan, const Hosts& hosts) {
    const auto payload = JSONBox::decodeOrNone<InDesignFillPayload>(plan.payload);
    if (!payload) return Turn::failure("The plan is unreadable.");
    if (auto sentence = launch(hosts)) return Turn::failure(std::move(*sentence));
    auto prepared = runScript(fillPrepareScript(), prepareTimeout, hosts.applications);
    if (auto* failed = std::get_if<Turn>(&prepared)) return std::move(*failed);
    auto filled = runScript(fillPagesScript(payload->chunks), changeTimeout, hosts.applications);
    if (auto* failed = std::get_if<Turn>(&filled)) return std::move(*failed);

    auto change = readChangeReply(std::get<std::string>(filled));
    std::vector<std::string> summary = {plural(change.landed, "page") + " filled"};
    const auto names = !payload->italicizeNames  ? std::vector<std::string>{}
                       : payload->names.empty() ? NameFinder::people(Text::join(payload->chunks, "\n"))
                                                : payload->names;
    if (!names.empty()) {
        auto italicized = runScript(italicizeScript(names), changeTimeout, hosts.applications);
        if (auto* failed = std::get_if<Turn>(&italicized)) {
            // A failure carries no undo record, so frames left behind could not be undone: they go
            // again. The italicising's failure is what the user is told; one of this clean-up, which
            // leaves no worse than it found, is not.
            if (!change.rows.empty()) (void)runScript(fillUndoScript(change.rows), undoTimeout, hosts.applications);
            return std::move(*failed);
        }
        auto ranges = readChangeReply(std::get<std::string>(italicized));
        summary.push_back(namesTitle(ranges.landed, "No names italicized"));
        change.landed += ranges.landed;
        change.rows.insert(change.rows.end(), std::make_move_iterator(ranges.rows.begin()), std::make_move_iterator(ranges.rows.end()));
    }
    return changed(plan, "fill", std::move(change), Text::join(summary, " · "));
}

Turn InDesignAdapter::applyItalicize(const ActionPlan& plan, const Hosts& hosts) {
    const auto payload = JSONBox::decodeOrNone<NamePayload>(plan.payload);
    if (!payload) return Turn::failure("The plan is unreadable.");
    return mutate(italicizeScript(payload->names), plan, "italicize",
                  [](std::int64_t landed) { return namesTitle(landed, "No whole-word matches"); }, hosts.applications);
}

Turn InDesignAdapter::undoFill(const UndoRecord& record, const std::vector<std::string>& rows, const Hosts& hosts) {
    std::vector<std::string> frames, ranges;
    for (const auto& row : rows) {
        const auto fields = Text::split(row, unitSeparator);
        if (fields.size() == 1) frames.push_back(fields.front());
        // Written again without the empty fields, so the range undo reads the four it counted.
        else if (fields.size() >= 4) ranges.push_back(Text::join(fields, unitSeparator));
    }
    // The styles first: a deleted frame takes its ranges with it, and a failed restore leaves the
    // frames for another try.
    if (!ranges.empty()) {
        auto restored = runUndo(rangeUndo(ranges, fontStyleBody()), record, hosts.applications);
        if (std::holds_alternative<Turn::Failure>(restored.value)) return restored;
    }
    if (!frames.empty()) return runUndo(fillUndoScript(frames), record, hosts.applications);
    return Turn::success("Undone", record.summary);
}

}  // namespace kestrune
