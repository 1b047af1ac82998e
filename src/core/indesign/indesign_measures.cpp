/*
 * Asks InDesign for sizes or bounds by AppleScript and turns the text that comes back into an
 * answer or a proposal. Each skill passes its script to `read` with a step that only parses text,
 * so a failed run or an "ERR" reply ends before any parsing here. The two size skills share one
 * script and one row parser and differ only in how they group the rows. The image and caption
 * skills change nothing themselves: they describe a change in a proposal. The undo of image widths
 * goes the other way, from saved rows to a script run by `runUndo`.
 */
#include "core/indesign/indesign_measures.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <utility>

#include "core/indesign/indesign_captions.h"
#include "core/indesign/indesign_changes.h"
#include "core/indesign/indesign_frame.h"
#include "core/indesign/indesign_payloads.h"
#include "core/indesign/indesign_scripts.h"
#include "core/model/count_text.h"
#include "core/model/intent.h"
#include "core/model/json_box.h"
#include "platform/decimal.h"
#include "platform/text.h"

namespace kestrune {

// The statements use `doc` and `payload` without setting them, so they work only inside the
// wrapper that `readScript` puts around them. The limit is tested twice because "exit repeat"
// leaves one loop: the first test ends the paragraphs, the second the stories. `total` goes up
// only after a row is appended, so paragraphs without a readable size do not use up the limit.
std::string InDesignAdapter::sizesScript() {
    return readScript("set total to 0\n"
                      "repeat with s in stories of doc\n"
                      "\trepeat with p in paragraphs of s\n"
                      "\t\tset styleName to name of applied paragraph style of p as string\n"
                      "\t\ttry\n"
                      "\t\t\tset pointSize to point size of p\n"
                      "\t\t\tset payload to payload & linefeed & styleName & tab & (pointSize as string)\n"
                      "\t\t\tset total to total + 1\n"
                      "\t\tend try\n"
                      "\t\tif total > 4000 then exit repeat\n"
                      "\tend repeat\n"
                      "\tif total > 4000 then exit repeat\n"
                      "end repeat\n");
}

// Cuts each row at its first tab: "Body", a tab and "9.5" give the style "Body" with 9.5. A style
// name that itself holds a tab leaves text before the number, so its row is dropped rather than
// misread.
std::vector<InDesignAdapter::SizeMetric> InDesignAdapter::metrics(std::string_view text) {
    std::vector<SizeMetric> found;
    for (const auto& row : rows(text)) {
        const auto tab = row.find('\t');
        if (tab == std::string::npos || tab == 0) continue;
        // When the tab is the last character, `tab + 1` equals the row's length; `substr` then
        // gives an empty view instead of throwing, and the row is skipped for want of a number.
        const auto size = Decimal::finiteNumber(std::string_view(row).substr(tab + 1));
        if (size) found.push_back({row.substr(0, tab), *size});
    }
    return found;
}

Turn InDesignAdapter::smallTextProposal(const Intent& intent, const HostContext&, const Hosts& hosts) {
    const auto threshold = sizeArgument(intent.arguments, 7);
    return read(sizesScript(), hosts.applications, [&](const std::string& text) {
        // A hundredth of a point of slack: a size a hair under the threshold (6.995 against 7) is
        // the threshold as set, not smaller text.
        std::vector<std::string> lines;
        // One line per paragraph, not per style, so a style name can repeat. With the threshold 7,
        // a size of 6.98 is compared as 6.99 and listed.
        for (const auto& metric : metrics(text))
            if (metric.size + 0.01 < threshold) lines.push_back(metric.style + " · " + formatCoordinate(metric.size) + " pt");
        // The full stop belongs to this text because both answers below end with it.
        const auto shownThreshold = formatCoordinate(threshold) + " pt.";
        if (lines.empty()) return Turn::answer("Nothing is smaller than " + shownThreshold, "");
        const auto count = static_cast<std::int64_t>(lines.size());
        constexpr std::size_t shown = 12;
        // The `min` keeps the end iterator inside the vector when there are fewer than 12 lines.
        // With 15 lines the detail holds 12 and then "and 3 more".
        auto detail = Text::join({lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(lines.size(), shown))}, "\n");
        if (lines.size() > shown) detail += "\nand " + std::to_string(lines.size() - shown) + " more";
        return Turn::answer("I found " + plural(count, "paragraph") + " smaller than " + shownThreshold, std::move(detail));
    });
}

Turn InDesignAdapter::inconsistentProposal(const Intent&, const HostContext&, const Hosts& hosts) {
    return read(sizesScript(), hosts.applications, [](const std::string& text) {
        // Sizes as shown, so that two sizes a reader cannot tell apart are one. The map keeps the
        // styles in name order and each set its sizes in text order (10 before 9).
        std::map<std::string, std::set<std::string>> sizesByStyle;
        // The set drops repeats, so its size is the number of different sizes shown for the style.
        // Paragraphs of Body at 9, 9 and 10 leave two entries and later give "Body is 10 pt and 9
        // pt."
        for (const auto& metric : metrics(text)) sizesByStyle[metric.style].insert(formatCoordinate(metric.size));
        std::vector<std::string> lines;
        std::int64_t mixed = 0;
        for (const auto& [style, sizes] : sizesByStyle) {
            if (sizes.size() < 2) continue;
            // Counts before it skips, and continues instead of breaking, so that the title gives
            // the full number: with 10 mixed styles it says 10 above 8 lines.
            if (++mixed > 8) continue;
            std::vector<std::string> shown;
            for (const auto& size : sizes) shown.push_back(size + " pt");
            lines.push_back(style + " is " + Text::join(shown, " and ") + ".");
        }
        if (mixed == 0) return Turn::answer("The formatting is consistent.", "Each paragraph style uses one size.");
        return Turn::answer("I found " + plural(mixed, "paragraph style") + " with mixed sizes.", Text::join(lines, "\n"));
    });
}

// Bounds run top, left, bottom, right, so the width is item 4 less item 2: {10, 20, 60, 95} gives
// 75. The width comes from the first item whose bounds can be read, which need not be the first
// selected. `measured` goes up last in the "try", so an item that fails is not counted.
std::string InDesignAdapter::imageSelectionScript() {
    return documentScript(std::string(selectedItems) +
                          "set firstWidth to missing value\n"
                          "set measured to 0\n"
                          "repeat with selectedItem in sel\n"
                          "\ttry\n"
                          "\t\tset b to geometric bounds of selectedItem\n"
                          "\t\tif firstWidth is missing value then set firstWidth to (item 4 of b) - (item 2 of b)\n"
                          "\t\tset measured to measured + 1\n"
                          "\tend try\n"
                          "end repeat\n"
                          "if measured < 2 then return \"ERR\" & linefeed & \"Select at least two images.\"\n"
                          "return \"OK\" & linefeed & measured & linefeed & (firstWidth as string)\n");
}

Turn InDesignAdapter::imageWidthProposal(const Intent&, const HostContext&, const Hosts& hosts) {
    return read(imageSelectionScript(), hosts.applications, [](const std::string& text) {
        std::vector<std::string> lines;
        // `read` has already taken off the "OK", so the first line left is the count and the
        // second the width.
        for (const auto line : Text::splitLineFeeds(text))
            if (auto trimmed = Text::trimSpacesAndTabs(line); !trimmed.empty()) lines.push_back(std::move(trimmed));
        // The empty case is tested first because `front()` on an empty vector is undefined.
        const auto count = lines.empty() ? std::nullopt : Decimal::parse(lines.front());
        if (!count || *count < 2) return Turn::failure("Select at least two images.");
        const auto width = lines.size() > 1 ? lines[1] : "";
        // The width is only shown here and is not handed on. No expected count is given either,
        // unlike the caption proposal.
        return proposal("I found " + plural(*count, "selected image") + ".", changeLine(*count, "frame change", "Match " + width + " wide"), "",
                        "imageWidth", "");
    });
}

// The order of the parts is fixed: the id first, then four bounds in the order "geometric bounds"
// takes them. They are cast because the id must be a number for the lookup and the bounds must be
// reals. `changed` goes up after the bounds are set, so a row that fails does not count.
std::string InDesignAdapter::imageUndoScript(const std::vector<std::string>& rows) {
    return rangeUndo(rows, "set itemID to item 1 of parts as integer\n"
                           "set oneItem to page item id itemID of doc\n"
                           "set geometric bounds of oneItem to {item 2 of parts as real, item 3 of parts as real, "
                           "item 4 of parts as real, item 5 of parts as real}\n"
                           "set changed to changed + 1\n");
}

Turn InDesignAdapter::restoreImageWidths(const UndoRecord& record, const std::vector<std::string>& rows, const Hosts& hosts) {
    return runUndo(imageUndoScript(rows), record, hosts.applications);
}

// Leaves its verdict in `selected`: the style name decides first, and the text test can then only
// narrow it.
std::string InDesignAdapter::captionCreditScript(double size) {
    // The text is read only for captions, the few paragraphs that can hold a credit.
    return captionRowsScript("set selected to styleName contains \"caption\"\n"
                             "if selected then\n"
                             "\tset paragraphText to contents of p as string\n"
                             "\tset selected to paragraphText contains \"photo\" or paragraphText contains \"credit\" or "
                             "paragraphText contains \"©\"\n"
                             "end if\n",
                             size);
}

Turn InDesignAdapter::captionCreditProposal(const Intent& intent, const HostContext&, const Hosts& hosts) {
    const auto size = sizeArgument(intent.arguments, 8);
    return read(captionCreditScript(size), hosts.applications, [&](const std::string& text) {
        auto items = captionItems(text);
        const auto target = formatCoordinate(size) + " pt";
        if (items.empty())
            return Turn::answer("No photographer credits need to become " + target + ".",
                                "Kestrune looked in caption styles for photo, credit, or ©.");
        // The count and the preview are taken while `items` is still whole, since its contents are
        // moved into the payload below.
        const auto count = static_cast<std::int64_t>(items.size());
        auto preview = list(captionStyles(items), 8);
        return proposal(plural(count, "change") + ".", "Caption credit → " + target, std::move(preview), "captions",
                        JSONBox::encodeOrEmpty(CaptionPayload{size, std::move(items)}), count);
    });
}

}  // namespace kestrune
