#include "core/model/tool_result_snippets.h"

#include <algorithm>
#include <vector>

#include "platform/regex.h"
#include "platform/text.h"

namespace kestrune {
namespace {

constexpr std::ptrdiff_t charactersBefore = 220;
constexpr std::ptrdiff_t charactersAfter = 280;
constexpr std::size_t mostExcerpts = 8;

}  // namespace

std::string Runtime::snippets(std::string_view text, std::string_view topic) {
    const auto trimmed = Text::trim(topic);
    if (Text::count(trimmed) < 2) return "";
    static const Regex spaces("\\s+");
    const Regex occurrence(Regex::literal(trimmed), Regex::Case::insensitive);
    std::vector<std::string> excerpts;
    std::size_t at = 0;
    // The search goes on past repeated excerpts: in a short text every match gives the same one,
    // and a later match may still stand apart.
    while (at < text.size() && excerpts.size() < mostExcerpts) {
        const auto match = occurrence.first(text.substr(at));
        if (!match) break;
        const std::size_t begin = at + match->begin, end = at + match->end;
        const std::size_t from = Text::step(text, begin, -charactersBefore), to = Text::step(text, end, charactersAfter);
        auto excerpt = Text::trim(spaces.replaceAll(text.substr(from, to - from), " "));
        if (std::find(excerpts.begin(), excerpts.end(), excerpt) == excerpts.end()) excerpts.push_back(std::move(excerpt));
        at = std::max(end, begin + 1);
    }
    return Text::join(excerpts, "\n\n");
}

}  // namespace kestrune
