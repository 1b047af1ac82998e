#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/adapters/writing/writing_document.h"
#include "core/adapters/writing/writing_hosts.h"
#include "core/adapters/writing/writing_payloads.h"
#include "core/adapters/writing/writing_style.h"
#include "core/model/name_finder.h"
#include "core/model/turn.h"

namespace kestrune {

struct ApplicationHosts;
struct HostContext;

// Restyling chosen stretches of the front document: phrases the model picked ("writing.edit") and
// the personal names in it ("writing.styleNames"). Both end in a style change.
namespace WritingAdapter {

// One phrase to restyle.
struct PhraseEdit {
    std::string style;                              // "Italic", "Bold" or "Regular"
    std::optional<std::int64_t> occurrence;         // which one, counted from 1; none: every occurrence
    std::string phrase;                             // matched exactly as written
    bool operator==(const PhraseEdit&) const = default;
};

// A found stretch of the document's text, in characters: its first character counted from 0.
struct Stretch {
    std::int64_t location = 0;
    std::int64_t length = 0;
    bool operator==(const Stretch&) const = default;
};

// The style a word names, trimmed and compared lower-cased: "italic", "bold", and "regular" or
// "roman"; none for any other word.
std::optional<std::string> namedStyle(std::string_view word);
// The phrases of an edit request, one per line. A line's tab-separated fields may open with a
// style word (else `style` applies, or Italic when it names none) and then an occurrence number
// above 0, unless that number is the last field; the fields left, joined by tabs, are the phrase.
// Blank lines and lines without a phrase give nothing.
std::vector<PhraseEdit> phraseEdits(std::string_view style, std::string_view phrases);
// The occurrences of a phrase in a text, exactly and case-sensitively, each search going on where
// the previous occurrence ended, so none overlap. Empty for an empty phrase or text.
std::vector<Stretch> phraseOccurrences(std::string_view text, std::string_view phrase);
// The names a "which" word picks: every second one (the 2nd, 4th, ...) when it holds "second",
// "other" or "alternate" (lower-cased, spaces removed), else all of them.
std::vector<NameFinder::NameMatch> everyOther(const std::vector<NameFinder::NameMatch>& matches, std::string_view which);

// The formatting runs a stretch is cut at: the measured runs when the measure script gives them,
// with the first character's font and size standing for any characters of the text past their
// end; one run of the first character's font and size over the whole text when it gives none or
// fails. Never throws.
std::vector<StyleRun> stretchRuns(WritingApp app, const Loaded& document, const ApplicationHosts& hosts);
// The slices of a stretch, cut at the runs' boundaries: each keeps its run's font and size and
// gets the face the style word makes of that font.
std::vector<WritingStyleSlice> stretchSlices(const Stretch& stretch, const std::vector<StyleRun>& runs, std::string_view style,
                                             FontStyler& fonts);

// The proposal of restyling the phrases of the argument "phrases" (by default in the style of the
// argument "style", else Italic), or a failure. Never throws.
Turn editPreview(const std::map<std::string, std::string>& arguments, const HostContext& context, const Hosts& hosts);
// The proposal of restyling the personal names of the document in the argument "style" (Italic
// when absent), all of them or those the argument "which" picks, or a failure. Never throws.
Turn namesPreview(const std::map<std::string, std::string>& arguments, const HostContext& context, const Hosts& hosts);

}  // namespace WritingAdapter
}  // namespace kestrune
