#include "core/access/osa.h"

#include "core/access/automation_access.h"

#include "platform/application_hosts.h"
#include "platform/kestrune_error.h"
#include "platform/main_executor.h"
#include "platform/process_runner.h"
#include "platform/regex.h"
#include "platform/script_host.h"
#include "platform/temporary_file.h"
#include "platform/text.h"
#include "platform/workspace.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace kestrune {
namespace {

// AppleScript's largest integer: a longer time-out could not be written in its time-out block,
// and no caller waits years.
constexpr double longestTimeout = 536'870'911;

// A time-out that is not a finite number counts as one second; a longer one than any script could
// use is held to the longest.
double finiteSeconds(double timeout) {
    return std::isfinite(timeout) ? std::min(timeout, longestTimeout) : 1;
}

// The time-out block's whole seconds: rounded, halves away from zero, and at least 1.
long long blockSeconds(double timeout) {
    return std::max(1LL, std::llround(std::max(finiteSeconds(timeout), 0.0)));
}

std::string lowerTrimmed(std::string_view line) {
    return Text::lower(Text::trimSpacesAndTabs(line));
}

// One sentence for a script's error. A refused permission opens the Automation list, since only
// the user can lift it; a cancelled run or the system's "where is" question means the application
// could not be reached, and the user is never sent to look for it.
[[noreturn]] void fail(const ScriptError& error, Workspace& workspace) {
    const int number = error.number.value_or(0);
    const std::string message = error.message ? *error.message : error.briefMessage ? *error.briefMessage : "The application didn't answer.";
    if (number == -1743 || Text::mentions(message, "not authorized")) {
        AutomationAccess::openSettings(workspace);
        throw KestruneError("Allow Kestrune to control this application in Privacy & Security → Automation. System Settings is open.");
    }
    if (number == -128 || Text::mentions(message, "where is"))
        throw KestruneError("That application isn't available. Kestrune won't ask you to find it.");
    throw KestruneError(message);
}

// The work of a run, on the thread it is called on (the main thread).
std::string execute(std::string_view script, double timeout, const ApplicationHosts& hosts) {
    const auto text = OSA::located(script, hosts.workspace);
    // Asked once per reference; the answer is not used, as a refusal shows up as the script's own error.
    for (const auto& bundleID : OSA::bundleIDs(script))
        if (OSA::applicationURL(bundleID, hosts.workspace)) AutomationAccess::request(bundleID, hosts);
    const auto reply = hosts.scripts.run(OSA::prepared(text, timeout), std::chrono::seconds(blockSeconds(timeout)));
    if (!reply.prepared) throw KestruneError("Kestrune couldn't prepare that action.");
    if (reply.error) fail(*reply.error, hosts.workspace);
    return reply.text;
}

}  // namespace

std::string OSA::run(std::string_view script, double timeout, const ApplicationHosts& hosts) {
    return hosts.mainThread.run([&] { return execute(script, timeout, hosts); });
}

std::string OSA::prepared(std::string_view script, double timeout) {
    auto body = unwrapRun(script);
    if (declaresHandler(body)) return body;
    return "with timeout of " + std::to_string(blockSeconds(timeout)) + " seconds\n" + body + "\nend timeout";
}

std::string OSA::unwrapRun(std::string_view script) {
    const auto lines = Text::splitLineFeeds(script, true);
    const auto blank = [](std::string_view line) { return Text::trimSpacesAndTabs(line).empty(); };
    const auto first = std::find_if_not(lines.begin(), lines.end(), blank);
    const auto last = std::find_if_not(lines.rbegin(), lines.rend(), blank);
    if (first == lines.end() || first >= last.base() - 1) return std::string(script);
    const auto opening = lowerTrimmed(*first);
    if ((opening != "on run" && opening != "to run") || lowerTrimmed(*last) != "end run") return std::string(script);
    return Text::join(std::vector<std::string>(first + 1, last.base() - 1), "\n");
}

bool OSA::declaresHandler(std::string_view script) {
    static const Regex startsWithLetter("^\\p{L}");
    for (const auto line : Text::splitLineFeeds(script)) {
        const auto text = lowerTrimmed(line);
        if (!(text.starts_with("on ") || text.starts_with("to ")) || text.starts_with("on error")) continue;
        std::string rest = text.substr(3);
        std::replace(rest.begin(), rest.end(), '(', ' ');
        const auto pieces = Text::split(rest, " ");
        if (!pieces.empty() && startsWithLetter.search(pieces.front())) return true;
    }
    return false;
}

std::vector<std::string> OSA::bundleIDs(std::string_view script) {
    static const Regex reference("application id \"([^\"]+)\"");
    std::vector<std::string> found;
    for (const auto& match : reference.all(script)) found.push_back(*match.groups[0]);
    return found;
}

std::string OSA::located(std::string_view script, Workspace& workspace) {
    auto identifiers = bundleIDs(script);
    // Longest first, keeping the order of appearance among equals: when several applications are
    // missing, the sentence names the first in that order.
    std::stable_sort(identifiers.begin(), identifiers.end(),
                     [](const std::string& a, const std::string& b) { return Text::count(a) > Text::count(b); });
    std::string text(script);
    for (const auto& bundleID : identifiers) {
        const auto location = applicationURL(bundleID, workspace);
        if (!location) throw KestruneError(applicationName(bundleID, workspace) + " isn't available. Kestrune won't ask you to find it.");
        text = Text::replaceAll(text, "application id \"" + bundleID + "\"", "application " + appleQuoted(location->string()));
    }
    return text;
}

std::optional<std::filesystem::path> OSA::applicationURL(std::string_view bundleID, Workspace& workspace) {
    // A running copy wins over other installed copies: that is the one the user sees.
    const auto running = workspace.running(bundleID);
    if (!running.empty() && running.front().location) return running.front().location;
    return workspace.location(bundleID);
}

std::string OSA::applicationName(std::string_view bundleID, Workspace& workspace) {
    const auto running = workspace.running(bundleID);
    if (!running.empty() && !running.front().localizedName.empty()) return running.front().localizedName;
    if (const auto location = workspace.location(bundleID)) {
        auto name = workspace.displayName(*location);
        if (!name.empty()) return name;
    }
    const auto parts = Text::split(bundleID, ".");
    return parts.empty() ? "That application" : parts.back();
}

bool OSA::isRunning(std::string_view bundleID, Workspace& workspace) {
    return !workspace.running(bundleID).empty();
}

void OSA::compile(std::string_view script, ProcessRunner& processes) {
    const TemporaryFile source("kestrune-", ".applescript");
    source.write(script);
    // Made here, empty and private, so that the compiler writes into a file no one else can have put there.
    const TemporaryFile output("kestrune-", ".scpt");
    const auto result = runProcess("/usr/bin/osacompile", {"-o", output.path().string(), source.path().string()}, 30, processes);
    if (result.status == 0) return;
    const auto& said = result.standardError.empty() ? result.standardOutput : result.standardError;
    if (!said.empty()) throw KestruneError(said);
    const auto lines = Text::splitLineFeeds(script);
    const std::vector<std::string> opening(lines.begin(), lines.begin() + std::min<std::size_t>(lines.size(), 2));
    throw KestruneError("AppleScript didn't compile. " + Text::join(opening, " "));
}

OSA::ProcessResult OSA::runProcess(const std::filesystem::path& executable, const std::vector<std::string>& arguments, double timeout,
                                   ProcessRunner& processes) {
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(std::max(finiteSeconds(timeout), 0.0)));
    const auto outcome = processes.run({executable, arguments, std::nullopt, limit, std::nullopt});
    if (outcome.timedOut) throw KestruneError("The application took too long to answer.");
    const auto text = [](const std::string& bytes) { return Text::isUtf8(bytes) ? bytes : std::string(); };
    return {outcome.status, text(outcome.output), text(outcome.errors)};
}

std::string appleQuoted(std::string_view text) {
    return Text::quoted(Text::replaceAll(Text::replaceAll(text, "\\", "\\\\"), "\"", "\\\""));
}

std::string appleQuotedLine(std::string_view text) {
    return Text::replaceAll(appleQuoted(text), "\n", "\\n");
}

std::string appleQuotedList(const std::vector<std::string>& texts) {
    std::vector<std::string> literals;
    literals.reserve(texts.size());
    for (const auto& text : texts) literals.push_back(appleQuotedLine(text));
    return std::string("{").append(Text::join(literals, ", ")).append("}");
}

std::string indentedScript(std::string_view body, int depth) {
    if (body.ends_with('\n')) body.remove_suffix(1);
    const std::string tabs(static_cast<std::size_t>(depth), '\t');
    std::vector<std::string> lines;
    for (const auto line : Text::splitLineFeeds(body, true)) lines.push_back(line.empty() ? std::string() : tabs + std::string(line));
    return Text::join(lines, "\n");
}

std::string plainIdentifier(std::string_view bundleID) {
    // The whole text must match: "$" alone would let a final line break through.
    static const Regex plain("[A-Za-z0-9][A-Za-z0-9.-]*");
    return plain.matchesWhole(bundleID) ? std::string(bundleID) : std::string();
}

}  // namespace kestrune
