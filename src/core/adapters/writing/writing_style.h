#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/adapters/writing/writing_app.h"
#include "core/adapters/writing/writing_hosts.h"
#include "core/adapters/writing/writing_payloads.h"
#include "core/model/turn.h"

namespace kestrune {

struct ApplicationHosts;
struct HostContext;
struct TextShare;

// Restyling ranges of characters of the front document: the script that sets fonts over ranges,
// applying and undoing such a change, and the change that restyles a share of the whole text.
namespace WritingAdapter {

// Which of a slice's two fonts a script sets: the one it is to get, or the one it had.
enum class SliceFont { next, recorded };

// The framed script that sets, for each slice, the chosen font and the recorded size over its
// characters, and answers "OK", then a line feed and `returning` when one is given.
std::string styleMutationScript(WritingApp app, const std::vector<WritingStyleSlice>& slices, SliceFont font,
                                std::optional<std::int64_t> returning);
// The mutation script towards every slice's next font, answering the sum of the spans.
std::string styleApplyScript(WritingApp app, const WritingStylePayload& payload);

// Applies a plan whose payload is a WritingStylePayload in the application the payload names, which
// must run; the success carries an undo record when the reply counts a changed character. Never throws.
Turn applyStyle(const ActionPlan& plan, const HostContext& context, const ApplicationHosts& hosts);
// Sets every slice of the record back to the font and size it had. Never throws.
Turn undoStyle(const UndoRecord& record, const HostContext& context, const ApplicationHosts& hosts);

// One stretch of uniform formatting of the document's text.
struct StyleRun {
    std::string font;
    double size = 12;
    std::int64_t length = 0;                        // in characters
    bool operator==(const StyleRun&) const = default;
};

// The text's length and its formatting runs, as the measure script reports them.
struct Measured {
    std::int64_t total = 0;                         // in characters, at least 1
    std::vector<StyleRun> runs;                     // in document order; may be empty
    bool operator==(const Measured&) const = default;
};

// The framed script that answers "OK", the number of characters of the text and one row per
// formatting run with characters (font name, size, length, split by the separator): Pages
// paragraphs, TextEdit attribute runs. It answers the error reply "There's no text to change." for
// an empty text.
std::string styleMeasureScript(WritingApp app);
// The measure reply read: none when its first line, after "OK", is not a character count of at
// least 1. Rows without a font field, a numeric size and a length of at least 1 are skipped.
std::optional<Measured> measured(std::string_view reply);

// The slices where the runs overlap the characters from `first` to `last` (counted from 1): each
// overlap keeps its run's font and size and gets the font the style word makes of it.
std::vector<WritingStyleSlice> runSlices(const std::vector<StyleRun>& runs, std::int64_t first, std::int64_t last,
                                         std::string_view style, FontStyler& fonts);
// The slices that a share of a text of `total` characters covers: the percentage of the total,
// rounded half away from zero, at least 1 and at most the total, from the start or the end. No
// runs count as one run of Helvetica 12 over the whole text.
std::vector<WritingStyleSlice> styleSlices(const std::vector<StyleRun>& runs, std::int64_t total, const TextShare& share,
                                           FontStyler& fonts);

// The proposal of restyling the share that the arguments "style", "percent" and "side" describe,
// or a failure. Never throws.
Turn stylePreview(const std::map<std::string, std::string>& arguments, const HostContext& context, const Hosts& hosts);

}  // namespace WritingAdapter
}  // namespace kestrune
