#include "core/runtime/layout_sketch.h"

#include "core/access/osa.h"

#include "platform/decimal.h"
#include "platform/kestrune_error.h"
#include "platform/regex.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace kestrune {
namespace {

constexpr double sketchTimeout = 3;
constexpr std::size_t mostLines = 16;
constexpr std::size_t longestSample = 24;

// Lists the text frames of fewer than 40 characters on the master of page 1 and on page 1, one
// line each: id, characters, point size, the frame's bounds, the bounds of the page that holds
// it and the place, then the sample with its tabs and line breaks made spaces, all split by
// tabs. The frames are gathered by index, so each stays an object reference. A page without a
// master still lists its own frames.
constexpr std::string_view sketchBody = R"(
    if (count of documents) is 0 then return ""
    set found to {}
    tell document 1
        try
            set m to applied master of page 1
            set masterFrames to text frames of m
            set masterPages to pages of m
            repeat with i from 1 to count of masterFrames
                set f to item i of masterFrames
                set n to count of characters of f
                if n > 0 and n < 40 then
                    set b to geometric bounds of f
                    set cy to ((item 1 of b) + (item 3 of b)) / 2
                    set cx to ((item 2 of b) + (item 4 of b)) / 2
                    set pb to {0, 0, 0, 0}
                    repeat with j from 1 to count of masterPages
                        set q to bounds of (item j of masterPages)
                        if cy >= (item 1 of q) and cy <= (item 3 of q) and cx >= (item 2 of q) and cx <= (item 4 of q) then set pb to q
                    end repeat
                    set end of found to {f, n, b, pb, "master " & (name of m)}
                end if
            end repeat
        end try
        set firstPage to page 1
        set pageBounds to bounds of firstPage
        set pageFrames to text frames of firstPage
        repeat with i from 1 to count of pageFrames
            set f to item i of pageFrames
            set n to count of characters of f
            if n > 0 and n < 40 then set end of found to {f, n, geometric bounds of f, pageBounds, "page " & (name of firstPage)}
        end repeat
    end tell
    set rows to ""
    repeat with entry in found
        set f to item 1 of entry
        set b to item 3 of entry
        set pb to item 4 of entry
        set s to ""
        try
            set s to (point size of character 1 of f) as text
        end try
        set t to ""
        try
            set t to (contents of text 1 of f) as text
        end try
        set AppleScript's text item delimiters to {tab, return, linefeed}
        set pieces to text items of t
        set AppleScript's text item delimiters to " "
        set t to pieces as text
        set AppleScript's text item delimiters to ""
        set rows to rows & ((id of f) as text) & tab & ((item 2 of entry) as text) & tab & s & tab & ((item 1 of b) as text) & tab & ((item 2 of b) as text) & tab & ((item 3 of b) as text) & tab & ((item 4 of b) as text) & tab & ((item 1 of pb) as text) & tab & ((item 2 of pb) as text) & tab & ((item 3 of pb) as text) & tab & ((item 4 of pb) as text) & tab & (item 5 of entry) & tab & t & linefeed
    end repeat
    return rows
end tell)";

struct Entry {
    bool edge = false;
    std::int64_t chars = 0;
    std::string line;
};

// Where the frame's centre lies on its page: a band of a fifth of the height at the top and the
// bottom, and of 22 % of the width at either side; "body" for the rest and for a page without size.
std::string region(const std::array<double, 8>& bounds) {
    const auto [top, left, bottom, right, pageTop, pageLeft, pageBottom, pageRight] = bounds;
    const double height = pageBottom - pageTop, width = pageRight - pageLeft;
    if (height <= 0 || width <= 0) return "body";
    const double cy = (top + bottom) * 0.5, cx = (left + right) * 0.5;
    std::string vertical = cy < pageTop + 0.2 * height ? "top" : "body";
    if (cy > pageBottom - 0.2 * height) vertical = "bottom";
    const auto side = [&](const std::string& name) { return vertical == "body" ? name : vertical + " " + name; };
    if (cx < pageLeft + 0.22 * width) return side("left");
    if (cx > pageRight - 0.22 * width) return side("right");
    return vertical;
}

std::optional<Entry> entryOf(std::string_view line) {
    const auto fields = Text::split(line, "\t", true);
    if (fields.size() < 12) return std::nullopt;
    const auto chars = Decimal::parse(fields[1]);
    if (!chars || *chars <= 0) return std::nullopt;
    std::array<double, 8> bounds{};
    for (std::size_t i = 0; i < bounds.size(); ++i) {
        const auto value = Decimal::number(fields[3 + i]);
        if (!value) return std::nullopt;
        bounds[i] = *value;
    }
    const auto place = region(bounds);
    std::vector<std::string> parts{"text frame " + fields[0], Runtime::layoutValue(fields.size() > 12 ? fields[12] : "", *chars)};
    if (const auto size = Text::trimSpacesAndTabs(fields[2]); !size.empty()) parts.push_back("point size " + Text::replaceAll(size, " pt", ""));
    parts.push_back(place);
    parts.push_back(fields[11]);
    return Entry{place != "body", *chars, Text::join(parts, ", ")};
}

// The text without C0 and C1 control characters and DEL.
std::string withoutControls(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x20 || byte == 0x7F) continue;
        // U+0080 to U+009F are written 0xC2 0x80 to 0xC2 0x9F.
        if (byte == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) <= 0x9F &&
            static_cast<unsigned char>(text[at + 1]) >= 0x80) {
            ++at;
            continue;
        }
        kept += text[at];
    }
    return kept;
}

}  // namespace

std::string Runtime::layoutSketch(std::string_view bundleID, const ApplicationHosts& hosts) {
    const auto id = plainIdentifier(Text::replaceAll(bundleID, "\"", ""));
    if (id.empty() || id == "com.apple.finder") return "";
    std::string reply;
    try {
        reply = OSA::run("tell application id \"" + id + "\"" + std::string(sketchBody), sketchTimeout, hosts);
    } catch (const KestruneError&) {
        return "";  // a sketch is a hint; without one the model reads the document itself
    }
    return layout(reply);
}

std::string Runtime::layout(std::string_view reply) {
    std::vector<Entry> entries;
    for (const auto line : Text::splitLineFeeds(reply))
        if (auto entry = entryOf(line)) entries.push_back(std::move(*entry));
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.edge != b.edge) return a.edge;
        return a.chars < b.chars;
    });
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < entries.size() && i < mostLines; ++i) lines.push_back(std::move(entries[i].line));
    return Text::join(lines, "\n");
}

std::string Runtime::layoutValue(std::string_view sample, std::int64_t chars) {
    const auto text = Text::trim(withoutControls(sample));
    if (text.empty()) return chars == 1 ? "1 character" : std::to_string(chars) + " characters";
    if (Text::count(text) <= longestSample) return Text::quoted(text);
    return Text::quoted(Text::prefix(text, longestSample) + "…");
}

bool Runtime::longDocument(std::string_view request) {
    static const Regex pages("\\d+\\s*-?\\s*pages?");
    const auto lowered = Text::lower(request);
    return lowered.find("every ") != std::string::npos || lowered.find(" each ") != std::string::npos || lowered.starts_with("all ") ||
           lowered.find(" all ") != std::string::npos || pages.search(lowered);
}

}  // namespace kestrune
