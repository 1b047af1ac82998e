/*
 * Checks how AppleScript text is made ready, compiled and run. A script has its plain run handler
 * removed, its application ids replaced by bundle paths and, unless it declares handlers, a
 * timeout block put around it; then permission is checked and it runs on the main thread. Failures
 * from any stage arrive as one sentence, which failureOf() captures for comparison. Fakes stand in
 * for the workspace, permissions, script host and compiler, while one test starts real processes.
 */
#include "core/access/osa.h"

#include "platform/files.h"
#include "platform/process_runner.h"

#include "fakes/failure_sentence.h"
#include "fakes/fake_application_hosts.h"
#include "fakes/fake_process_runner.h"
#include "fakes/fake_workspace.h"

#include <cmath>
#include <limits>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace kestrune {
namespace {

// Builds the expected wrapper. The body is inserted without added indentation, so an empty body
// leaves one blank line between the two block lines, and the unit stays "seconds" even for 1.
std::string timeoutBlock(int seconds, std::string_view body) {
    return "with timeout of " + std::to_string(seconds) + " seconds\n" + std::string(body) + "\nend timeout";
}

// Halves round up (2.5 gives 3, 119.5 gives 120) and the result is never below 1, so 0.4, 0 and
// -7.5 all become 1. A huge finite value is capped at 536870911, but infinity is not treated as
// huge: like NaN it falls back to 1.
TEST(OSATest, RoundsTheTimeoutIntoABlockAroundTheScript) {
    struct Case { double timeout; int seconds; };
    const double infinity = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {0.4, 1}, {2.5, 3}, {119.5, 120}, {60, 60}, {1.49, 1}, {0, 1}, {-7.5, 1},
        {std::nan(""), 1}, {infinity, 1}, {-infinity, 1}, {1e300, 536870911},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timeout);
        EXPECT_EQ(OSA::prepared("return 1", c.timeout), timeoutBlock(c.seconds, "return 1"));
    }
}

// AppleScript allows handlers only at the top level of a script, not inside a timeout block. A
// script that still declares one after unwrapping therefore has to be sent bare and goes without
// the block.
TEST(OSATest, UnwrapsARunHandlerAndLeavesHandlerScriptsWithoutABlock) {
    struct Case { std::string_view script, unwrapped; bool handler; std::string prepared; };
    // Two spellings of one run handler share this result: four spaces, an inner blank line and two
    // spaces all survive, since only the handler's first and last lines are dropped.
    const std::string indented = timeoutBlock(10, "    display dialog \"hi\"\n\n  beep");
    // The handler goes only when its opening line is the first non-blank line and its "end run"
    // the last. In the third row the text ends with "end say", so it stays whole. In the fourth
    // the outer pair goes, but the helper inside still makes the script bare.
    const Case cases[] = {
        // The run handler goes; the statements keep their own indentation, blank lines too.
        {"on run\n    display dialog \"hi\"\n\n  beep\nend run", "    display dialog \"hi\"\n\n  beep", false, indented},
        {"\n \t\nTO RUN \n    display dialog \"hi\"\n\n  beep\n\tEnd Run\t\n\n", "    display dialog \"hi\"\n\n  beep", false, indented},
        // Unwrapped, then found to declare a handler: it runs bare.
        {"on run\nsay(\"x\")\nend run\non say(t)\nreturn t\nend say", "on run\nsay(\"x\")\nend run\non say(t)\nreturn t\nend say",
         true, "on run\nsay(\"x\")\nend run\non say(t)\nreturn t\nend say"},
        {"on run\nreturn helper()\nto helper()\nreturn 2\nend helper\nend run", "return helper()\nto helper()\nreturn 2\nend helper",
         true, "return helper()\nto helper()\nreturn 2\nend helper"},
        {"on open theFiles\nend open", "on open theFiles\nend open", true, "on open theFiles\nend open"},
        {"on éclat()\nend éclat", "on éclat()\nend éclat", true, "on éclat()\nend éclat"},
        // A run handler with parameters is not stripped, but it is a handler.
        {"on run argv\nreturn argv\nend run", "on run argv\nreturn argv\nend run", true, "on run argv\nreturn argv\nend run"},
        // The error line of a try block, or a line that only looks like one, declares nothing.
        {"try\nbeep\non error msg\nreturn msg\nend try", "try\nbeep\non error msg\nreturn msg\nend try", false,
         timeoutBlock(10, "try\nbeep\non error msg\nreturn msg\nend try")},
        {"to 1\non \"x\"\nset on_x to 1", "to 1\non \"x\"\nset on_x to 1", false, timeoutBlock(10, "to 1\non \"x\"\nset on_x to 1")},
        {"on (x)\nend", "on (x)\nend", true, "on (x)\nend"},
        // No body, one line, or CR LF lines (a CR LF pair is no line feed, so this is one line).
        {"on run\nend run", "", false, timeoutBlock(10, "")},
        {"on run", "on run", true, "on run"},
        {"on run\r\nbeep\r\nend run", "on run\r\nbeep\r\nend run", true, "on run\r\nbeep\r\nend run"},
        {"", "", false, timeoutBlock(10, "")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(OSA::unwrapRun(c.script), c.unwrapped);
        // The question is put to the unwrapped text because a run handler counts as a handler
        // itself: asked of the original, the first row would say true and lose its timeout block.
        EXPECT_EQ(OSA::declaresHandler(c.unwrapped), c.handler);
        EXPECT_EQ(OSA::prepared(c.script, 10), c.prepared);
    }
}

// Only backslashes and double quotes are escaped; line breaks and accented letters pass through. A
// backslash followed by a quote becomes four characters, two for each, so a backslash added for a
// quote must not be doubled again.
TEST(OSATest, QuotesTextsAsAppleScriptLiterals) {
    struct Case { std::string_view text, quoted; };
    const Case cases[] = {
        {"", "\"\""},
        {"/Applications/Pages.app", "\"/Applications/Pages.app\""},
        {"/Volumes/My \"Best\" Disk/a\\b.app", "\"/Volumes/My \\\"Best\\\" Disk/a\\\\b.app\""},
        {"\\\"", "\"\\\\\\\"\""},
        {"Résumé\nend tell", "\"Résumé\nend tell\""},
    };
    for (const auto& c : cases) EXPECT_EQ(appleQuoted(c.text), c.quoted) << c.text;
}

TEST(OSATest, KeepsOneLineLiteralsAndIndentsBodies) {
    // Each line feed turns into the two characters backslash and n, while the carriage return
    // stays raw. The backslash already in the text is doubled first, so a written \n remains
    // distinct from a real line break.
    EXPECT_EQ(appleQuotedLine("on run\n\"a\\n\"\r\nend"), "\"on run\\n\\\"a\\\\n\\\"\r\\nend\"");
    EXPECT_EQ(appleQuotedLine("plain"), appleQuoted("plain"));
    // List items use the one-line form, so the line feed in the second item is escaped and the
    // list stays on one line.
    EXPECT_EQ(appleQuotedList({"Ada \"A\" Lovelace", "two\nlines", ""}), "{\"Ada \\\"A\\\" Lovelace\", \"two\\nlines\", \"\"}");
    EXPECT_EQ(appleQuotedList({}), "{}");
    // Two tabs go before each non-blank line, on top of its own indentation, so beep ends up with
    // three. The blank line gets none, and the final line feed is dropped.
    EXPECT_EQ(indentedScript("set a to 1\n\nrepeat\n\tbeep\nend repeat\n", 2), "\t\tset a to 1\n\n\t\trepeat\n\t\t\tbeep\n\t\tend repeat");
    EXPECT_EQ(indentedScript("", 1), "");
}

// The identifier comes back unchanged or not at all; nothing is repaired or trimmed. Letters and
// digits mean ASCII ones, with the full stop and hyphen allowed after the first character, so an
// underscore, a space or "ä" rejects the whole text.
TEST(OSATest, LetsOnlyPlainBundleIdentifiersIntoScripts) {
    struct Case { std::string_view bundleID; bool plain; };
    const Case cases[] = {
        {"com.apple.TextEdit", true},
        {"com.adobe.Photoshop", true},
        {"org.mozilla.firefox-beta", true},
        {"9x.app", true},
        {"a", true},
        {"", false},
        {".com.apple", false},                  // must begin with a letter or digit
        {"-app", false},
        {"com.apple.TextEdit\"", false},        // a quote would close the script's text
        {"x\"\ndo shell script \"id", false},
        {"com.apple.TextEdit\n", false},        // not even a final line break
        {"com apple", false},
        {"com_apple", false},
        {"com.äpple", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundleID);
        EXPECT_EQ(plainIdentifier(c.bundleID), c.plain ? std::string(c.bundleID) : std::string());
    }
}

TEST(OSATest, LocatesEveryApplicationReferenceOrNamesTheMissingApplication) {
    FakeWorkspace workspace;
    workspace.install("com.apple.finder", "/System/Library/CoreServices/Finder.app");
    workspace.install("com.adobe.Photoshop", "/Applications/Adobe Photoshop 2025/Adobe Photoshop 2025.app");
    // A running copy is preferred over the installed one.
    workspace.install("com.apple.iWork.Pages", "/Applications/Pages.app");
    // The running copy's path contains quotes on purpose: it has to be escaped again when it is
    // written into the script as a literal.
    workspace.launch({501, "com.apple.iWork.Pages", "/Volumes/Work/Pages \"Beta\".app", "Pages"});

    const std::string script =
        "tell application id \"com.apple.finder\"\nset p to application id \"com.apple.iWork.Pages\"\nend tell\n"
        "tell application id \"com.apple.finder\" to activate\ntell application \"TextEdit\" to activate\n"
        "tell application id \"com.adobe.Photoshop\" to activate";
    // Identifiers come in script order with repeats kept, so Finder appears twice. TextEdit,
    // addressed by name, adds nothing.
    EXPECT_EQ(OSA::bundleIDs(script), (std::vector<std::string>{"com.apple.finder", "com.apple.iWork.Pages", "com.apple.finder",
                                                                "com.adobe.Photoshop"}));
    // Only the reference itself changes, from application id "..." to application "path"; the
    // words around it, such as "set p to" and "to activate", are untouched.
    EXPECT_EQ(OSA::located(script, workspace),
              "tell application \"/System/Library/CoreServices/Finder.app\"\nset p to application \"/Volumes/Work/Pages \\\"Beta\\\".app\"\n"
              "end tell\ntell application \"/System/Library/CoreServices/Finder.app\" to activate\ntell application \"TextEdit\" to activate\n"
              "tell application \"/Applications/Adobe Photoshop 2025/Adobe Photoshop 2025.app\" to activate");
    // Only exact references count: other spacing, letter case or quoting is left as written.
    const std::string loose = "tell application \"Finder\"\ntell Application Id \"com.x\"\ntell application id 'com.y'\napplication id \"\"";
    // Four near misses: a name without id, capital letters, single quotes and an empty identifier.
    // None is collected, so locating has nothing to look up and cannot fail.
    EXPECT_TRUE(OSA::bundleIDs(loose).empty());
    EXPECT_EQ(OSA::located(loose, workspace), loose);

    // The application is neither installed nor running here, so the sentence can only use the last
    // part of its identifier.
    EXPECT_EQ(failureOf([&] { OSA::located("tell application id \"com.adobe.InDesign\" to activate", workspace); }),
              "InDesign isn't available. Kestrune won't ask you to find it.");
    // Of several missing applications, the longest identifier is named.
    EXPECT_EQ(failureOf([&] { OSA::located("application id \"com.a.Short\"\napplication id \"com.b.Longest\"", workspace); }),
              "Longest isn't available. Kestrune won't ask you to find it.");
}

// A name is looked for in a fixed order: the first running process, the installed bundle's display
// name, the last non-empty part of the identifier, then a general phrase. For "org.example..Tool."
// the empty part after the final stop is skipped, which leaves "Tool"; "..." has no part to offer.
TEST(OSATest, NamesAndFindsApplicationsThroughTheWorkspace) {
    FakeWorkspace workspace;
    workspace.install("com.adobe.InDesign", "/Applications/Adobe InDesign 2025/Adobe InDesign 2025.app");
    workspace.install("com.apple.TextEdit", "/System/Applications/TextEdit.app");
    workspace.name("/System/Applications/TextEdit.app", "Text Editor");
    // Two processes share the Notes identifier. The first has no bundle location and the second
    // has one, which shows below that the search does not move on to a later process.
    workspace.launch({900, "com.apple.Notes", std::nullopt, "Notes"});
    workspace.launch({901, "com.apple.Notes", "/Applications/Second Notes.app", "Notes 2"});
    workspace.launch({902, "com.apple.Keynote", std::nullopt, ""});

    struct Case { std::string_view bundleID, name; };
    const Case cases[] = {
        {"com.apple.Notes", "Notes"},                   // the first running process's own name
        {"com.adobe.InDesign", "Adobe InDesign 2025"},  // the installed bundle's display name
        {"com.apple.TextEdit", "Text Editor"},
        {"com.apple.Keynote", "Keynote"},               // an unnamed process: the identifier's last part
        {"org.example..Tool.", "Tool"},
        {"", "That application"},
        {"...", "That application"},
    };
    for (const auto& c : cases) EXPECT_EQ(OSA::applicationName(c.bundleID, workspace), c.name) << c.bundleID;

    // The first running process decides even when it has no bundle location.
    EXPECT_EQ(OSA::applicationURL("com.apple.Notes", workspace), std::nullopt);
    // Nothing is running under this identifier, so the installed location is used.
    EXPECT_EQ(OSA::applicationURL("com.apple.TextEdit", workspace), "/System/Applications/TextEdit.app");
    // Running is decided by the process list alone: Keynote counts without a name or location,
    // while an installed but unlaunched TextEdit does not.
    EXPECT_TRUE(OSA::isRunning("com.apple.Keynote", workspace));
    EXPECT_FALSE(OSA::isRunning("com.apple.TextEdit", workspace));
}

TEST(OSATest, CompilesInPrivateTemporaryFilesRemovedOnEveryPath) {
    FakeProcessRunner processes;
    // Collects both paths of each compiler run, because their removal can be checked only after
    // compile() has returned or thrown.
    std::vector<std::filesystem::path> seen;
    std::string source;
    // The tool below captures this by reference, so the loop can change the compiler's outcome
    // without installing a new tool.
    ProcessOutcome answer;
    processes.tool([&](const ProcessRequest& request) {
        // While the compiler runs, both files exist, are the owner's alone, and the source holds the script.
        EXPECT_EQ(request.executable, "/usr/bin/osacompile");
        EXPECT_EQ(request.timeout, std::chrono::seconds(30));
        EXPECT_EQ(request.arguments.size(), 3u);
        EXPECT_EQ(request.arguments.at(0), "-o");
        // The output file follows -o and the source comes last. Both must already exist when the
        // compiler starts, the output included, so that its permissions are set before anything is
        // written to it.
        for (const auto& path : {request.arguments.at(1), request.arguments.at(2)}) {
            struct stat info{};
            EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
            // The mask keeps the permission bits together with the set-id and sticky bits, so 0600
            // means read and write for the owner and nothing else.
            EXPECT_EQ(info.st_mode & 07777, 0600u) << path;
            seen.emplace_back(path);
        }
        EXPECT_TRUE(request.arguments.at(1).ends_with(".scpt"));
        EXPECT_TRUE(request.arguments.at(2).ends_with(".applescript"));
        EXPECT_TRUE(std::filesystem::path(request.arguments.at(2)).filename().string().starts_with("kestrune-"));
        source = Files::read(request.arguments.at(2)).value_or("(unreadable)");
        // Writing the output as the real tool would makes the later check cover a compiled file
        // too, not just an untouched placeholder.
        Files::writeAtomically(request.arguments.at(1), "compiled");
        return answer;
    });
    // The leading blank line, the indentation and the inner blank line let the rows show both that
    // the source is written unchanged and how it is shortened in a failure sentence.
    const std::string script = "\n  tell application \"Finder\"\n\nactivate\nend tell";
    struct Case { ProcessOutcome outcome; std::string failure; };
    // On a failing status, standard error wins over standard output, and output is used only when
    // error is empty. With both empty, the sentence quotes the script's first two non-blank lines
    // joined by a space; the three spaces before "tell" are the separator plus the line's own
    // indentation. A timeout is a failure even with status 0.
    const Case cases[] = {
        {{0, "", "", false}, "(no error)"},
        {{1, "ignored", "/tmp/x.applescript:12:13: syntax error: Expected end of line. (-2741)\n", false},
         "/tmp/x.applescript:12:13: syntax error: Expected end of line. (-2741)\n"},
        {{1, "only on standard output", "", false}, "only on standard output"},
        {{1, "", "", false}, "AppleScript didn't compile.   tell application \"Finder\" activate"},
        {{0, "", "", true}, "The application took too long to answer."},
    };
    for (const auto& c : cases) {
        answer = c.outcome;
        EXPECT_EQ(failureOf([&] { OSA::compile(script, processes); }), c.failure);
        EXPECT_EQ(source, script);
    }
    // A compiler that cannot be started raises its own error, which must pass through unchanged.
    // The empty script takes the same route, so it is not turned away before the tool is called.
    processes.tool([](const ProcessRequest&) -> ProcessOutcome { throw KestruneError("Kestrune couldn't start osacompile: No such file or directory."); });
    EXPECT_EQ(failureOf([&] { OSA::compile("beep", processes); }), "Kestrune couldn't start osacompile: No such file or directory.");
    EXPECT_EQ(failureOf([&] { OSA::compile("", processes); }), "Kestrune couldn't start osacompile: No such file or directory.");

    // Five rows with two paths each give ten. The throwing tool records no paths, but its two
    // calls are still requests, which makes seven below.
    ASSERT_EQ(seen.size(), 10u);
    for (const auto& path : seen) EXPECT_FALSE(std::filesystem::exists(path)) << path;
    EXPECT_EQ(processes.requests().size(), 7u);
}

TEST(OSATest, RunsToolsWithinTheirTimeAndReadsTheirStreamsAsText) {
    SystemProcessRunner processes;
    // The output is larger than a pipe usually holds, so it must be read while the tool is still
    // running or the tool would block until its timeout. Zero bytes must not cut the text short.
    auto result = OSA::runProcess("/usr/bin/head", {"-c", "200000", "/dev/zero"}, 30, processes);
    EXPECT_EQ(result, (OSA::ProcessResult{0, std::string(200000, '\0'), ""}));
    // Each stream is decoded by itself. The single byte 351 (octal) is not valid UTF-8, so the
    // whole of standard output reads as empty, while 303 251 on standard error is a proper "é". A
    // non-zero exit is returned as a status, not thrown.
    result = OSA::runProcess("/bin/sh", {"-c", "printf 'caf\\351'; printf 'Caf\\303\\251' >&2; exit 4"}, 30, processes);
    EXPECT_EQ(result, (OSA::ProcessResult{4, "", "Café"}));
    // The tool would sleep for 30 seconds; the limit of 0.2 shows that fractions of a second count
    // here, unlike in the script's timeout block.
    EXPECT_EQ(failureOf([&] { OSA::runProcess("/bin/sleep", {"30"}, 0.2, processes); }), "The application took too long to answer.");
    // Expects a computer that has no osacompile at this path. The sentence names the tool by the
    // last part of its path.
    EXPECT_EQ(failureOf([&] { OSA::runProcess("/usr/bin/osacompile", {}, 30, processes); }),
              "Kestrune couldn't start osacompile: No such file or directory.");
}

TEST(OSATest, RunsTheLocatedPreparedScriptOnTheMainThreadAfterAskingPermission) {
    FakeApplicationHosts fakes;
    fakes.workspace.install("com.apple.finder", "/System/Library/CoreServices/Finder.app");
    fakes.permissions.set(AutomationTarget::application("com.apple.finder"), AutomationConsent::granted);
    // The reply depends on the thread the script runs on, so comparing the returned text also
    // proves that the run was moved to the main thread.
    fakes.scripts.rule([&](std::string_view) -> std::optional<ScriptReply> {
        return ScriptReply::success(fakes.mainThread.isCurrent() ? "Macintosh HD" : "(off the main thread)");
    });
    const std::string script =
        "on run\n  tell application id \"com.apple.finder\" to get name of startup disk\n"
        "  tell application id \"com.apple.finder\" to activate\n  tell application \"TextEdit\" to activate\nend run";
    EXPECT_EQ(OSA::run(script, 2.5, fakes.hosts), "Macintosh HD");
    // Called on the main thread itself, the run happens nested in the caller.
    EXPECT_EQ(fakes.mainThread.run([&] { return OSA::run("tell application \"TextEdit\" to activate", 10, fakes.hosts); }), "Macintosh HD");

    const auto calls = fakes.scripts.calls();
    ASSERT_EQ(calls.size(), 2u);
    // All three preparations show in this text: the run handler is gone, both Finder references
    // are paths, and 2.5 seconds became 3.
    EXPECT_EQ(calls[0].script,
              "with timeout of 3 seconds\n  tell application \"/System/Library/CoreServices/Finder.app\" to get name of startup disk\n"
              "  tell application \"/System/Library/CoreServices/Finder.app\" to activate\n  tell application \"TextEdit\" to activate\n"
              "end timeout");
    // The host receives the rounded limit too, so it agrees with the one written into the script.
    EXPECT_EQ(calls[0].timeout, std::chrono::seconds(3));
    // Each reference is asked for once; a name alone is neither rewritten nor asked for.
    EXPECT_EQ(calls[1].script, "with timeout of 10 seconds\ntell application \"TextEdit\" to activate\nend timeout");
    const FakePermissionHost::Check finder{AutomationTarget::application("com.apple.finder"), false};
    // Finder is referred to twice in the first script and so is checked twice. The second script
    // refers to TextEdit by name only and adds no check.
    EXPECT_EQ(fakes.permissions.checks(), (std::vector<FakePermissionHost::Check>{finder, finder}));

    // A refused permission does not stop the run: the script's own error speaks.
    fakes.workspace.install("com.apple.iWork.Pages", "/Applications/Pages.app");
    fakes.permissions.set(AutomationTarget::application("com.apple.iWork.Pages"), AutomationConsent::refused);
    // The queued reply plays the system's own refusal, error -1743, which is then turned into the
    // sentence about Automation settings.
    fakes.scripts.queue(ScriptReply::failure({-1743, "Not authorized to send Apple events to Pages.", std::nullopt}));
    EXPECT_EQ(failureOf([&] { OSA::run("tell application id \"com.apple.iWork.Pages\" to activate", 5, fakes.hosts); }),
              "Allow Kestrune to control this application in Privacy & Security \u2192 Automation. System Settings is open.");
    // The third call proves that the script was sent although permission had been refused.
    EXPECT_EQ(fakes.scripts.calls().size(), 3u);
}

// Finder comes first and is available, yet nothing is sent or asked for it: the whole script is
// located before the first permission check, so a missing application cannot leave a script half
// done.
TEST(OSATest, AMissingApplicationStopsTheRunBeforeAnythingIsSentOrAsked) {
    FakeApplicationHosts fakes;
    fakes.workspace.install("com.apple.finder", "/System/Library/CoreServices/Finder.app");
    EXPECT_EQ(failureOf([&] {
                  OSA::run("tell application id \"com.apple.finder\" to activate\ntell application id \"com.adobe.InDesign\" to activate",
                           30, fakes.hosts);
              }),
              "InDesign isn't available. Kestrune won't ask you to find it.");
    EXPECT_TRUE(fakes.scripts.calls().empty());
    EXPECT_TRUE(fakes.permissions.checks().empty());
}

// Permission is recognised by number -1743 or by "not authorized" in any letter case, whatever the
// number. Error -128 or the words "where is" mean an unavailable application. Otherwise the
// script's full message is used, then its shorter one, then a general sentence, so "x undefined"
// loses to the longer text.
TEST(OSATest, TurnsEveryScriptFailureIntoOneSentence) {
    const std::string allow = "Allow Kestrune to control this application in Privacy & Security \u2192 Automation. System Settings is open.";
    const std::string unavailable = "That application isn't available. Kestrune won't ask you to find it.";
    struct Case { ScriptReply reply; std::string outcome; bool opensSettings; };
    const Case cases[] = {
        {ScriptReply::failure({-1743, "Not authorized to send Apple events to Finder.", std::nullopt}), allow, true},
        {ScriptReply::failure({-1743, std::nullopt, std::nullopt}), allow, true},
        {ScriptReply::failure({-10004, "Kestrune is NOT AUTHORIZED to do that.", std::nullopt}), allow, true},
        {ScriptReply::failure({-128, "User canceled.", std::nullopt}), unavailable, false},
        {ScriptReply::failure({std::nullopt, "Where Is Pages?", std::nullopt}), unavailable, false},
        {ScriptReply::failure({-2753, "The variable x is not defined.", "x undefined"}), "The variable x is not defined.", false},
        {ScriptReply::failure({-1728, std::nullopt, "Can\u2019t get window 1."}), "Can\u2019t get window 1.", false},
        {ScriptReply::failure({-1712, std::nullopt, std::nullopt}), "The application didn't answer.", false},
        {ScriptReply::unprepared(), "Kestrune couldn't prepare that action.", false},
        {ScriptReply::success(""), "(no error)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outcome);
        // Fresh fakes for each row keep the list of opened addresses from carrying over to the
        // next.
        FakeApplicationHosts fakes;
        fakes.scripts.whenContains("beep", c.reply);
        EXPECT_EQ(failureOf([&] { OSA::run("beep", 5, fakes.hosts); }), c.outcome);
        const auto opened = c.opensSettings ? std::vector<std::string>{"x-apple.systempreferences:com.apple.preference.security?Privacy_Automation"}
                                            : std::vector<std::string>{};
        // System Settings is opened only for the permission failures, because only their sentence
        // says that it is open.
        EXPECT_EQ(fakes.workspace.opened(), opened);
    }
    // The host's own failure reaches the caller on its thread unchanged.
    FakeApplicationHosts fakes;
    // The throw happens on the main thread while the caller waits on another, so the error has to
    // be carried across; it is not reworded like a script's failure.
    fakes.scripts.rule([](std::string_view) -> std::optional<ScriptReply> { throw KestruneError("AppleScript isn't available on this computer."); });
    EXPECT_EQ(failureOf([&] { OSA::run("beep", 5, fakes.hosts); }), "AppleScript isn't available on this computer.");
}

// Odd text is sent on, not rejected: unclosed references, invalid UTF-8, stray handler lines and a
// very long line each reach the host once. The NaN timeout becomes 1 second for each of them.
TEST(OSATest, RunsAnyTextWithAOneSecondBlockForAnUnusableTimeout) {
    FakeApplicationHosts fakes;
    // The explicit length of 9 keeps the zero byte and the second beep; without it the string
    // would end after the first.
    const std::string texts[] = {"", "application id \"", "application id \"\"", "\xff\xfe", std::string("beep\0beep", 9), "on\non run\n\n",
                                 "end run\non run", std::string(100000, '(')};
    for (const auto& text : texts) EXPECT_EQ(OSA::run(text, std::nan(""), fakes.hosts), "");
    const auto calls = fakes.scripts.calls();
    // One call per text shows that none was dropped or sent twice.
    ASSERT_EQ(calls.size(), std::size(texts));
    EXPECT_EQ(calls[0].script, "with timeout of 1 seconds\n\nend timeout");
    for (const auto& call : calls) EXPECT_EQ(call.timeout, std::chrono::seconds(1));
}

}  // namespace
}  // namespace kestrune
