#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/confirmation.h"

namespace kestrune {

struct HostContext;

// What the model may run, read and touch. The model writes AppleScript (sometimes JavaScript
// inside it) for the front application; these checks decide, before anything is sent, whether a
// script may run at all and how far a change reaches. Every test reads the text as AppleScript
// reads its words: lower-cased, a line that ends in "¬" joined to the next, and every run of white
// space one space. Keyword tests are substring tests on that text unless a test says whole word.
// Nothing here keeps state or throws.
namespace Runtime {

// The answer to anything that would change the assistant's own code or the service.
inline constexpr std::string_view ownCode = "Kestrune won't change its own code, or the cloud.";

// What a script is offered as: a change, or a read that must leave the document as it is.
enum class Use { change, read };

// The sentence refusing the script, or none when it may run. The script is trimmed first; the
// rules go in order and the first that applies answers: empty, longer than 20,000 characters, the
// shell, another server, System Events or keystrokes, deleting the document or every item, listing
// a whole folder in Finder, the assistant's own code, and (for a read) any changing verb or the
// command send, open, save, empty or erase.
std::optional<std::string> refusal(std::string_view script, Use use);
// Whether the text reaches a shell or runs code outside the application: "do shell script",
// "osascript", raw Apple events, loaded or nested scripts, the Objective-C bridge, the JavaScript
// system calls, a terminal application.
bool reachesShell(std::string_view text);
// Whether the text sends something to another server: "open location", curl, uploads, URL
// sessions, sockets.
bool reachesServer(std::string_view text);
// Whether the script holds a changing verb ("set ", "delete ", "move ", "make ", "duplicate ",
// "close ", "quit", "insert ").
bool mutates(std::string_view script);

// Whether the path lies inside the assistant's sources, its application bundle or the service,
// in any letter case, backslashes counting as slashes.
bool namesOwnCodePath(std::string_view path);
// `ownCode` when the front application is the assistant itself, a file or folder in the context
// or among `extraPaths` lies inside its code, or the request asks to change that code; else none.
std::optional<std::string> ownCodeBarrier(std::string_view prompt, const HostContext& context, const std::vector<std::string>& extraPaths);

// The absolute, standardized location of the path ("~" expanded, "." and ".." removed), or none
// when it is empty or private: its standardized or its resolved form (links followed) names a
// key, keychain, credentials, cookies or ".env" location, or its resolved form lies in the
// assistant's own data folder.
std::optional<std::filesystem::path> allowed(std::string_view path, const std::filesystem::path& dataFolder);

// Whether an error or report text explains a scripting limit (read-only, not supported, …).
bool explainsALimit(std::string_view text);
// What a script of the model does, as the confirmation rules read it, the first that applies:
// external (destructive) when it reaches out into the world (sending, ordering, paying,
// publishing, unlocking, cancelling, deleting an account, entering a password or card details,
// opening a file or an application); destructive when it deletes, quits, erases, empties or moves
// to the trash, or closes without saving; a file write when it exports, saves or writes a file; a
// document change when it holds a changing verb; else a read.
Confirmation::Step classify(std::string_view script);
// As `classify` for the label of a window control: external when the label reaches out, or names
// a button that confirms, pays, deletes or sends or a field that asks for a password or card;
// else a document change.
Confirmation::Step classifyControl(std::string_view label);

}  // namespace Runtime
}  // namespace kestrune
