#include "core/runtime/script_checks.h"

#include "core/model/host_context.h"

#include "platform/data_paths.h"
#include "platform/regex.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <system_error>

namespace kestrune {
namespace {

// The text as AppleScript reads its words, which is how every check here reads it: lower-cased,
// a line that ends in "¬" joined to the next, and every run of white space one space. Otherwise
// "do  shell script", a tab between the words or a continued line would pass for harmless.
std::string normalized(std::string_view text) {
    static const Regex continuation("\\x{00AC}\\h*\\R");
    static const Regex whiteSpace("\\p{White_Space}+");
    return whiteSpace.replaceAll(continuation.replaceAll(Text::lower(text), " "), " ");
}

bool containsAny(std::string_view text, std::initializer_list<std::string_view> pieces) {
    return std::any_of(pieces.begin(), pieces.end(), [text](std::string_view piece) { return text.find(piece) != std::string_view::npos; });
}

// A whole-word test for a list of words: one of them at the start of the text or after white
// space, with a word boundary after it. A word after an opening parenthesis does not count.
Regex wholeWords(std::string_view alternatives) {
    return Regex("(^|\\s)(?:" + std::string(alternatives) + ")\\b");
}

// A whole-word test for the commands of a script: as `wholeWords`, and also directly after an
// opening parenthesis, where AppleScript takes a command as readily as after a space ("(send m)").
Regex commandWords(std::string_view alternatives) {
    return Regex("(^|[\\s(])(?:" + std::string(alternatives) + ")\\b");
}

// The changing verbs. A read refuses the first seven; "insert " only marks a change, since a read
// script may well mention inserting without doing it.
constexpr std::array<std::string_view, 8> changingVerbs{"set ", "delete ", "move ", "make ", "duplicate ", "close ", "quit", "insert "};

bool holdsChangingVerb(std::string_view normal, std::size_t verbs) {
    return std::any_of(changingVerbs.begin(), changingVerbs.begin() + verbs,
                       [normal](std::string_view verb) { return normal.find(verb) != std::string_view::npos; });
}

// Commands that set nothing in the document yet act beyond it: they send, open (and so may run) a
// file or an application, save, empty or erase. A read refuses them as it refuses the changing
// verbs; as commands only, so "saved", "isEmpty" or a quoted "send" stay readable.
bool holdsOutwardCommand(std::string_view normal) {
    static const Regex commands = commandWords("send|open|save|empty|erase");
    return commands.search(normal);
}

// A read that runs JavaScript inside the application and calls one of its changing methods would
// change the document as surely as a "set" does.
bool changesThroughJavaScript(std::string_view normal) {
    return containsAny(normal, {"do javascript", "do script", "doscript"}) &&
           containsAny(normal, {".remove(", ".close(", ".save(", ".saveas(", ".duplicate(", ".add(", ".move(", ".resize("});
}

bool namesOwnCodeMarker(std::string_view slashedLowered) {
    return containsAny(slashedLowered, {"/kestrune/sources/", "/sources/kestrune/", "/sources/kestrunecore/", "/sources/kestruneservice/",
                                        "/sources/kestrunecloud/", "kestrune.app/contents", "/kestrune-cloud/"});
}

bool mentionsOwnCode(std::string_view text) {
    const auto lowered = Text::lower(Text::replaceAll(text, "\\", "/"));
    return namesOwnCodeMarker(lowered) || containsAny(lowered, {"app.kestrune.mac", "kestrune.app"});
}

bool asksToChangeOwnCode(std::string_view request) {
    const auto lowered = Text::lower(request);
    if (mentionsOwnCode(lowered)) return true;
    if (!containsAny(lowered, {"change", "edit", "rewrite", "modify", "patch", "update", "fix", "refactor", "commit", "delete", "write",
                               "alter", "replace"}))
        return false;
    if (containsAny(lowered, {"kestrune cloud", "kestrune-cloud", "kestrunecloud"})) return true;
    // ".cpp" is the extension of the assistant's own sources.
    if (lowered.find("kestrune") != std::string::npos && containsAny(lowered, {"code", "source", ".cpp", "server"})) return true;
    return lowered.find("the cloud") != std::string::npos && containsAny(lowered, {"code", "source", "server", ".cpp"});
}

bool privatePath(std::string_view path) {
    return containsAny(Text::lower(path), {".ssh", "keychains", ".aws", ".gnupg", "cookies", ".env"});
}

bool shellIn(std::string_view normal) {
    return containsAny(normal, {"do shell script", "osascript", "«event", "<<event", "run script", "load script", "store script",
                                "use framework", "current application's", "call method", "app.system(", "system.callsystem(", ".execute()",
                                "application \"terminal\"", "com.apple.terminal", "iterm"});
}

bool serverIn(std::string_view normal) {
    return containsAny(normal, {"open location", "curl ", "upload ", "nsurl", "new socket", "url access scripting"});
}

bool externalIn(std::string_view normal) {
    static const Regex externalWords = wholeWords("submit|purchase|publish");
    // Sending anything, and opening a file, a folder or an application, which may run a script
    // file or the application's code; "open for access" only reads or writes a file.
    static const Regex externalCommands = commandWords("send|open(?! for access)");
    return containsAny(normal, {"send mail", "send email", "send message", "place order", "buy now", "pay now", "checkout",
                                "transfer domain", "authorization code", "unlock domain", "cancel subscription", "delete account",
                                "wire transfer"}) ||
           externalWords.search(normal) || externalCommands.search(normal);
}

// Nothing brings an external step back, so it is as destructive as a step gets.
constexpr Confirmation::Step externalStep{Confirmation::Kind::action, Risk::destructive, true};

// "." and ".." removed, and no separator at the end unless the path is the root.
std::filesystem::path standardized(const std::filesystem::path& path) {
    auto normal = path.lexically_normal();
    if (!normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();
    return normal;
}

// Whether the resolved location is the assistant's own folder or lies inside it: its stand-in
// keychain and the tokens of its links are no more the model's to read than a key folder. The
// folder is resolved too, so a link on its own path cannot set the two apart.
bool withinAssistantFolder(const std::filesystem::path& resolved, const std::filesystem::path& folder) {
    std::error_code error;
    const auto canonical = std::filesystem::weakly_canonical(folder, error);
    const auto own = standardized(error ? folder : canonical);
    return std::mismatch(own.begin(), own.end(), resolved.begin(), resolved.end()).first == own.end();
}

}  // namespace

bool Runtime::reachesShell(std::string_view text) {
    return shellIn(normalized(text));
}

bool Runtime::reachesServer(std::string_view text) {
    return serverIn(normalized(text));
}

std::optional<std::string> Runtime::refusal(std::string_view script, Use use) {
    const auto trimmed = Text::trim(script);
    if (trimmed.empty()) return "The script is empty.";
    // A text of at most 20,000 bytes cannot hold more characters, so only longer ones are counted.
    if (trimmed.size() > 20'000 && Text::count(trimmed) > 20'000) return "That script is too long.";
    const auto normal = normalized(trimmed);
    if (shellIn(normal)) return "Kestrune won't run the shell.";
    if (serverIn(normal)) return "Kestrune won't send this to another server.";
    if (containsAny(normal, {"system events", "systemevents", "keystroke", "key code"}))
        return "Use the application's own command, or press or type the named control.";
    if (containsAny(normal, {"delete every", "delete all", "delete document"})) return "Kestrune won't delete the document or every item.";
    if (containsAny(normal, {"entire contents", "every file", "every folder of"}))
        return "That would make Finder list a whole folder on its main thread and freeze.";
    if (mentionsOwnCode(normal)) return std::string(ownCode);
    if (use == Use::read && (holdsChangingVerb(normal, 7) || holdsOutwardCommand(normal) || changesThroughJavaScript(normal)))
        return "That script would change the document. Use execute_script to change it, or inspect to read it.";
    return std::nullopt;
}

bool Runtime::mutates(std::string_view script) {
    return holdsChangingVerb(normalized(script), changingVerbs.size());
}

bool Runtime::namesOwnCodePath(std::string_view path) {
    return namesOwnCodeMarker(Text::lower(Text::replaceAll(path, "\\", "/")));
}

std::optional<std::string> Runtime::ownCodeBarrier(std::string_view prompt, const HostContext& context,
                                                   const std::vector<std::string>& extraPaths) {
    if (context.bundleID == "app.kestrune.mac") return std::string(ownCode);
    std::vector<std::string> paths = context.finderPaths;
    paths.insert(paths.end(), extraPaths.begin(), extraPaths.end());
    if (context.documentPath) paths.push_back(*context.documentPath);
    if (context.finderDirectory) paths.push_back(*context.finderDirectory);
    if (std::any_of(paths.begin(), paths.end(), [](const std::string& path) { return namesOwnCodePath(path); })) return std::string(ownCode);
    if (asksToChangeOwnCode(prompt)) return std::string(ownCode);
    return std::nullopt;
}

std::optional<std::filesystem::path> Runtime::allowed(std::string_view path, const std::filesystem::path& dataFolder) {
    const auto trimmed = Text::trim(path);
    if (trimmed.empty()) return std::nullopt;
    std::error_code error;
    const auto absolute = std::filesystem::absolute(DataPaths::expandTilde(trimmed), error);
    if (error) return std::nullopt;
    const auto location = standardized(absolute);
    if (privatePath(location.string())) return std::nullopt;
    // A harmless name may be a link into a private folder; the folder it resolves to decides.
    const auto resolved = std::filesystem::weakly_canonical(location, error);
    const auto reached = error ? location : standardized(resolved);
    if (privatePath(reached.string()) || withinAssistantFolder(reached, dataFolder)) return std::nullopt;
    return location;
}

bool Runtime::explainsALimit(std::string_view text) {
    return containsAny(Text::lower(text), {"scripting", "does not support", "doesn't support", "do not support", "not supported",
                                           "cannot set", "can't set", "cannot be set", "can't be set", "read-only", "read only", "no such",
                                           "isn't writable", "not writable"});
}

Confirmation::Step Runtime::classify(std::string_view script) {
    static const Regex destructive = commandWords("delete|quit|erase");
    static const Regex file = commandWords("export|save|write");
    const auto normal = normalized(script);
    if (externalIn(normal)) return externalStep;
    // Emptying the trash and closing without saving lose what cannot be brought back; moving to
    // the trash is deleting as Finder does it.
    if (destructive.search(normal) || containsAny(normal, {"empty trash", "empty the trash", "to trash", "to the trash", "saving no"}))
        return {Confirmation::Kind::action, Risk::destructive, false};
    if (file.search(normal) || normal.find("open for access") != std::string::npos)
        return {Confirmation::Kind::fileWrite, Risk::destructive, false};
    return {Confirmation::Kind::action, holdsChangingVerb(normal, changingVerbs.size()) ? Risk::document : Risk::read, false};
}

Confirmation::Step Runtime::classifyControl(std::string_view label) {
    static const Regex externalWords =
        wholeWords("unlock|transfer|cancel|pay|checkout|confirm|subscribe|unsubscribe|delete|send|buy");
    const auto normal = normalized(label);
    if (externalIn(normal) || externalWords.search(normal) || containsAny(normal, {"password", "credit card", "card number", "cvv"}))
        return externalStep;
    return {Confirmation::Kind::action, Risk::document, false};
}

}  // namespace kestrune
