#include "core/access/page_snapshot.h"

#include "platform/decimal.h"
#include "platform/regex.h"
#include "platform/text.h"

#include <algorithm>
#include <array>

namespace kestrune {

namespace {

// The page text's lines, cut at every line feed, a carriage return just before one belonging to
// the break. A page's own text can end a line with a carriage return; kept whole as one character,
// the pair would join the next line to it and hide a control line from all who read them, the tool
// gate among them.
std::vector<std::string_view> pageLines(std::string_view pageText) {
    std::vector<std::string_view> lines;
    while (!pageText.empty()) {
        const auto end = std::min(pageText.find('\n'), pageText.size());
        auto line = pageText.substr(0, end);
        if (end < pageText.size() && line.ends_with('\r')) line.remove_suffix(1);
        if (!line.empty()) lines.push_back(line);
        pageText.remove_prefix(std::min(end + 1, pageText.size()));
    }
    return lines;
}

// A control line: "[" id "]" role " " "\"" label "\"" detail, spaces and tabs allowed around the
// parts; none when the line is anything else.
std::optional<PageControl> controlOf(std::string_view rawLine) {
    const auto line = Text::trimSpacesAndTabs(rawLine);
    if (!line.starts_with('[')) return std::nullopt;
    const auto close = line.find(']');
    if (close == std::string::npos) return std::nullopt;
    const auto id = Decimal::parse(std::string_view(line).substr(1, close - 1));
    if (!id) return std::nullopt;
    const auto rest = Text::trimSpacesAndTabs(std::string_view(line).substr(close + 1));
    const auto space = rest.find(' ');
    if (space == std::string::npos) return std::nullopt;
    const auto quoted = Text::trimSpacesAndTabs(std::string_view(rest).substr(space + 1));
    if (!quoted.starts_with('"')) return std::nullopt;
    const auto end = quoted.find('"', 1);
    if (end == std::string::npos) return std::nullopt;
    return PageControl{*id, rest.substr(0, space), quoted.substr(1, end - 1),
                       Text::trimSpacesAndTabs(std::string_view(quoted).substr(end + 1))};
}

}  // namespace

std::vector<PageControl> PageSnapshot::controls(std::string_view pageText) {
    std::vector<PageControl> found;
    for (const auto line : pageLines(pageText))
        if (auto control = controlOf(line)) found.push_back(std::move(*control));
    return found;
}

std::optional<std::string> PageSnapshot::title(std::string_view pageText) {
    bool afterPage = false;
    for (const auto rawLine : pageLines(pageText)) {
        auto line = Text::trimSpacesAndTabs(rawLine);
        if (!afterPage) {
            afterPage = line == "PAGE";
            continue;
        }
        if (line.empty() || line.starts_with('[') || line.starts_with("http") || line.starts_with("heading ")) continue;
        return line;
    }
    return std::nullopt;
}

bool PageSnapshot::consequential(std::string_view role, std::string_view label, std::string_view summary) {
    const auto lowerRole = Text::lower(role);
    if (lowerRole == "checkbox" || lowerRole == "switch" || lowerRole == "radio") return true;
    const auto text = Text::lower(std::string(label) + " " + std::string(summary));
    for (const std::string_view secret : {"password", "credit card", "card number", "cvv"})
        if (text.find(secret) != std::string::npos) return true;
    // A word counts at the start of the text or after white space, so "Resubmit" and "Buyer's
    // guide" ask nothing while "Submit order" and "Buy now" do.
    static const auto actions = [] {
        std::vector<Regex> patterns;
        for (const std::string_view word : {"cancel", "unsubscribe", "purchase", "buy", "pay", "checkout", "transfer", "unlock",
                                            "delete", "submit", "send", "publish", "confirm", "order"})
            patterns.emplace_back("(^|\\s)" + std::string(word) + "\\b");
        return patterns;
    }();
    for (const auto& pattern : actions)
        if (pattern.search(text)) return true;
    return false;
}

bool PageSnapshot::supportsBrowser(std::string_view bundleID) {
    const auto lowered = Text::lower(bundleID);
    for (const std::string_view family : {"chrome", "chromium", "brave", "edgemac", "arc", "thebrowser"})
        if (lowered.find(family) != std::string::npos) return true;
    return false;
}

}  // namespace kestrune
