/*
 * Checks how a script reaches the command line tool and how the tool's outcome becomes a
 * ScriptReply. The first test runs a real shell script in the tool's place, to see the actual
 * input and arguments. The second uses a fake runner to feed chosen outcomes through the parsing,
 * then looks at the requests it recorded.
 */
#include "platform/script_host.h"

#include "platform/files.h"
#include "platform/process_runner.h"

#include "fakes/failure_sentence.h"
#include "fakes/fake_process_runner.h"
#include "fakes/temp_data_home.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(ScriptHostTest, HandsTheScriptToTheToolOnStandardInputAndAnswersItsResultLine) {
    // A stand-in for the tool: keeps what it was given and answers like a script returning text.
    const TempDataHome folder;
    const auto tool = folder.root() / "osascript";
    Files::writeAtomically(tool, "#!/bin/sh\necho \"$#\" > \"$0.arguments\"\ncat > \"$0.script\"\nprintf 'Résumé.pdf\\n'\n",
                           std::filesystem::perms::owner_all);
    SystemProcessRunner processes;
    SystemScriptHost host(processes, tool);
    // Quotes, a semicolon, a tilde and a variable would come out changed if a shell ever
    // interpreted the script.
    const std::string script = "with timeout of 5 seconds\nreturn \"a; rm -rf ~\" & \"$HOME\"\nend timeout";
    EXPECT_EQ(host.run(script, std::chrono::seconds(5)), ScriptReply::success("Résumé.pdf"));
    EXPECT_EQ(Files::read(folder.root() / "osascript.script"), script);
    EXPECT_EQ(Files::read(folder.root() / "osascript.arguments"), "0\n");

    SystemScriptHost missing(processes, folder.root() / "absent");
    // A tool that isn't there is raised as a failure, not answered as a ScriptReply.
    EXPECT_EQ(failureOf([&] { missing.run("return 1", std::chrono::seconds(1)); }), "AppleScript isn't available on this computer.");
}

TEST(ScriptHostTest, ReadsTheToolsErrorLineAndItsOwnLimit) {
    const TempDataHome folder;
    const auto tool = folder.root() / "osascript";
    Files::writeAtomically(tool, "", std::filesystem::perms::owner_all);  // present; the fake runner stands in for it
    FakeProcessRunner processes;
    SystemScriptHost host(processes, tool);
    struct Case {
        ProcessOutcome outcome;
        ScriptReply reply;
    };
    // An outcome lists status, output, errors and whether time ran out. From an error line the
    // position and the kind of error are cut off in front and the number in brackets at the end:
    // the first case yields -1728 and keeps "(of app)" and the inner "got an error:". A line of
    // another shape becomes the message without a number. Of the output just one final line feed
    // goes, so "a\n\n" gives "a\n", and bytes that are not UTF-8 give an empty text.
    const Case cases[] = {
        {{1, "", "12:40: execution error: Finder got an error: Can’t get window 1 (of app). (-1728)\n", false},
         ScriptReply::failure({-1728, "Finder got an error: Can’t get window 1 (of app).", std::nullopt})},
        {{1, "", "0:3: syntax error: Expected end of line\nbut found identifier. (-2741)\n", false},
         ScriptReply::failure({-2741, "Expected end of line\nbut found identifier.", std::nullopt})},
        {{1, "", "-:0:12: execution error: Not authorized to send Apple events to Finder. (-1743)", false},
         ScriptReply::failure({-1743, "Not authorized to send Apple events to Finder.", std::nullopt})},
        {{1, "", "osascript: couldn't read the script\n", false}, ScriptReply::failure({std::nullopt, "osascript: couldn't read the script", std::nullopt})},
        {{1, "", "", false}, ScriptReply::failure({})},
        {{0, "", "", true}, ScriptReply::failure({-1712, "The application took too long to answer.", std::nullopt})},
        {{0, "\n", "", false}, ScriptReply::success("")},
        {{0, "", "", false}, ScriptReply::success("")},
        {{0, "a\n\n", "", false}, ScriptReply::success("a\n")},
        {{0, "\xff\n", "", false}, ScriptReply::success("")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outcome.errors + c.outcome.output);
        processes.tool([&](const ProcessRequest&) { return c.outcome; });
        EXPECT_EQ(host.run("return 1", std::chrono::seconds(20)), c.reply);
    }
    // The script and limit are the same in each case, so the first request stands for them all.
    const auto request = processes.requests().front();
    EXPECT_EQ(request.executable, tool);
    EXPECT_TRUE(request.arguments.empty());
    EXPECT_EQ(request.input, "return 1");
    EXPECT_EQ(request.timeout, std::chrono::seconds(25));  // past the script's own block, so its error speaks first

    // Text that is no AppleScript source never reaches the tool.
    const auto before = processes.requests().size();
    EXPECT_EQ(host.run("return \"\xc3\"", std::chrono::seconds(5)), ScriptReply::unprepared());
    // The length of 9 counts the NUL after the eight characters; without it the string would end
    // before the NUL.
    EXPECT_EQ(host.run(std::string("return 1\0", 9), std::chrono::seconds(5)), ScriptReply::unprepared());
    EXPECT_EQ(processes.requests().size(), before);
}

}  // namespace
}  // namespace kestrune
