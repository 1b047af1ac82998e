#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/adapters/writing/writing_hosts.h"
#include "core/model/turn.h"

namespace kestrune {

struct ApplicationHosts;
struct HostContext;

// Text the model wrote, turned into a paragraph insertion without reading the document: plain
// paragraphs in Helvetica 12 ("writing.fill"), or lines that open with size, colour and style
// words ("writing.write"). Both may name Pages or TextEdit themselves; TextEdit when nothing does.
namespace WritingAdapter {

// One line of a write request and the type it asked for.
struct StyledLine {
    std::string text;
    double size = 12;                               // in points
    std::string color;                              // a colour word ("grey" written "gray"), or empty
    std::string style;                              // "Bold", "Italic" or empty
    bool operator==(const StyledLine&) const = default;
};

// The text with every CR LF pair, then every other CR, turned into a line feed.
std::string normalizedLineBreaks(std::string_view text);
// The paragraphs of a text: split at blank lines when it has any (single line feeds then stay
// inside a paragraph), else at every line feed; each trimmed of white space, empty ones dropped.
std::vector<std::string> paragraphs(std::string_view text);
// The lines of a write request. Each line's words are read from the front while at least two
// remain: a size ("24", "24pt", 1 to 400 points), a colour word, "bold" or "italic", in any order
// and letter case; the first other word starts the text. A line without text gives nothing.
std::vector<StyledLine> styledLines(std::string_view text);

// The proposal of the paragraphs of the argument "text", or "The model didn't write any text.".
// Never throws.
Turn fillPreview(const std::map<std::string, std::string>& arguments, const HostContext& context, const ApplicationHosts& hosts);
// The proposal of the styled lines of the argument "lines", set in Helvetica's faces, or "The model
// didn't write any lines.". Never throws.
Turn writePreview(const std::map<std::string, std::string>& arguments, const HostContext& context, const Hosts& hosts);

}  // namespace WritingAdapter
}  // namespace kestrune
