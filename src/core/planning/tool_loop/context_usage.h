#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/host_context.h"

namespace kestrune {

// One part of a model round as the desktop application shows it ("System prompt", "Tool
// definitions", "Summarized conversation", "Conversation") with its token estimate.
struct ContextSection {
    std::string title;
    std::int64_t tokens = 0;
    bool operator==(const ContextSection&) const = default;
};

// How much of a model's context window one model round would fill, estimated without a model
// from the same texts that the task rounds send.
struct ContextUsage {
    std::vector<ContextSection> sections;  // in the order above; a section with no text is left out
    std::int64_t tokens = 0;               // the sum of the sections
    std::optional<std::int64_t> limit;     // the engine's context limit, when known
    bool operator==(const ContextUsage&) const = default;

    // Builds the system text, the tool declarations and the opening message for the context and
    // the request, and measures them section by section. The limit is kept as given. Never throws.
    static ContextUsage measure(const HostContext& context, std::string_view prompt, std::string_view note,
                                std::string_view page, bool fast, bool controls, std::optional<std::int64_t> limit);
    // One token per four user-perceived characters, rounded up; 0 for the empty text.
    static std::int64_t tokensIn(std::string_view text);
    // "999", "1.0K", "1.5M".
    static std::string shortForm(std::int64_t count);
    // Thousands separated by commas whatever the locale: "1,200,000".
    static std::string grouped(std::int64_t count);

    // The total as a percentage of the limit, rounded half away from zero and not capped at 100;
    // none without a limit of at least 1.
    std::optional<std::int64_t> percentFull() const;
};

}  // namespace kestrune
