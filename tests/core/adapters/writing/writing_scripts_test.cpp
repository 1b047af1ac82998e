/*
 * Checks the layer that builds AppleScript text and reads its replies. documentScript wraps a body
 * in the tell blocks and checks of one application, the instruction helpers turn rows of fields
 * into one string literal, and runScript sends a script and sorts its reply into success or
 * failure. Expected scripts are compared character by character, so tabs and line breaks count
 * too.
 */
#include "core/adapters/writing/writing_scripts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/adapters/writing/writing_test_support.h"
#include "fakes/failure_sentence.h"

namespace kestrune {
namespace {

using namespace WritingAdapter;

TEST(WritingScriptsTest, FramesABodyForEachApplication) {
    // The body comes with a blank line and a final line break on purpose: the blank line must stay
    // without tabs, and the final break must not leave an extra line before "end tell".
    const std::string body = bodyTextCheck(pages) + "set x to 1\n\nreturn \"OK\"\n";
    EXPECT_EQ(documentScript(pages, body),
              "tell application id \"com.apple.iWork.Pages\"\n"
              "\tif (count of documents) is 0 then return \"ERR\" & linefeed & \"Open a document first.\"\n"
              "\ttell front document\n"
              "\t\tif not document body then return \"ERR\" & linefeed & \"This Pages document has no body text.\"\n"
              "\t\tset x to 1\n"
              "\n"
              "\t\treturn \"OK\"\n"
              "\tend tell\n"
              "end tell");
    // TextEdit has no body-text check; it asks twice for a document and names document 1 doc.
    EXPECT_EQ(bodyTextCheck(textEdit), "");
    EXPECT_EQ(documentScript(textEdit, "return \"OK\""),
              "tell application id \"com.apple.TextEdit\"\n"
              "\tif (count of documents) is 0 then return \"ERR\" & linefeed & \"Open a document first.\"\n"
              "\tif (count of documents) is 0 then return \"ERR\" & linefeed & \"Open a document first.\"\n"
              "\tset doc to document 1\n"
              "\treturn \"OK\"\n"
              "end tell");
}

// The other scripts answer ERR when no document is open, whereas this one makes a document and
// goes on. With one already open it changes nothing.
TEST(WritingScriptsTest, OpensADocumentOnlyWhenNoneIsOpen) {
    EXPECT_EQ(openDocumentScript(pages),
              "tell application id \"com.apple.iWork.Pages\"\n"
              "\tif (count of documents) is 0 then make new document\n"
              "\treturn \"OK\"\n"
              "end tell");
    EXPECT_EQ(openDocumentScript(textEdit),
              "tell application id \"com.apple.TextEdit\"\n"
              "\tif (count of documents) is 0 then make new document\n"
              "\treturn \"OK\"\n"
              "end tell");
}

// A field can never split its instruction line or its fields, whatever the text holds.
TEST(WritingScriptsTest, KeepsEveryFieldOnItsLine) {
    EXPECT_EQ(instructionField("one\ntwo\r\nthree\rfour"), "one\u2028two\u2028three\u2028four");
    // The unit separator is dropped, since it divides fields, and a paragraph separator becomes a
    // line separator. The literal is split after \x1f because the "b" would otherwise be read as
    // part of the hex escape.
    EXPECT_EQ(instructionField("a\x1f" "b\u2029c"), "ab\u2028c");
    EXPECT_EQ(instructionField("plain \"quoted\" \\ text"), "plain \"quoted\" \\ text");
    // Quotes and backslashes are escaped only here, when the rows become a literal. Rows are
    // joined with the two characters \n, which AppleScript turns into a line break when it reads
    // the string.
    EXPECT_EQ(instructionLiteral({{"He said \"hi\"", "C:\\fonts"}, {"next"}}),
              "\"He said \\\"hi\\\"" + sep("C:\\\\fonts") + "\\nnext\"");
    EXPECT_EQ(instructionLiteral({}), "\"\"");
}

// A good reply comes back whole, with its "OK" line, so callers parse it themselves. An ERR reply
// becomes a failure with the text after the first line, and a script that fails outright keeps the
// host's error text.
TEST_F(WritingTest, RunsScriptsByTheReplyConvention) {
    start(textEdit);
    const auto script = documentScript(textEdit, "return \"OK\"");
    reply("OK\n3");
    EXPECT_EQ(runScript(script, 30, fakes.hosts), "OK\n3");
    reply("ERR\nThere's no text in the document.");
    EXPECT_EQ(failureOf([&] { runScript(script, 30, fakes.hosts); }), "There's no text in the document.");
    reply("ERR");
    EXPECT_EQ(failureOf([&] { runScript(script, 30, fakes.hosts); }), "");  // an empty message stays empty unless replaced
    reply("ERR\n");
    EXPECT_EQ(failureOf([&] { runScript(script, 30, fakes.hosts, "TextEdit didn't return the document."); }),
              "TextEdit didn't return the document.");
    failScript("TextEdit got an error: Can't get document 1.");
    EXPECT_EQ(failureOf([&] { runScript(script, 30, fakes.hosts); }), "TextEdit got an error: Can't get document 1.");
    expectScripts({{script, 30}, {script, 30}, {script, 30}, {script, 30}, {script, 30}});
}

}  // namespace
}  // namespace kestrune
