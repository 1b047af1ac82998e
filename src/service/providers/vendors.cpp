/*
 * Normalizes the vendor a client names and looks it up in the served table. position and refusal
 * compare exactly, so they need the lower-case form that named gives.
 */
#include "service/providers/vendors.h"

#include <algorithm>

#include "core/model/chat_engine.h"
#include "platform/text.h"

namespace kestrune {

std::string Vendors::named(std::string_view vendor) {
    std::string name = Text::lower(Text::trim(vendor));
    if (name.empty() || name == "ondevice") return "gemini";
    return name;
}

std::optional<std::size_t> Vendors::position(std::string_view named) {
    const auto found = std::find(served.begin(), served.end(), named);
    if (found == served.end()) return std::nullopt;
    return static_cast<std::size_t>(found - served.begin());
}

std::string Vendors::refusal(std::string_view named) {
    // The engine's vendor is lowered to match `named`; the first engine that fits supplies the
    // title.
    for (const auto& engine : ChatEngine::all())
        if (Text::lower(rawValue(engine.vendor)) == named) return engine.title + " isn't connected.";
    return "That model isn't connected.";
}

}  // namespace kestrune
