#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

struct ApplicationHosts;
class ProcessRunner;
class Workspace;

// The one place where an AppleScript text is handed to the system. Every failure is a
// KestruneError whose sentence is the one the user sees. Nothing is kept between calls.
namespace OSA {

// What a command-line tool left behind. A stream that is not UTF-8 reads as the empty text.
struct ProcessResult {
    int status = 0;  // the exit status, or the number of the signal that ended the tool
    std::string standardOutput;
    std::string standardError;
    bool operator==(const ProcessResult&) const = default;
};

// Runs the script on the main thread (at once when called there, else waiting for it) and answers
// its result's text, empty when it has none. Before anything is sent, applications named by bundle
// identifier are located (an uninstalled one fails with "… isn't available. Kestrune won't ask you
// to find it.") and asked for automation permission. `timeout` is in seconds; one that is not a
// finite number counts as 1.
std::string run(std::string_view script, double timeout, const ApplicationHosts& hosts);

// The text that is actually run: the script without an enclosing run handler and, unless it
// declares a handler, inside a time-out block of the time-out rounded (halves away from zero) to
// whole seconds, at least 1.
std::string prepared(std::string_view script, double timeout);
// The lines strictly between an "on run" or "to run" first line and an "end run" last line (blank
// lines around them ignored, letter case too), or the script unchanged.
std::string unwrapRun(std::string_view script);
// Whether a line begins with "on " or "to " (not "on error") followed by a name starting with a letter.
bool declaresHandler(std::string_view script);
// The script with every `application id "…"` reference turned into a reference to the
// application's location. Throws the "… isn't available" KestruneError for an uninstalled one.
std::string located(std::string_view script, Workspace& workspace);
// The bundle identifiers the script names through `application id "…"`, in order, repeats kept.
std::vector<std::string> bundleIDs(std::string_view script);

// Where the application is: the first running process's bundle, else the installed location, else none.
std::optional<std::filesystem::path> applicationURL(std::string_view bundleID, Workspace& workspace);
// A name for the application to use in a sentence; never empty ("That application" at worst).
std::string applicationName(std::string_view bundleID, Workspace& workspace);
// Whether at least one process of the application runs.
bool isRunning(std::string_view bundleID, Workspace& workspace);

// Checks that the script compiles, through the system's AppleScript compiler, in two private
// temporary files removed on every path. Throws KestruneError with the compiler's own message,
// else "AppleScript didn't compile. " and the script's first two non-empty lines; a compiler that
// cannot start passes its sentence on.
void compile(std::string_view script, ProcessRunner& processes);
// Runs a tool within `timeout` seconds. Throws "The application took too long to answer." past
// it, and the runner's sentence when the tool cannot start.
ProcessResult runProcess(const std::filesystem::path& executable, const std::vector<std::string>& arguments, double timeout,
                         ProcessRunner& processes);

}  // namespace OSA

// The text as an AppleScript string literal: backslashes doubled, double quotes escaped, the whole
// in double quotes.
std::string appleQuoted(std::string_view text);
// As appleQuoted, with each line feed written as the escape "\n": the literal keeps to one line of
// the script, so no text inside it can read as a line of the script (a handler's "on" line, or the
// start of a line that indenting would shift). AppleScript reads the same text back.
std::string appleQuotedLine(std::string_view text);
// The texts as an AppleScript list: their appleQuotedLine literals joined by ", " inside braces
// ("{}" for none).
std::string appleQuotedList(const std::vector<std::string>& texts);
// Every line of a script body with `depth` tabs before it, empty lines left empty, and no line feed
// at the end (one final line feed of the body is dropped). A line break inside a literal would be
// indented too: write such literals with appleQuotedLine.
std::string indentedScript(std::string_view body, int depth);

// The bundle identifier when it is plain (a letter or digit, then letters, digits, full stops and
// hyphens), else the empty text. Only a plain identifier may be written into a script: any other
// could close the script's quotes and add statements of its own.
std::string plainIdentifier(std::string_view bundleID);

}  // namespace kestrune
