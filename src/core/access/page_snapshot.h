#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// One numbered control of a browser page, as the extension's page text lists it.
struct PageControl {
    std::int64_t id = 0;  // the number the page text gives it
    std::string role;
    std::string label;
    std::string detail;   // whatever follows the label on its line
    bool operator==(const PageControl&) const = default;
};

// Reading the page text the browser extension sends back. A control line is `[4] button "Buy
// now"`, optionally followed by a detail; the title is the first plain line after a "PAGE" line.
// Everything else in the text is passed to the model unread.
namespace PageSnapshot {

// The control lines in line order; a line that is not one is skipped without notice.
std::vector<PageControl> controls(std::string_view pageText);
// The first line after the first "PAGE" line that is neither empty nor an address ("http…"), a
// control ("[…") or a heading ("heading …"); none without one.
std::optional<std::string> title(std::string_view pageText);
// Whether acting on the control needs the user's yes: a toggle, anything about passwords or card
// numbers, or a label with a word such as buy, delete or send at the start of one of its words.
bool consequential(std::string_view role, std::string_view label, std::string_view summary);
// Whether the browser with this bundle identifier is one the extension runs in; "" is not.
bool supportsBrowser(std::string_view bundleID);

}  // namespace PageSnapshot

}  // namespace kestrune
