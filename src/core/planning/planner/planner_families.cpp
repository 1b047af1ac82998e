/*
 * Holds the rules of the Glyphs, InDesign, Finder and Keynote families and many of the extractors
 * they use. A family tests keywords on the normalized text in a fixed order and returns at the
 * first rule that answers, so narrow rules stand above the broad ones that would swallow them.
 * Sizes, pixel widths and baseline values are read from the normalized text, names, paths and
 * phrases from the original. A missing value leads to a sentence asking for it, to a default, or
 * on to the later rules. The static patterns are built once and then only read.
 */
#include "core/planning/planner/planner.h"

#include "core/planning/planner/planner_internal.h"
#include "platform/data_paths.h"
#include "platform/text.h"

#include <algorithm>
#include <array>

namespace kestrune {
namespace {

using Planner::failure;
using Planner::has;
using Planner::hasAny;
using Planner::intent;

// A type size in points, read from the normalized text ("7 pt", "7.5 points").
std::optional<std::string> pointSize(std::string_view text) {
    // The group holds the number without its unit, so "7.5 points" gives "7.5". The closing word
    // boundary keeps "pt" from matching at the start of a longer word.
    static const Planner::Pattern size(R"((\d+(?:\.\d+)?)\s*(?:pt|pts|point|points)\b)");
    return size.firstMatch(text);
}

// A rule that needs a size: its intent with the size, or its own sentence asking for one.
PlanResult withSize(std::string_view text, std::string tool, std::string thinking, std::string missing) {
    auto size = pointSize(text);
    if (!size) return failure(std::move(missing));
    return intent(std::move(tool), {{"size", std::move(*size)}}, std::move(thinking));
}

// Three kinds of request are told apart: a search below a value, a change from one value to
// another, and a search for one exact value. The text must be normalized, because the patterns
// know only the plain hyphen as a minus.
PlanResult baseline(std::string_view text) {
    static const Planner::Pattern below(R"((?:below|under|less than)\s+(-?\d+(?:\.\d+)?))");
    static const Planner::Pattern to(R"((?:to|into|make it)\s+(-?\d+(?:\.\d+)?))");
    static const Planner::Pattern from(R"((?:currently|from|equals|=|\bis\b)\s+(-?\d+(?:\.\d+)?))");
    const std::string thinking = "Inspecting baselines…";
    const bool mutation = Planner::isMutation(text);
    // A request that names a change skips this branch even when it says "below", since a change
    // needs both a current and a new value.
    if (auto value = below.firstMatch(text); value && !mutation) {
        return intent("glyphs.baseline", {{"compare", "below"}, {"value", std::move(*value)}}, thinking);
    }
    if (mutation) {
        auto target = to.firstMatch(text);
        auto current = from.firstMatch(text);
        // Without a word such as "from", the current value is the first number that differs from
        // the target. In "change baseline -1 to 0" the target is "0" and the other number "-1",
        // giving value "-1" and to "0". "set the baseline to 0" has no second number and gets the
        // failure sentence.
        if (!current) current = Planner::otherNumber(text, target);
        if (!target || !current) return failure("Say which baseline should change. For example: change \u22121 to 0.");
        return intent("glyphs.baseline", {{"compare", "eq"}, {"value", std::move(*current)}, {"to", std::move(*target)}},
                      thinking);
    }
    // A search that names no number looks for baselines equal to "0".
    return intent("glyphs.baseline", {{"compare", "eq"}, {"value", Planner::otherNumber(text, std::nullopt).value_or("0")}},
                  thinking);
}

}  // namespace

PlanResult Planner::glyphs(std::string_view text, std::string_view original) {
    if (has(text, "sidebearing")) {
        // "find" alone asks for a comparison, but "find" together with "match" names a reference
        // and goes on to the intent below. "inconsistent" and "which" win even when "match" is
        // there.
        if (has(text, "inconsistent") || has(text, "which") || (has(text, "find") && !has(text, "match"))) {
            return intent("glyphs.inconsistentSidebearings", {}, "Comparing sidebearings…");
        }
        // "make the sidebearings match n" gives the reference "n"; with no glyph named, "H" stands
        // in.
        return intent("glyphs.sidebearings", {{"reference", referenceGlyph(original).value_or("H")}},
                      "Inspecting sidebearings…");
    }
    if (has(text, "anchor")) return intent("glyphs.missingAnchors", {}, "Inspecting anchors…");
    if (has(text, "rename")) {
        auto pattern = renamePattern(original);
        if (!pattern) return failure("Include a pattern that uses {name}. For example: {name}.ss01");
        return intent("glyphs.rename", {{"pattern", std::move(*pattern)}}, "Inspecting glyph names…");
    }
    if (has(text, "baseline")) return baseline(text);
    return unrecognized(HostKind::glyphs, "");
}

// Reads the original because glyph names are case-sensitive: "a" and "A" are different glyphs. The
// pattern also takes periods, so "a.alt" stays whole, and the full stop of "match H." is trimmed
// afterwards.
std::optional<std::string> Planner::referenceGlyph(std::string_view original) {
    static const Pattern match(R"((?i)\bmatch\s+([A-Za-z0-9_.]+))");
    const auto found = match.firstMatch(original);
    if (!found) return std::nullopt;
    auto name = Text::trimCharacters(*found, ".");
    // "match ..." names no glyph; an empty name would send the check looking for a glyph called "".
    if (name.empty()) return std::nullopt;
    return name;
}

// The quoted form is tried first because it may hold spaces; the unquoted one ends at white space,
// so "rename to {name}.ss01" gives "{name}.ss01".
std::optional<std::string> Planner::renamePattern(std::string_view original) {
    static const Pattern quotedPattern(R"re(["“]([^"”]*\{name\}[^"”]*)["”])re");
    static const Pattern word(R"((\S*\{name\}\S*))");
    if (const auto quoted = quotedPattern.firstMatch(original)) return Text::trimSpacesAndTabs(*quoted);
    return word.firstMatch(original);
}

// The order of the rules carries meaning here, since many requests hold keywords of several.
// Before moving or adding a rule, check which later ones its words also satisfy.
PlanResult Planner::indesign(std::string_view text, std::string_view original) {
    if (placingImages(text)) {
        const auto folder = placeFolder(original);
        if (!folder) {
            return failure("Name the folder. For example: place the images from \"~/Pictures/Shoot\" into this document.");
        }
        // placeFolder leaves a leading "~" as written, so it is expanded here, before the folder
        // goes into the intent.
        return intent("indesign.placeImages", {{"folder", DataPaths::expandTilde(*folder)}}, "Reading the folder…");
    }
    // Stands above the width and layer rules, so "missing images on this layer" is taken as a
    // question about links.
    if (has(text, "missing") && hasAny(text, {"image", "link"})) return intent("indesign.missingLinks", {}, "Inspecting links…");
    // "smaller than" is enough by itself. The looser words "under" and "smaller" count only beside
    // "text" and "pt".
    if (has(text, "smaller than") || (has(text, "text") && has(text, "pt") && hasAny(text, {"under", "smaller"}))) {
        return withSize(text, "indesign.smallText", "Measuring type sizes…", "Say the size. For example: find text smaller than 7 pt.");
    }
    if (hasAny(text, {"parentheses", "parenthesis"})) return intent("indesign.parentheses", {}, "Looking for parentheses…");
    if (hasAny(text, {"price", ".00", "whole dollar"})) return intent("indesign.prices", {}, "Looking for prices…");
    if (has(text, "inconsistent")) return intent("indesign.inconsistent", {}, "Comparing formatting…");
    if (has(text, "same width") || (has(text, "image") && has(text, "width"))) {
        return intent("indesign.imageWidth", {}, "Measuring the selection…");
    }
    // Image words are tested before "text", so a request that names both along with a layer moves
    // the images.
    if (has(text, "layer") && hasAny(text, {"image", "photo", "picture"})) {
        return intent("indesign.imagesToLayer", {}, "Reading the images…");
    }
    if (has(text, "layer") && has(text, "text")) return intent("indesign.textToLayer", {}, "Reading the text frames…");
    // Must come before the general "paragraph style" rule, which would otherwise answer a rename
    // with the list of unused styles. Two quoted phrases are needed, the old name first.
    if (has(text, "rename") && has(text, "style")) {
        auto pair = quotedPair(original);
        if (!pair) {
            return failure("Name the style and what it should be called. For example: rename paragraph style \"Caption\" to \"Credit\".");
        }
        return intent("indesign.renameStyle", {{"from", std::move(pair->first)}, {"to", std::move(pair->second)}},
                      "Reading paragraph styles…");
    }
    // When no style or no text to style is found, nothing is returned and the rules below get
    // their turn.
    if (auto application = styleApplication(original, text)) {
        return intent("indesign.applyStyle",
                      {{"find", std::move(application->find)}, {"style", std::move(application->style)},
                       {"kind", std::move(application->kind)}},
                      "Looking up the style…");
    }
    if (has(text, "paragraph style")) return intent("indesign.unusedStyles", {}, "Inspecting paragraph styles…");
    // Must stay above the plain caption rule, which accepts any request with "caption". "set the
    // credit in each caption to 8 pt" ends here with size "8".
    if (has(text, "caption") && hasAny(text, {"photographer", "credit", "photo"})) {
        return withSize(text, "indesign.captionCredit", "Inspecting captions…",
                        "Say the size. For example: change photographer credits to 8 pt.");
    }
    // Comes before the bold and italic rules so that dates need no quoted phrase. When both styles
    // are named, italic wins.
    if (has(text, "date") && hasAny(text, {"bold", "italic"})) {
        return intent("indesign.dates", {{"style", has(text, "italic") ? "Italic" : "Bold"}}, "Looking for dates…");
    }
    if (has(text, "replace") || (has(text, "change") && has(text, "with"))) {
        // Font words keep a request away from text replacement, even with two quoted phrases.
        // Without them the quotes decide: replace "Fall" with "Autumn" becomes a text replacement,
        // while unquoted "replace Garamond with Futura" finds no pair and falls through to the
        // font rule.
        if (!hasAny(text, {"font", "helvetica", "arial"})) {
            if (auto pair = quotedPair(original)) {
                return intent("indesign.replaceText",
                              {{"find", std::move(pair->first)}, {"replacement", std::move(pair->second)}},
                              "Searching the document…");
            }
        }
    }
    if (has(text, "caption")) {
        return withSize(text, "indesign.captions", "Inspecting captions…", "Say the size. For example: make every caption 8 pt.");
    }
    if (has(text, "bold")) {
        // The phrase comes from the original, so the search gets the words with their capitals as
        // typed.
        auto phrase = quotedPhrase(original);
        if (!phrase) return failure("Put the words in quotes. For example: make “Los Angeles” bold.");
        return intent("indesign.bold", {{"find", std::move(*phrase)}}, "Searching the document…");
    }
    if (has(text, "italic") && hasAny(text, {"name", "person", "people"})) {
        return intent("indesign.italicizeNames", {}, "Looking for names…");
    }
    // The broad "replace … with" test can stand here because the text replacement rule above has
    // already taken the requests with two quoted phrases and no font word.
    if (hasAny(text, {"helvetica", "arial"}) || (has(text, "replace") && has(text, "with"))) {
        auto fonts = fontReplacement(original);
        if (!fonts) return failure("Say which font to replace, and what to replace it with.");
        return intent("indesign.replaceFont", {{"from", std::move(fonts->first)}, {"to", std::move(fonts->second)}},
                      "Inspecting fonts…");
    }
    return unrecognized(HostKind::indesign, "");
}

std::optional<std::string> Planner::placeFolder(std::string_view original) {
    // Quoted folders are tried first since they may hold spaces. The unquoted form must begin with
    // "~" or "/" and ends at the first white space or double quote.
    static const std::array<Pattern, 2> patterns = {
        Pattern(R"re((?i)(?:from|in)\s+["“]([^"”]+)["”])re"),
        Pattern(R"re((?i)(?:from|in)\s+((?:~|/)[^\s"“”]+))re"),
    };
    for (const auto& pattern : patterns) {
        const auto found = pattern.firstMatch(original);
        if (!found) continue;
        auto candidate = Text::trimCharacters(*found, "\"“”'.,");
        // A quoted phrase that does not look like a path, as in: in "Caption", is passed over and
        // the next pattern is tried. The trimming before this test turns "~/Pictures/Shoot." into
        // "~/Pictures/Shoot".
        if (has(candidate, "/") || candidate.starts_with("~")) return candidate;
    }
    return std::nullopt;
}

// Takes both forms of the request: the normalized text decides whether and which kind of style is
// meant, the original supplies the names. For: apply the "Small Caps" character style to "NASA",
// the quoted phrases are "Small Caps" and "NASA"; the style's own name is dropped, leaving find
// "NASA" and kind "character".
std::optional<Planner::StyleApplication> Planner::styleApplication(std::string_view original, std::string_view text) {
    static const Regex stylePattern(
        R"re((?i)apply\s+(?:the\s+)?["“']?([A-Za-z0-9][A-Za-z0-9 &._-]{0,40}?)["”']?\s+(?:character|paragraph)\s+style)re");
    static const Pattern occurrence(R"re((?i)(?:occurrence of|instances of)\s+["“']?([A-Za-z0-9][A-Za-z0-9._-]{0,40}))re");
    if (!has(text, "apply")) return std::nullopt;
    std::string kind;
    // When both kinds are named, paragraph wins.
    if (has(text, "paragraph style")) kind = "paragraph";
    else if (has(text, "character style")) kind = "character";
    else return std::nullopt;
    const auto match = stylePattern.first(original);
    if (!match || !match->groups.at(0)) return std::nullopt;
    auto style = Text::trimSpacesAndTabs(*match->groups[0]);
    // A style written in quotes is one of the quoted phrases; the text to style is the first of the
    // others, else the style would be applied to its own name.
    const bool styleQuoted = match->text.find_first_of("\"'") != std::string::npos || has(match->text, "“");
    auto phrases = quotedPhrases(original);
    if (styleQuoted) {
        // Only the first equal phrase is erased, so a text that happens to read the same as the
        // style name is still found as the second phrase.
        if (const auto own = std::find(phrases.begin(), phrases.end(), style); own != phrases.end()) phrases.erase(own);
    }
    std::optional<std::string> find;
    if (!phrases.empty() && !phrases.front().empty()) find = std::move(phrases.front());
    // Used when no phrase is left or the first one is blank. It takes a single word, so "every
    // occurrence of NASA" gives "NASA"; a text of several words has to be quoted.
    if (!find) find = occurrence.firstMatch(original);
    if (!find || find->empty()) return std::nullopt;
    return StyleApplication{Text::trimSpacesAndTabs(*find), std::move(style), std::move(kind)};
}

std::string Planner::cleanFont(std::string_view text) {
    static constexpr std::array<std::string_view, 3> endings = {" everywhere", " in this document", " in the document"};
    // Periods must go before the endings are compared: "Futura everywhere." would not end in "
    // everywhere" with its full stop in place. The loop removes at most one ending. The result can
    // be empty, which the callers here check.
    auto font = Text::trimCharacters(Text::trim(text), "\"“”'.");
    for (const auto ending : endings)
        if (auto shorter = withoutEnding(font, ending)) return Text::trimSpacesAndTabs(*shorter);
    return font;
}

std::optional<std::pair<std::string, std::string>> Planner::replacePair(std::string_view original) {
    // The longer openings stand before plain "every": the other way round, "every use of Arial"
    // would give the font "use of Arial". The first side stops at the earliest "with" that fits,
    // and the second runs on and is left to cleanFont, so "replace every use of Arial with Futura
    // everywhere." gives "Arial" and "Futura".
    static const Regex pattern(
        R"((?i)(?:replace|change)\s+(?:every\s+use\s+of\s+|every\s+instance\s+of\s+|every\s+|all\s+)?(.+?)\s+with\s+(.+))");
    const auto match = pattern.first(original);
    if (!match || !match->groups.at(0) || !match->groups.at(1)) return std::nullopt;
    auto from = cleanFont(*match->groups[0]), to = cleanFont(*match->groups[1]);
    if (from.empty() || to.empty()) return std::nullopt;
    return std::pair{std::move(from), std::move(to)};
}

// Tries the direct wording first and looks further only when that gives nothing or a pronoun.
// "Find every use of Arial and replace it with Futura" first yields "it", so the old font comes
// from "of Arial and" and the new one from the text after "with".
std::optional<std::pair<std::string, std::string>> Planner::fontReplacement(std::string_view original) {
    static const Pattern withTail(R"((?i)\bwith\s+(.+)$)");
    static const Pattern ofAnd(R"((?i)\bof\s+([A-Za-z0-9][A-Za-z0-9 .]+?)\s+and\b)");
    if (auto pair = replacePair(original)) {
        // Lower-cased for the comparison only; the pair that is returned keeps the capitals of the
        // request.
        const auto first = Text::lower(pair->first);
        if (first != "it" && first != "them" && first != "that") return pair;
    }
    const auto to = withTail.firstMatch(original);
    if (!to) return std::nullopt;
    auto from = ofAnd.firstMatch(original);
    if (!from && has(Text::lower(original), "helvetica")) from = "Helvetica";
    if (!from) return std::nullopt;
    auto cleanFrom = cleanFont(*from), cleanTo = cleanFont(*to);
    // A side that cleans away to nothing ("with ...") names no font, as in replacePair.
    if (cleanFrom.empty() || cleanTo.empty()) return std::nullopt;
    return std::pair{std::move(cleanFrom), std::move(cleanTo)};
}

// Rules run from the most definite word to the loosest, with "pdf" or "folder" alone as the last
// resort.
PlanResult Planner::finder(std::string_view text, std::string_view original) {
    static const Pattern pixels(R"((\d+)\s*px)");
    if (has(text, "organize")) return intent("finder.organize", {}, "Reading the selection…");
    if (has(text, "artist") || (has(text, "rename") && has(text, "file"))) {
        return intent("finder.rename", {}, "Reading file names…");
    }
    if (hasAny(text, {"resize", "px"})) {
        // The width is the first whole number before "px", so "1200 px" gives "1200"; a request
        // without one gets "2000".
        return intent("finder.resize", {{"width", pixels.firstMatch(text).value_or("2000")}}, "Inspecting images…");
    }
    if (hasAny(text, {"combine", "merge"})) return intent("finder.combinePDFs", {}, "Inspecting PDFs…");
    // The folder test keeps requests to gather files out of this rule, even when they also mention
    // images; they go on to collectPDFs below.
    if (has(text, "pdf") && hasAny(text, {"image", "order"}) && !has(text, "folder")) {
        return intent("finder.imagesToPDF", {}, "Inspecting images…");
    }
    if (hasAny(text, {"pdf", "folder"})) {
        // "Collect the PDFs into a folder called Proofs" gives "Proofs"; without "called" and a
        // name the folder is "PDFs".
        return intent("finder.collectPDFs", {{"folder", folderName(original).value_or("PDFs")}}, "Inspecting PDFs…");
    }
    return unrecognized(HostKind::finder, "");
}

// A quoted name may hold any character but double quotes. A plain one must start with a letter or
// digit, has at most 41 characters and ends before a character such as a full stop, so "called
// Proofs 2." gives "Proofs 2".
std::optional<std::string> Planner::folderName(std::string_view original) {
    static const Pattern quotedName(R"re((?i)called\s+["“]([^"”]+)["”])re");
    static const Pattern plainName(R"((?i)called\s+([A-Za-z0-9][A-Za-z0-9 _-]{0,40}))");
    if (auto name = quotedName.firstMatch(original)) return name;
    if (const auto name = plainName.firstMatch(original)) return Text::trimSpacesAndTabs(*name);
    return std::nullopt;
}

// The word "keynote" is enough for plan to choose this family, so the footer test is needed here
// too. The footer text is the first quoted phrase, with its case kept.
PlanResult Planner::keynote(std::string_view text, std::string_view original) {
    if (!has(text, "footer")) return unrecognized(HostKind::keynote, "");
    auto footer = quotedPhrase(original);
    if (!footer) return failure("Put the footer text in quotes. For example: move the footer \"Draft\" into the margin.");
    return intent("keynote.moveFooter", {{"text", std::move(*footer)}}, "Reading the slides…");
}

}  // namespace kestrune
