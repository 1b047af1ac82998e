/*
 * Sorts a typed request into an engine by searching its text for fixed phrases, and converts
 * engines to and from their text names. select normalises the text once and hands the same copy to
 * both phrase checks, which expect lower case. There is no state, so the same request gets the
 * same engine each time.
 */
#include "core/session/router.h"

#include "platform/text.h"

#include <algorithm>
#include <array>

namespace kestrune {

namespace {

constexpr std::array<std::string_view, 5> visualPhrases{"screenshot", "what do you see", "look at the screen", "look at this canvas",
                                                        "this canvas"};
constexpr std::array<std::string_view, 5> longPhrases{"reorganize", "formatting system", "every section", "every contributor",
                                                      "80-page"};

// A phrase matches anywhere, even inside a longer word: "screenshots" contains "screenshot". Empty
// text matches nothing.
bool containsAny(std::string_view text, const std::array<std::string_view, 5>& phrases) {
    return std::ranges::any_of(phrases, [&](std::string_view phrase) { return text.find(phrase) != std::string_view::npos; });
}

}  // namespace

std::string_view rawValue(Engine engine) {
    switch (engine) {
    case Engine::fast: return "fast";
    case Engine::reason: return "reason";
    case Engine::vision: return "vision";
    }
    return "fast";
}

std::optional<Engine> engineFromRaw(std::string_view raw) {
    // Compares through rawValue so both directions share one spelling; a new engine must join this
    // list too, or its name reads as none.
    for (const auto engine : {Engine::fast, Engine::reason, Engine::vision})
        if (rawValue(engine) == raw) return engine;
    return std::nullopt;
}

Engine Router::select(std::string_view request) {
    // A typographic apostrophe and a typed one read alike, so phrases need only the plain form.
    const auto lowered = Text::replaceAll(Text::lower(request), "\u2019", "'");
    // The visual check comes first, so "reorganize this canvas", which matches both lists, gives
    // vision.
    if (looksVisual(lowered)) return Engine::vision;
    return looksLong(lowered) ? Engine::reason : Engine::fast;
}

std::optional<std::string> Router::hold(Engine engine) {
    if (engine != Engine::vision) return std::nullopt;
    return "That needs a look at the screen. Name a change Kestrune can read from the document.";
}

bool Router::looksVisual(std::string_view lowered) { return containsAny(lowered, visualPhrases); }

bool Router::looksLong(std::string_view lowered) { return containsAny(lowered, longPhrases); }

}  // namespace kestrune
