#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Reading the head of an HTTP/1.1 message: the text before its first CR LF CR LF, split into lines
// at CR LF only. Field names are ASCII tokens, so they are matched with ASCII letter folding, which
// decides what a full lower-casing would.
namespace kestrune::HttpHead {

// Calls `visit` with each non-empty line of the head, in order, until it answers true.
template <class Visit>
void forEachLine(std::string_view head, Visit visit) {
    while (!head.empty()) {
        const auto end = head.find("\r\n");
        const auto line = head.substr(0, end);
        if (!line.empty() && visit(line)) return;
        if (end == std::string_view::npos) return;
        head.remove_prefix(end + 2);
    }
}

// Whether the text begins with the lower-case prefix once its ASCII letters are lower-cased.
bool beginsFolded(std::string_view text, std::string_view lowerPrefix);
// Whether the line is a field named `name` (any ASCII letter case): the name, then a colon at once.
bool names(std::string_view line, std::string_view name);
// The value of a field line: the text after its first colon, spaces and tabs trimmed ("" without one).
std::string value(std::string_view line);
// The value of the first line named `name` (any letter case); none without one.
std::optional<std::string> field(std::string_view head, std::string_view name);
// The first Content-Length line's value; 0 without one or when it is not a decimal integer. Digits
// beyond the 64-bit range give the largest (or, with "-", the smallest) value, never 0, so that
// such a message is turned away as too large rather than read as bodiless.
std::int64_t contentLength(std::string_view head);

}  // namespace kestrune::HttpHead
