#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/adapters/writing/writing_app.h"
#include "core/adapters/writing/writing_hosts.h"
#include "core/model/turn.h"

namespace kestrune {

struct ApplicationHosts;
struct HostContext;

// Starting the writing applications, reading the whole front document, and the sentences,
// proposals and font names every writing skill shares.
namespace WritingAdapter {

// The failure of a preview whose context names neither writing application.
inline constexpr std::string_view noApplication = "Open the document in Pages or TextEdit, then ask again.";
// "Pages isn't running." and the like: the failure of an operation that needs the document and
// does not start the application.
std::string notRunning(WritingApp app);

// The argument of an intent, or the empty text when the intent has none.
std::string argument(const std::map<std::string, std::string>& arguments, std::string_view key);
// A proposal of this adapter: a document change whose plan goes back to "writing" with the action
// and payload bytes, expecting that many changes to land.
Turn proposal(std::string title, std::string detail, std::string preview, std::string action, std::string payload,
              std::int64_t expectedCount);

// The undo of a record whose payload (already decoded) names the application: it resolves by the
// bundle identifier first, else fails with "The undo record is unreadable."; fails with "Pages
// isn't running." and the like without starting it; runs the script built for it (30 s) and answers
// "Undone" with the record's summary, or the script's failure. Never throws.
Turn undoInRecordedApp(const UndoRecord& record, std::string_view bundleID, const HostContext& context, const ApplicationHosts& hosts,
                       const std::function<std::string(WritingApp)>& script);

// The whole front document as read once: the font name and point size of its first character,
// and all of its text.
struct Loaded {
    std::string font;
    double size = 12;
    std::string text;
    bool operator==(const Loaded&) const = default;
};

// Whether at least one process of the application runs.
bool isRunning(WritingApp app, const ApplicationHosts& hosts);
// Makes sure the application runs: none when it runs or comes up within 30 checks, pausing 0.2 s
// after each check that finds it not running; else "Pages isn't installed." when nothing lies at
// its application path, or "Pages didn't open." after the 30th check.
std::optional<std::string> launch(WritingApp app, const Hosts& hosts);

// The framed script that reads the whole document, answering "OK", the font name, the size and the
// text, split by the separator; the error reply "There's no text in the document." when it is empty.
std::string plainScript(WritingApp app);
// The document read by the plain script (30 s), or none: when the application does not run, the
// script fails or answers "ERR", or the reply is not "OK", the separator and three fields. The
// separator inside the text survives; a size that is not a number reads as 12. Never throws.
std::optional<Loaded> loadDocument(WritingApp app, const ApplicationHosts& hosts);
// The text of the front document of the application the context names (its bundle identifier,
// then its name), or none. Never throws.
std::optional<std::string> documentText(const HostContext& context, const ApplicationHosts& hosts);

}  // namespace WritingAdapter

// The PostScript name of the face that a style word turns a font into: "Bold" adds the bold
// trait, "Regular" removes bold and italic, any other word adds italic. Tabs are removed from the
// name first; a font that is not installed keeps that name. Never throws.
std::string styledFontName(std::string_view font, std::string_view style, FontStyler& fonts);

}  // namespace kestrune
