#include "core/planning/planner/essay_draft.h"

#include "core/planning/planner/planner_internal.h"
#include "core/planning/planner/planner_pattern.h"
#include "platform/text.h"

#include <array>

namespace kestrune {
namespace {

// Removes the surrounding punctuation and the known endings until a pass changes nothing, so
// "tea please." and "bread with line breaks, please" both come down to their topic.
std::string withoutEndings(std::string text) {
    static constexpr std::array<std::string_view, 6> endings = {
        " in this style", " with line breaks", " with linebreaks", " with paragraphs", " with paragraph styles", " please"};
    for (;;) {
        std::string pass = Text::trimCharacters(text, " .,");
        for (const auto ending : endings)
            if (auto shorter = Planner::withoutEnding(pass, ending)) pass = std::move(*shorter);
        if (pass == text) return text;
        text = std::move(pass);
    }
}

}  // namespace

std::optional<std::string> EssayDraft::topic(std::string_view request) {
    static const std::array<Planner::Pattern, 3> patterns = {
        Planner::Pattern(R"((?i)\babout\s+(.+)$)"),
        Planner::Pattern(R"((?i)\bregarding\s+(.+)$)"),
        Planner::Pattern(R"((?i)\bon\s+(.+)$)"),
    };
    for (const auto& pattern : patterns) {
        auto found = pattern.firstMatch(request);
        if (!found) continue;
        auto topic = withoutEndings(std::move(*found));
        if (!topic.empty()) return topic;
    }
    return std::nullopt;
}

}  // namespace kestrune
