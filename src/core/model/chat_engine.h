#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/model_vendor.h"

namespace kestrune {

// One selectable model. The one table of engines serves the settings on the desktop side and the
// service's model routing alike.
struct ChatEngine {
    std::string title;
    ModelVendor vendor = ModelVendor::onDevice;
    std::string model;                              // the vendor's model identifier
    std::optional<std::int64_t> limit;              // context limit in tokens, when stated

    bool operator==(const ChatEngine&) const = default;

    // Whether the vendor is one whose API the service calls with its own key: OpenAI, Anthropic
    // or Gemini.
    bool runsOnCloud() const;

    // The 13 engines in table order; lookups take the first row that fits.
    static const std::vector<ChatEngine>& all();
    // The titles the user may choose: every cloud engine, and ChatGPT's first row when connected.
    static std::set<std::string> enabledTitles(bool chatGPTConnected);
    // The first row of the vendor with exactly this model (case-sensitive), else the vendor's
    // first row whatever the model, else none (always none for onDevice).
    static std::optional<ChatEngine> match(ModelVendor vendor, std::string_view model);
};

}  // namespace kestrune
