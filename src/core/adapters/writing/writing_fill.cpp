/*
 * Turns text written by the model into proposals to insert paragraphs. Both previews choose an
 * application, cut the text into pieces, make one WritingBlock per piece and pack the blocks as
 * the payload of a "compose" plan. fillPreview gives every paragraph the same type, while
 * writePreview takes size, colour and style from the words that open each line. The document is
 * neither read nor changed here, and the number of blocks becomes the count the plan expects.
 */
#include "core/adapters/writing/writing_fill.h"

#include "core/adapters/writing/writing_app.h"
#include "core/adapters/writing/writing_document.h"
#include "core/adapters/writing/writing_insertion.h"
#include "core/adapters/writing/writing_payloads.h"
#include "core/model/count_text.h"
#include "core/model/host_context.h"
#include "platform/decimal.h"
#include "platform/text.h"

#include <algorithm>

namespace kestrune {
namespace {

// The application the model named in "app", else the one in front, else TextEdit.
WritingApp chosenApp(const std::map<std::string, std::string>& arguments, const HostContext& context) {
    // The bundle identifier is left empty so that only the model's word decides. A name that
    // resolves to nothing is no error; the choice falls through to the context.
    if (auto named = WritingApp::resolve("", WritingAdapter::argument(arguments, "app"))) return *named;
    return WritingApp::resolve(context.bundleID, context.appName).value_or(WritingApp::textEdit);
}

// The size a word gives: "24" or "24pt" (every "pt" taken out) from 1 to 400 points; "pt12" is no size.
std::optional<double> sizeWord(const std::string& word) {
    if (word.find("pt") != std::string::npos && !word.ends_with("pt")) return std::nullopt;
    const auto size = Decimal::number(Text::replaceAll(word, "pt", ""));
    // The range is tested as a negated "inside", so a value that is not a number fails it too.
    if (!size || !(*size >= 1 && *size <= 400)) return std::nullopt;
    return size;
}

std::vector<std::string> wordsOf(std::string_view line) {
    return Text::split(Text::replaceAll(line, "\t", " "), " ");
}

std::string payloadFor(WritingApp app, std::vector<WritingBlock> blocks) {
    return payloadBytes(WritingPayload{std::string(app.bundleID()), std::move(blocks)});
}

}  // namespace

std::string WritingAdapter::normalizedLineBreaks(std::string_view text) {
    // The pairs must go first. Replacing single CRs first would turn "a\r\nb" into "a\n\nb", which
    // paragraphs would take for a blank line.
    return Text::replaceAll(Text::replaceAll(text, "\r\n", "\n"), "\r", "\n");
}

std::vector<std::string> WritingAdapter::paragraphs(std::string_view text) {
    const auto normalized = normalizedLineBreaks(text);
    // One blank line anywhere sets the rule for the whole text: "a\nb\n\nc" gives "a\nb" and "c",
    // while "a\nb" gives "a" and "b". A line holding only spaces does not count as blank here.
    const bool blankLines = normalized.find("\n\n") != std::string::npos;
    std::vector<std::string> found;
    for (const auto& piece : Text::split(normalized, blankLines ? "\n\n" : "\n")) {
        auto paragraph = Text::trim(piece);
        if (!paragraph.empty()) found.push_back(std::move(paragraph));
    }
    return found;
}

std::vector<WritingAdapter::StyledLine> WritingAdapter::styledLines(std::string_view text) {
    std::vector<StyledLine> found;
    for (const auto& line : Text::split(normalizedLineBreaks(text), "\n")) {
        const auto words = wordsOf(line);
        StyledLine styled;
        std::size_t next = 0;
        while (next < words.size()) {
            const auto word = Text::lower(words[next]);
            // The last word is always text, never an instruction: "24 bold red Big News" gives red
            // bold 24 point "Big News", but "24 red" gives the text "red" at 24 points.
            const bool followed = words.size() - next >= 2;
            if (const auto size = followed ? sizeWord(word) : std::nullopt) {
                styled.size = *size;
            } else if (!followed) {
                break;
            } else if (colorRGB(word).red >= 0) {
                // Black has a red part of 0 and still counts as a colour, since only -1 means
                // none. A later colour word replaces an earlier one.
                styled.color = word == "grey" ? "gray" : word;
            } else if (word == "italic" || word == "bold") {
                styled.style = word == "bold" ? "Bold" : "Italic";
            } else {
                break;
            }
            ++next;
        }
        styled.text = Text::trim(Text::join(std::vector<std::string>(words.begin() + static_cast<std::ptrdiff_t>(next), words.end()), " "));
        if (!styled.text.empty()) found.push_back(std::move(styled));
    }
    return found;
}

Turn WritingAdapter::fillPreview(const std::map<std::string, std::string>& arguments, const HostContext& context,
                                 const ApplicationHosts& hosts) {
    const auto app = chosenApp(arguments, context);
    const auto found = paragraphs(argument(arguments, "text"));
    if (found.empty()) return Turn::failure("The model didn't write any text.");
    std::vector<WritingBlock> blocks;
    for (const auto& paragraph : found) blocks.push_back({paragraph, "Helvetica", 12, ""});
    const auto count = static_cast<std::int64_t>(found.size());
    // Whether the application runs changes only the wording; applying the plan starts it when
    // needed.
    const std::string opening = isRunning(app, hosts) ? "Add" : "Open " + std::string(app.name()) + " and add";
    return proposal(opening + " " + plural(count, "paragraph") + ".", "Helvetica 12", Text::cut(found.front(), 180), "compose",
                    payloadFor(app, std::move(blocks)), count);
}

Turn WritingAdapter::writePreview(const std::map<std::string, std::string>& arguments, const HostContext& context, const Hosts& hosts) {
    const auto app = chosenApp(arguments, context);
    const auto lines = styledLines(argument(arguments, "lines"));
    if (lines.empty()) return Turn::failure("The model didn't write any lines.");
    std::vector<WritingBlock> blocks;
    std::vector<std::string> shown;
    double largest = 0;
    for (const auto& line : lines) {
        // An empty style is passed as "Regular" because styledFontName would make the empty word
        // italic.
        blocks.push_back({line.text, styledFontName("Helvetica", line.style.empty() ? "Regular" : line.style, hosts.fonts), line.size, line.color});
        // Only the preview stops at eight lines. With ten lines, the payload and the title still
        // cover all ten.
        if (shown.size() < 8) shown.push_back(line.text);
        largest = std::max(largest, line.size);
    }
    const auto count = static_cast<std::int64_t>(lines.size());
    auto text = Text::join(shown, "\n");
    return proposal(plural(count, "line") + " at " + formatCoordinate(largest) + ".", text, text, "compose",
                    payloadFor(app, std::move(blocks)), count);
}

}  // namespace kestrune
