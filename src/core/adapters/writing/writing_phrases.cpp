/*
 * Turns a request to restyle chosen words or names of the front document into a proposal and
 * leaves the document as it is. Both previews take the same path: load the whole text, find
 * stretches in it, ask the application for its formatting runs, cut the stretches into slices at
 * the run boundaries, and pack the slices into a "styleShare" payload. Stretches count characters
 * from 0 and slices from 1, and stretchSlices is where one becomes the other. Positions refer to
 * the text loaded at the start, so they fit only while that text stays the same. Nothing is kept
 * between calls.
 */
#include "core/adapters/writing/writing_phrases.h"

#include "core/adapters/writing/writing_app.h"
#include "core/adapters/writing/writing_fill.h"
#include "core/adapters/writing/writing_scripts.h"
#include "core/model/count_text.h"
#include "core/model/host_context.h"
#include "platform/decimal.h"
#include "platform/kestrune_error.h"
#include "platform/text.h"

#include <algorithm>
#include <utility>

namespace kestrune {
namespace {

// The application in front and its whole document, or the failure a preview answers.
struct Opened {
    // A set failure means the document, and perhaps the app, is absent. With no failure both are
    // present, so the previews test failure first and then dereference the two without another
    // check.
    std::optional<WritingApp> app;
    std::optional<WritingAdapter::Loaded> document;
    std::optional<std::string> failure;
};

Opened openDocument(const HostContext& context, const ApplicationHosts& hosts) {
    const auto app = WritingApp::resolve(context.bundleID, context.appName);
    if (!app) return {std::nullopt, std::nullopt, std::string(WritingAdapter::noApplication)};
    auto document = WritingAdapter::loadDocument(*app, hosts);
    if (!document) return {app, std::nullopt, std::string(app->name()) + " didn't return the document."};
    return {app, std::move(document), std::nullopt};
}

// A style change proposal over the found stretches; the expected count is every character of them.
Turn styleProposal(std::string title, std::string detail, std::string preview, WritingApp app, std::string style,
                   const WritingAdapter::Loaded& document, std::vector<WritingStyleSlice> slices) {
    // Adds up slices rather than stretches. A character picked by two edits counts twice: "red"
    // and "red fox" over the same words give 3 + 7 = 10. The apply script answers the sum of the
    // same spans, so the two counts agree.
    std::int64_t characters = 0;
    for (const auto& slice : slices) characters += slice.span;
    const auto total = static_cast<std::int64_t>(Text::count(document.text));
    return WritingAdapter::proposal(std::move(title), std::move(detail), std::move(preview), "styleShare",
                                    payloadBytes(WritingStylePayload{std::string(app.bundleID()), std::move(style), total, std::move(slices)}),
                                    characters);
}

// The limit is cut to the number of texts, which keeps the end iterator inside the vector: a limit
// of 8 over 3 texts joins 3, and no texts give an empty string.
std::string firstLines(const std::vector<std::string>& texts, std::size_t limit) {
    return Text::join(std::vector<std::string>(texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(std::min(limit, texts.size()))), "\n");
}

}  // namespace

std::optional<std::string> WritingAdapter::namedStyle(std::string_view word) {
    const auto lowered = Text::lower(Text::trim(word));
    if (lowered == "italic") return "Italic";
    if (lowered == "bold") return "Bold";
    if (lowered == "regular" || lowered == "roman") return "Regular";
    return std::nullopt;
}

std::vector<WritingAdapter::PhraseEdit> WritingAdapter::phraseEdits(std::string_view style, std::string_view phrases) {
    const auto fallback = namedStyle(style).value_or("Italic");
    std::vector<PhraseEdit> edits;
    const auto normalized = normalizedLineBreaks(phrases);
    for (const auto line : Text::splitLineFeeds(normalized, true)) {
        // Fields are trimmed and empty ones dropped, so a doubled tab doesn't shift the rest:
        // "bold", two tabs, "2", tab, "red" becomes Bold, occurrence 2, phrase "red".
        std::vector<std::string> fields;
        for (const auto& field : Text::split(Text::trimSpacesAndTabs(line), "\t"))
            if (auto trimmed = Text::trim(field); !trimmed.empty()) fields.push_back(std::move(trimmed));
        std::size_t next = 0;
        PhraseEdit edit{fallback, std::nullopt, {}};
        if (next < fields.size()) {
            // A style word is taken even when it is the only field. The line "bold" alone
            // therefore leaves no phrase and is dropped at the end of the loop.
            if (auto named = namedStyle(fields[next])) {
                edit.style = std::move(*named);
                ++next;
            }
        }
        // A number that is the last field is the phrase itself ("2024"), not an occurrence.
        if (next + 1 < fields.size()) {
            // Zero, a negative number or a word isn't consumed here and stays the start of the
            // phrase. editPreview relies on the occurrence being above 0 when it subtracts 1 for
            // its index.
            if (const auto occurrence = Decimal::parse(fields[next]); occurrence && *occurrence > 0) {
                edit.occurrence = occurrence;
                ++next;
            }
        }
        edit.phrase = Text::join(std::vector<std::string>(fields.begin() + static_cast<std::ptrdiff_t>(next), fields.end()), "\t");
        if (!edit.phrase.empty()) edits.push_back(std::move(edit));
    }
    return edits;
}

std::vector<WritingAdapter::Stretch> WritingAdapter::phraseOccurrences(std::string_view text, std::string_view phrase) {
    std::vector<Stretch> found;
    // An empty phrase would be found again at the same offset each time, and the loop below would
    // never end.
    if (phrase.empty()) return found;
    // Positions count user-perceived characters, as the document's ranges do, so the stretch
    // between two occurrences is counted rather than its bytes.
    std::int64_t position = 0;
    // The same place as position, but in bytes, since find works on bytes. With the two-byte "é"
    // sought in "é é", the first match gives {0, 1} and leaves counted at 2; the next is at byte
    // 3, one space further, and gives {2, 1}.
    std::size_t counted = 0;
    for (auto at = text.find(phrase); at != std::string_view::npos; at = text.find(phrase, counted)) {
        position += static_cast<std::int64_t>(Text::count(text.substr(counted, at - counted)));
        const auto length = static_cast<std::int64_t>(Text::count(text.substr(at, phrase.size())));
        found.push_back({position, length});
        position += length;
        counted = at + phrase.size();
    }
    return found;
}

std::vector<NameFinder::NameMatch> WritingAdapter::everyOther(const std::vector<NameFinder::NameMatch>& matches, std::string_view which) {
    // The test looks for parts of words, so "every second", "every other" and "alternate ones"
    // each count.
    const auto word = Text::replaceAll(Text::lower(which), " ", "");
    const bool alternate = word.find("second") != std::string::npos || word.find("other") != std::string::npos ||
                           word.find("alternate") != std::string::npos;
    if (!alternate) return matches;
    std::vector<NameFinder::NameMatch> chosen;
    // Five matches give those at index 1 and 3. A single match gives none, which namesPreview
    // reports as too few names.
    for (std::size_t index = 1; index < matches.size(); index += 2) chosen.push_back(matches[index]);
    return chosen;
}

std::vector<WritingAdapter::StyleRun> WritingAdapter::stretchRuns(WritingApp app, const Loaded& document, const ApplicationHosts& hosts) {
    const auto length = static_cast<std::int64_t>(Text::count(document.text));
    std::optional<Measured> measure;
    try {
        measure = measured(runScript(styleMeasureScript(app), 30, hosts));
    } catch (const KestruneError&) {
        // Runs that cannot be read leave the first character's type for every stretch, as a
        // document read whole describes it; the change is still worth proposing.
    }
    // For an empty text this run has length 0, which runSlices skips.
    if (!measure || measure->runs.empty()) return {{document.font, document.size, length}};
    auto runs = std::move(measure->runs);
    // Only the running sum is clipped, while the runs keep the lengths they were reported with.
    // For a text of 10, runs of 6 and 20 count as 6 + 4 and need no filler; a single run of 6 gets
    // a filler run of 4 after it.
    std::int64_t covered = 0;
    for (const auto& run : runs) covered += std::min(run.length, length - covered);  // never beyond the text, so never overflowing
    if (covered < length) runs.push_back({document.font, document.size, length - covered});
    return runs;
}

std::vector<WritingStyleSlice> WritingAdapter::stretchSlices(const Stretch& stretch, const std::vector<StyleRun>& runs, std::string_view style,
                                                             FontStyler& fonts) {
    if (stretch.length < 1) return {};
    // Changes a start counted from 0 into first and last characters counted from 1, both included:
    // the stretch {4, 3} becomes characters 5 to 7.
    return runSlices(runs, stretch.location + 1, stretch.location + stretch.length, style, fonts);
}

Turn WritingAdapter::editPreview(const std::map<std::string, std::string>& arguments, const HostContext& context, const Hosts& hosts) {
    const auto opened = openDocument(context, hosts.applications);
    if (opened.failure) return Turn::failure(*opened.failure);
    const auto edits = phraseEdits(argument(arguments, "style"), argument(arguments, "phrases"));
    if (edits.empty()) return Turn::failure("The model didn't choose any text to change.");

    std::vector<std::pair<std::string, Stretch>> kept;  // each with its edit's style
    std::vector<std::string> found, missing;
    for (const auto& edit : edits) {
        auto occurrences = phraseOccurrences(opened.document->text, edit.phrase);
        if (edit.occurrence) {
            // Asking for occurrence 3 of a phrase that is there twice leaves no stretch, so the
            // phrase is listed as missing although the text holds it.
            const auto index = static_cast<std::size_t>(*edit.occurrence);
            occurrences = index <= occurrences.size() ? std::vector<Stretch>{occurrences[index - 1]} : std::vector<Stretch>{};
        }
        (occurrences.empty() ? missing : found).push_back(edit.phrase);
        for (const auto& stretch : occurrences) kept.emplace_back(edit.style, stretch);
    }
    // One stretch is enough to go on; phrases that weren't found are then only named in the
    // detail.
    if (kept.empty()) return Turn::failure("Those words aren't in the document.");

    // Read after the search, so no measuring script runs when there is nothing to restyle, and
    // read once for all the stretches.
    const auto runs = stretchRuns(*opened.app, *opened.document, hosts.applications);
    std::vector<WritingStyleSlice> slices;
    for (const auto& [style, stretch] : kept)
        for (auto& slice : stretchSlices(stretch, runs, style, hosts.fonts)) slices.push_back(std::move(slice));
    // Lists a phrase once per edit, while the title counts stretches: one phrase found three times
    // is one line here and three passages there.
    const auto foundText = firstLines(found, 8);
    auto detail = foundText;
    if (!missing.empty()) {
        missing.resize(std::min<std::size_t>(missing.size(), 3));
        detail += "\nCouldn't find " + Text::join(missing, ", ");
    }
    // The payload's style word serves the messages. The fonts that get written are in the slices,
    // each made with the style of its own edit.
    const auto& style = edits.front().style;
    return styleProposal(style + " " + plural(static_cast<std::int64_t>(kept.size()), "passage") + ".", std::move(detail), foundText,
                         *opened.app, style, *opened.document, std::move(slices));
}

Turn WritingAdapter::namesPreview(const std::map<std::string, std::string>& arguments, const HostContext& context, const Hosts& hosts) {
    const auto opened = openDocument(context, hosts.applications);
    if (opened.failure) return Turn::failure(*opened.failure);
    const auto styleArgument = Text::trim(argument(arguments, "style"));
    const auto style = Text::capitalized(styleArgument.empty() ? "Italic" : styleArgument);
    const auto names = NameFinder::matches(opened.document->text);
    const auto chosen = everyOther(names, argument(arguments, "which"));
    // When there are names, this is empty only if there is exactly one and every second one was
    // asked for.
    if (chosen.empty()) {
        return Turn::failure(names.empty() ? "Kestrune didn't find any names in this document."
                                           : "There aren't enough names to take every second one.");
    }

    // A style word other than Bold or Regular ("Underline") turns the font italic, as
    // styledFontName reads every other word; the title and the payload keep the word itself.
    const auto runs = stretchRuns(*opened.app, *opened.document, hosts.applications);
    std::vector<WritingStyleSlice> slices;
    std::vector<std::string> texts;
    for (const auto& name : chosen) {
        // The match's location and length are used as characters counted from 0, the unit
        // runSlices works in once stretchSlices has shifted the start.
        const Stretch stretch{static_cast<std::int64_t>(name.location), static_cast<std::int64_t>(name.length)};
        for (auto& slice : stretchSlices(stretch, runs, style, hosts.fonts)) slices.push_back(std::move(slice));
        texts.push_back(name.text);
    }
    const auto shown = firstLines(texts, 8);
    return styleProposal(style + " " + plural(static_cast<std::int64_t>(chosen.size()), "name") + ".", shown, shown, *opened.app, style,
                         *opened.document, std::move(slices));
}

}  // namespace kestrune
