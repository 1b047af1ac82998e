#include "core/planning/tool_loop/context_usage.h"

#include "core/planning/tool_loop/prompt.h"
#include "platform/json_text.h"
#include "platform/text.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>

namespace kestrune {
namespace {

// The note and the page are what grows without bound; the estimate cuts them as a model round
// would see them at most.
constexpr std::size_t noteLimit = 8000;
constexpr std::size_t pageLimit = 12000;

// The session section of the system text, split into the lines that summarise earlier turns and
// the rest (its heading, the recent lines and its closing rule).
struct SessionLines {
    std::string summarized;
    std::string others;
};

SessionLines splitSession(std::string_view section) {
    std::vector<std::string> summarized, others;
    for (auto& line : Text::split(section, "\n", true)) {
        (Text::trimSpacesAndTabs(line).starts_with("Earlier:") ? summarized : others).push_back(std::move(line));
    }
    return {Text::join(summarized, "\n"), Text::join(others, "\n")};
}

}  // namespace

ContextUsage ContextUsage::measure(const HostContext& context, std::string_view prompt, std::string_view note,
                                   std::string_view page, bool fast, bool controls, std::optional<std::int64_t> limit) {
    // The session lines travel inside the system text but read to the user as conversation, so
    // they are taken out of it and counted with the conversation instead.
    std::string system = Prompt::system(context, fast, controls);
    SessionLines session;
    const std::string remembered = Prompt::remembered(context);
    if (const auto at = remembered.empty() ? std::string::npos : system.find(remembered); at != std::string::npos) {
        system.erase(at, remembered.size());
        session = splitSession(remembered);
    }

    const std::string tools = JsonText::dump(nlohmann::json(Prompt::declarations(context, fast, controls)));

    const std::string request = Text::trim(prompt);
    const std::string trimmedNote = Text::cut(Text::trim(note), noteLimit);
    const std::string trimmedPage = Text::cut(Text::trim(page), pageLimit);
    std::string conversation = session.others;
    if (!request.empty() || !trimmedNote.empty() || !trimmedPage.empty()) {
        if (!conversation.empty()) conversation += '\n';
        conversation += Prompt::opening(request, trimmedNote, trimmedPage);
    }

    ContextUsage usage;
    usage.limit = limit;
    const auto add = [&usage](std::string title, std::string_view text) {
        if (text.empty()) return;
        usage.sections.push_back({std::move(title), tokensIn(text)});
        usage.tokens += usage.sections.back().tokens;
    };
    add("System prompt", system);
    add("Tool definitions", tools);
    add("Summarized conversation", session.summarized);
    add("Conversation", conversation);
    return usage;
}

std::int64_t ContextUsage::tokensIn(std::string_view text) {
    const auto characters = static_cast<std::int64_t>(Text::count(text));
    return (characters + 3) / 4;
}

std::string ContextUsage::shortForm(std::int64_t count) {
    char buffer[64];
    if (count < 1000) return std::to_string(count);
    if (count < 1000000) std::snprintf(buffer, sizeof buffer, "%.1fK", static_cast<double>(count) / 1000.0);
    else std::snprintf(buffer, sizeof buffer, "%.1fM", static_cast<double>(count) / 1000000.0);
    return buffer;
}

std::string ContextUsage::grouped(std::int64_t count) {
    return Text::formatCount(count);
}

std::optional<std::int64_t> ContextUsage::percentFull() const {
    if (!limit || *limit < 1) return std::nullopt;
    // Long double keeps every 64-bit total exact enough that a true half is still a half.
    return std::llround(static_cast<long double>(tokens) * 100.0L / static_cast<long double>(*limit));
}

}  // namespace kestrune
