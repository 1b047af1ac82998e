#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/adapters/writing/writing_app.h"

namespace kestrune {

struct ApplicationHosts;

// The frame, the instruction text and the reply convention that every script of the writing
// adapter shares. A script answers "OK" on its first line and then its data, or "ERR" and then the
// lines of a message for the user; fields within a line are split by the unit separator.
namespace WritingAdapter {

inline constexpr char separator = '\x1f';

// The body inside the application's frame: a tell block to its bundle identifier that answers the
// error reply "Open a document first." when no document is open, then for Pages a block to the
// front document, and for TextEdit the same check again and doc set to document 1; the body
// indented within.
std::string documentScript(WritingApp app, std::string_view body);
// The first line of every Pages body except the undo of an insertion: the error reply "This Pages
// document has no body text." for a document without body text (a page layout). Empty for TextEdit.
std::string bodyTextCheck(WritingApp app);
// The script that makes a new document when the application has none, and answers "OK".
std::string openDocumentScript(WritingApp app);
// The AppleScript line that answers the error reply with that message.
std::string errorReturn(std::string_view message);

// The text as one field of an instruction line: every line break becomes U+2028 (a break within a
// paragraph) and every separator is dropped, so a field can never split its line or its fields.
std::string instructionField(std::string_view text);
// The lines' fields joined by the separator, the lines by line feeds, as an AppleScript string
// literal: backslashes doubled, double quotes escaped, and each line feed written "\n", so the
// script's own lines stay apart from the instructions' lines.
std::string instructionLiteral(const std::vector<std::vector<std::string>>& lines);

// Runs a script through the script runner and answers its reply. Throws KestruneError with the
// runner's sentence when the script fails, and with the message of an "ERR" reply, or
// `emptyMessage` when that message is empty and one is given.
std::string runScript(std::string_view script, double timeout, const ApplicationHosts& hosts,
                      const std::optional<std::string>& emptyMessage = std::nullopt);

}  // namespace WritingAdapter
}  // namespace kestrune
