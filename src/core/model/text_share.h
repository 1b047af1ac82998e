#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// A font-style change over a share of a document's text, such as making the last 30 percent bold.
// The planner reads it from a request and passes it on as skill arguments; the adapters rebuild it
// from those arguments and show its title as the title of the change.
struct TextShare {
    std::string style;          // "Italic", "Bold" or "Regular"
    int percent = 0;            // 1 to 100
    std::string side;           // "start": counted from the beginning of the text; "end": from its end
    bool operator==(const TextShare&) const = default;

    // None when the request (lower-cased by the caller) names no style or no share.
    static std::optional<TextShare> parse(std::string_view request);
    // None when "percent" is not a whole number from 1 to 100 or "style" names no style.
    static std::optional<TextShare> from(const std::map<std::string, std::string>& arguments);

    // The keys "style", "percent" (decimal digits) and "side".
    std::map<std::string, std::string> arguments() const;
    // "Make the last 30% of the text bold.", "Italicize all of the text.".
    std::string title() const;
};

}  // namespace kestrune
