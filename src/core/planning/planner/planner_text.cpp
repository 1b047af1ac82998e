/*
 * Answers the questions a planner puts to the words of a request: whether it asks for a change or
 * for placing images, which number or quoted phrases it holds, and which refusal to word when
 * nothing fits. The functions share no state beyond their constant patterns, each built on first
 * use. Both single and paired quotations come from quotedPhrases, which keeps blank phrases and
 * leaves their handling to its two callers.
 */
#include "core/planning/planner/planner.h"

#include "core/planning/planner/planner_internal.h"
#include "platform/text.h"

namespace kestrune {

bool Planner::isMutation(std::string_view text) {
    return hasAny(text, {"change", "set ", "make", "update", "replace", "rename"});
}

// The word boundaries keep "replace" and "important" from counting as "place" and "import".
bool Planner::placingImages(std::string_view text) {
    static const Pattern placeOrImport(R"(\b(place|import)\b)");
    return placeOrImport.firstMatch(text) && hasAny(text, {"image", "photo", "picture"});
}

PlanResult Planner::unrecognized(HostKind host, std::string_view appName) {
    switch (host) {
    case HostKind::glyphs: return failure("Kestrune doesn't have a Glyphs action for that yet.");
    case HostKind::indesign: return failure("Kestrune doesn't have an InDesign action for that yet.");
    case HostKind::photoshop: return failure("Kestrune doesn't have a Photoshop action for that yet.");
    case HostKind::finder: return failure("Kestrune doesn't have a Finder action for that yet.");
    case HostKind::writing: return failure("Kestrune doesn't have a writing action for that yet.");
    case HostKind::keynote: return failure("Kestrune doesn't have a Keynote action for that yet.");
    case HostKind::browser:
    case HostKind::other: break;
    }
    return failure("Kestrune is attached to " + std::string(appName) + ", and it doesn't have an action for that yet.");
}

std::optional<std::string> Planner::otherNumber(std::string_view text, std::optional<std::string_view> excluding) {
    static const Pattern number(R"(-?\d+(?:\.\d+)?)");
    // The exclusion compares text, not value: excluding "12" from "12 to 14" gives "14", but
    // "12.0" would still be returned.
    for (auto& found : number.allMatches(text))
        if (!excluding || found != *excluding) return std::move(found);
    return std::nullopt;
}

std::vector<std::string> Planner::quotedPhrases(std::string_view original) {
    static const Pattern quoted(R"re([\"“']([^\"”']+)[\"”'])re");
    auto phrases = quoted.allMatches(original);
    for (auto& phrase : phrases) phrase = Text::trim(phrase);
    return phrases;
}

std::optional<std::string> Planner::quotedPhrase(std::string_view original) {
    auto phrases = quotedPhrases(original);
    // Only the first phrase counts, so a blank one gives none even when a later one has text;
    // quotedPair drops blanks before it picks.
    if (phrases.empty() || phrases.front().empty()) return std::nullopt;
    return std::move(phrases.front());
}

std::optional<std::pair<std::string, std::string>> Planner::quotedPair(std::string_view original) {
    auto phrases = quotedPhrases(original);
    std::erase(phrases, "");
    if (phrases.size() < 2) return std::nullopt;
    return std::pair{std::move(phrases[0]), std::move(phrases[1])};
}

std::optional<std::string> Planner::withoutEnding(std::string_view text, std::string_view ending) {
    // Only the text is lowered, so the ending must be given in lower case.
    if (!Text::lower(text).ends_with(ending)) return std::nullopt;
    // Counted in characters: "Caption Style" without " style" keeps 13 - 6 = 7, "Caption".
    // Lowering may change a text's length, so the difference is held at zero or above.
    const auto characters = Text::count(text), dropped = Text::count(ending);
    return Text::prefix(text, characters > dropped ? characters - dropped : 0);
}

}  // namespace kestrune
