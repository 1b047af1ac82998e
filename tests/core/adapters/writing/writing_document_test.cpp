/*
 * Covers opening a writing application, reading its document through a single script, and finding
 * the styled face of a font name. The fixture tests set an application's state with start or
 * install, queue script replies with reply or failScript, and then inspect the recorded calls and
 * pauses. A reply has to be queued before the call that uses it. A good reply is a status word
 * followed by fields, each behind character 31, which loadDocument splits into font, size and
 * text. Every other reply ends as an empty optional.
 */
#include "core/adapters/writing/writing_document.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/adapters/writing/writing_scripts.h"
#include "core/adapters/writing/writing_test_support.h"
#include "platform/workspace.h"

namespace kestrune {
namespace {

using namespace WritingAdapter;

// For launch an empty optional means success, and a string is the sentence that tells why it
// failed.
TEST_F(WritingTest, LaunchAnswersAtOnceForARunningApplication) {
    start(pages);
    EXPECT_EQ(launch(pages, hosts), std::nullopt);
    EXPECT_TRUE(fakes.workspace.openedApplications().empty());
    EXPECT_EQ(pauses, 0);
}

TEST_F(WritingTest, LaunchOpensTheApplicationAndWaitsUntilItRuns) {
    install(textEdit);
    onPause = [this](int pause) {
        // The hook runs within a pause and gets that pause's number, so the application appears
        // between two checks and the next check finds it.
        if (pause == 2) fakes.workspace.launch({77, "com.apple.TextEdit", std::nullopt, "TextEdit"});
    };
    EXPECT_EQ(launch(textEdit, hosts), std::nullopt);
    EXPECT_EQ(pauses, 2);  // it runs at the third check
    EXPECT_EQ(fakes.workspace.openedApplications(), std::vector<std::filesystem::path>{"/System/Applications/TextEdit.app"});
}

TEST_F(WritingTest, LaunchGivesUpAfterThirtyChecks) {
    install(pages);
    EXPECT_EQ(launch(pages, hosts), "Pages didn't open.");
    // An application that never starts costs thirty pauses but a single open request; asking again
    // in each round would raise the second count.
    EXPECT_EQ(pauses, 30);
    EXPECT_EQ(fakes.workspace.openedApplications().size(), 1u);
}

TEST_F(WritingTest, LaunchNeedsTheApplicationAtItsPath) {
    // The identifier is the right one and only the path differs from the one the previous tests
    // open, so a match by identifier alone must not count as installed.
    fakes.workspace.install("com.apple.TextEdit", "/Applications/Elsewhere/TextEdit.app");
    EXPECT_EQ(launch(textEdit, hosts), "TextEdit isn't installed.");
    EXPECT_TRUE(fakes.workspace.openedApplications().empty());
    EXPECT_EQ(pauses, 0);

    // Linux has no application at either path.
    SystemWorkspace system;
    // Only the workspace is exchanged for the system's own. The other hosts stay fakes, so the two
    // answers below depend on the workspace alone.
    const ApplicationHosts onLinux{fakes.scripts, system, fakes.permissions, fakes.processes, fakes.mainThread, fakes.accessibility, fakes.data.root()};
    const Hosts linuxHosts{onLinux, fonts, hosts.pause};
    EXPECT_EQ(launch(pages, linuxHosts), "Pages isn't installed.");
    EXPECT_EQ(launch(textEdit, linuxHosts), "TextEdit isn't installed.");
}

// The script is compared word for word because loadDocument depends on the shape of its reply: OK,
// font, size, text. The text comes last, so a separator inside it can't shift the font or size.
// The check for zero characters has to come before the reply is built, since an empty document has
// no character 1 to ask for a font.
TEST(WritingDocumentTest, ReadsTheWholeDocumentWithOneScript) {
    EXPECT_EQ(plainScript(pages),
              "tell application id \"com.apple.iWork.Pages\"\n"
              "\tif (count of documents) is 0 then return \"ERR\" & linefeed & \"Open a document first.\"\n"
              "\ttell front document\n"
              "\t\tif not document body then return \"ERR\" & linefeed & \"This Pages document has no body text.\"\n"
              "\t\tif (count of characters of body text) is 0 then return \"ERR\" & linefeed & \"There's no text in the document.\"\n"
              "\t\tset sep to character id 31\n"
              "\t\treturn \"OK\" & sep & (font of character 1 of body text as text) & sep & (size of character 1 of body text as text)"
              " & sep & (body text as text)\n"
              "\tend tell\n"
              "end tell");
    EXPECT_EQ(plainScript(textEdit),
              "tell application id \"com.apple.TextEdit\"\n"
              "\tif (count of documents) is 0 then return \"ERR\" & linefeed & \"Open a document first.\"\n"
              "\tif (count of documents) is 0 then return \"ERR\" & linefeed & \"Open a document first.\"\n"
              "\tset doc to document 1\n"
              "\tif (count of characters of text of doc) is 0 then return \"ERR\" & linefeed & \"There's no text in the document.\"\n"
              "\tset sep to character id 31\n"
              "\treturn \"OK\" & sep & (font of character 1 of text of doc as text) & sep & (size of character 1 of text of doc as text)"
              " & sep & (text of doc as text)\n"
              "end tell");
}

TEST_F(WritingTest, LoadsTheDocumentFromItsReply) {
    start(textEdit);
    struct Case { std::string reply; std::optional<Loaded> loaded; };
    // sep(x) puts the separator in front of x, so three calls after OK make three fields. Whatever
    // follows the third separator is text, even further separators. Fields may be empty but not
    // absent: three bare separators load as an empty font, size 12 and empty text, while two
    // fields load as nothing.
    const Case cases[] = {
        {"OK" + sep("Georgia") + sep("14.0") + sep("Dear reader,\nhello."), Loaded{"Georgia", 14, "Dear reader,\nhello."}},
        {"OK" + sep("Georgia") + sep("11") + sep("a") + sep("b") + sep(), Loaded{"Georgia", 11, "a" + sep("b") + sep()}},  // the separator survives in the text
        {"OK" + sep("Georgia") + sep("twelve") + sep("text"), Loaded{"Georgia", 12, "text"}},  // a size that is no number reads as 12
        {"OK" + sep() + sep() + sep(), Loaded{"", 12, ""}},
        {"OK" + sep("Georgia") + sep("12"), std::nullopt},        // fewer than three fields
        {"OK\nGeorgia" + sep("12") + sep("text"), std::nullopt},  // no separator after "OK"
        {"ERR\nThere's no text in the document.", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        reply(c.reply);
        EXPECT_EQ(loadDocument(textEdit, fakes.hosts), c.loaded);
    }
    // A script that fails gives the same empty result as an ERR reply; its sentence doesn't reach
    // the caller.
    failScript("TextEdit got an error.");
    EXPECT_EQ(loadDocument(textEdit, fakes.hosts), std::nullopt);
    const auto calls = fakes.scripts.calls();
    // One call for each case and one for the failure, which shows that an unreadable reply isn't
    // followed by a second try.
    ASSERT_EQ(calls.size(), std::size(cases) + 1);
    EXPECT_EQ(calls.back().script, sent(plainScript(textEdit), 30));
    EXPECT_EQ(calls.back().timeout, std::chrono::seconds(30));
}

TEST_F(WritingTest, ReadsNoDocumentOfAnApplicationThatDoesNotRun) {
    install(pages);
    // A usable reply is waiting, so a script sent to the stopped application would produce text
    // and fail the test.
    reply("OK" + sep("Georgia") + sep("12") + sep("text"));
    EXPECT_EQ(loadDocument(pages, fakes.hosts), std::nullopt);
    EXPECT_EQ(documentText(contextOf(pages), fakes.hosts), std::nullopt);
    EXPECT_TRUE(fakes.scripts.calls().empty());
}

TEST_F(WritingTest, ReadsTheTextOfTheApplicationTheContextNames) {
    start(pages);
    start(textEdit);
    reply("OK" + sep("Helvetica") + sep("12") + sep("From TextEdit"));
    // The identifier says Pages and the name says TextEdit, and the name wins. Both applications
    // run, so the choice can't come from one of them being absent.
    EXPECT_EQ(documentText(contextOf("com.apple.iWork.Pages", "TextEdit"), fakes.hosts), "From TextEdit");
    EXPECT_EQ(fakes.scripts.calls().at(0).script, sent(plainScript(textEdit), 30));
    EXPECT_EQ(documentText(contextOf("com.apple.Notes", "Notes"), fakes.hosts), std::nullopt);
    EXPECT_EQ(fakes.scripts.calls().size(), 1u);
}

TEST(WritingDocumentTest, StylesFontNamesByStyleWord) {
    FakeFontStyler fonts;
    // The fake knows just these three pairs of font and style. A pair it doesn't know leaves the
    // name as it was, which the last case relies on.
    fonts.face("Georgia", FontStyle::bold, "Georgia-Bold");
    fonts.face("Georgia", FontStyle::italic, "Georgia-Italic");
    fonts.face("Georgia-Bold", FontStyle::regular, "Georgia");
    struct Case { std::string_view font, style, styled; };
    const Case cases[] = {
        {"Georgia", "Bold", "Georgia-Bold"},
        {"Geor\tgia", "Bold", "Georgia-Bold"},      // tabs are removed from the name first
        {"Georgia", "Italic", "Georgia-Italic"},
        {"Georgia", "Underline", "Georgia-Italic"}, // any other word reads as italic
        {"Georgia", "bold", "Georgia-Italic"},      // the words are compared exactly
        {"Georgia-Bold", "Regular", "Georgia"},
        {"Mystery\tSans", "Bold", "MysterySans"},   // an unknown font keeps its name, without tabs
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.font << " " << c.style);
        EXPECT_EQ(styledFontName(c.font, c.style, fonts), c.styled);
    }
}

}  // namespace
}  // namespace kestrune
