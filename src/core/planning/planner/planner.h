#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/model/host_context.h"
#include "core/model/intent.h"
#include "core/planning/planner/planner_pattern.h"

// The deterministic planner: turns the requests it knows for Glyphs, InDesign, Finder, Keynote and
// the writing applications into one skill intent, and every other request into the sentence that
// tells the user what to say instead, without asking a model. No state; every operation is a pure
// function of its arguments, safe on any thread, and none throws, whatever the text (text that is
// not UTF-8 included).
//
// A request travels in two forms. The trimmed request (white space and line breaks removed at both
// ends, case kept) feeds the extractors that must keep case, and is the `original` argument of the
// families. The normalized text (normalize) feeds every keyword test; keyword tests are plain
// substring tests on it, so "update" holds "date", "empty" holds "pt" and "player" holds "layer".
// Arguments carry the user's text raw, quotes and backslashes included: whoever puts them into a
// script must quote them.
namespace kestrune::Planner {

// One intent, or a failure sentence: empty or blank request, vague request, text share outside
// InDesign and the writing applications, another application than the attached one, no known
// request, or a value its rule needs is missing.
PlanResult plan(std::string_view prompt, HostKind host, std::string_view appName);

// The progress phrase shown while a skill runs, ending in "…"; the Glyphs count with digit
// grouping ("Inspecting 1,234 glyphs…").
std::string thinkingLine(std::string_view tool, const HostContext& context);

// Lower-cased; minus sign, en and em dashes read as "-", the arrow as " to ", the right single
// quotation mark as "'", every run of white space as one space. The ends are not trimmed again.
std::string normalize(std::string_view text);
// Whether a normalized request only asks to clean up or tidy, naming no change.
bool isVague(std::string_view text);
// The application a normalized request is meant for, by its first keyword in table order; none
// when it names none (only glyphs, indesign, finder, writing or keynote come back).
std::optional<HostKind> targetApp(std::string_view text);
// The failure for a request of no known family, in the attached application's words.
PlanResult unrecognized(HostKind host, std::string_view appName);

// The application families: each takes the normalized text and the trimmed request and answers
// its first rule that applies, or its family's "doesn't have … action" sentence.
PlanResult glyphs(std::string_view text, std::string_view original);
PlanResult indesign(std::string_view text, std::string_view original);
PlanResult finder(std::string_view text, std::string_view original);
PlanResult keynote(std::string_view text, std::string_view original);

// Tests on the normalized text.
bool isMutation(std::string_view text);     // names a change: change, "set ", make, update, replace, rename
bool placingImages(std::string_view text);  // the whole word place or import, and image, photo or picture

// The first number (-?\d+(?:\.\d+)?) of the text that differs from the excluded one; none when
// every number equals it or there is none.
std::optional<std::string> otherNumber(std::string_view text, std::optional<std::string_view> excluding);
// The first phrase between straight double, curly double or straight single quotes, trimmed; none
// when there is none or it is blank (a later phrase is not tried).
std::optional<std::string> quotedPhrase(std::string_view original);
// The first two quoted phrases that are not blank, trimmed; none when there are fewer.
std::optional<std::pair<std::string, std::string>> quotedPair(std::string_view original);

// Extractors of the families, on the trimmed request.
// The glyph named after "match", periods trimmed; none when no glyph is named.
std::optional<std::string> referenceGlyph(std::string_view original);
// A rename pattern holding "{name}": a quoted one (trimmed of spaces and tabs), else the first
// word holding it.
std::optional<std::string> renamePattern(std::string_view original);
// The folder after "from" or "in", quoted or starting with "~" or "/", without surrounding quotes,
// periods and commas; none unless it holds "/" or starts with "~". The "~" is left as written.
std::optional<std::string> placeFolder(std::string_view original);
// The folder name after "called": quoted (as written) or a plain name (trimmed).
std::optional<std::string> folderName(std::string_view original);

// A named style applied to a text: what to find, the style and its kind ("paragraph" or
// "character").
struct StyleApplication {
    std::string find;
    std::string style;
    std::string kind;
    bool operator==(const StyleApplication&) const = default;
};
// None unless the normalized text says "apply" and names a paragraph or character style, and the
// request names both the style and a text to style: the first quoted phrase (a quoted style name
// is not the text to style), else the word after "occurrence of" or "instances of".
std::optional<StyleApplication> styleApplication(std::string_view original, std::string_view text);

// "replace|change [every use of|every instance of|every|all] X with Y", both sides through
// cleanFont; none when either side is empty.
std::optional<std::pair<std::string, std::string>> replacePair(std::string_view original);
// The font to replace and its replacement; a pronoun ("it", "them", "that") is looked up in
// "of X and", else Helvetica when the request names it. None when either font stays unknown.
std::optional<std::pair<std::string, std::string>> fontReplacement(std::string_view original);
// A font name without surrounding white space, quotes and periods, and without a final
// " everywhere", " in this document" or " in the document".
std::string cleanFont(std::string_view text);

}  // namespace kestrune::Planner
