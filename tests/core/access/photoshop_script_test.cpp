/*
 * Compares the AppleScript texts that PhotoshopScript builds, character for character, without
 * running them. tell wraps JavaScript in a tell block as a quoted literal, and undoScript yields
 * such a block around a fixed script with a history index put in.
 */
#include "core/access/photoshop_script.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(PhotoshopScriptTest, TellQuotesTheJavaScriptAsAnAppleScriptText) {
    struct Case { std::string_view javascript, script; };
    // In the second case the source holds a backslash and a quote. Doubling gives two backslashes
    // and the quote, and escaping the quote then makes three backslashes and the quote. In the
    // other order, the backslash added for the quote would be doubled too and the literal would
    // end early.
    const Case cases[] = {
        {"app.activeDocument.name",
         "tell application id \"com.adobe.Photoshop\"\nset reply to do javascript \"app.activeDocument.name\"\nreturn reply\nend tell"},
        // Backslashes are doubled before quotes are escaped, so an escaped quote stays one.
        {"return \"a\\\"b\";\nvar path = \"C:\\\\x\";",
         "tell application id \"com.adobe.Photoshop\"\nset reply to do javascript \"return \\\"a\\\\\\\"b\\\";\nvar path = "
         "\\\"C:\\\\\\\\x\\\";\"\nreturn reply\nend tell"},
        {"", "tell application id \"com.adobe.Photoshop\"\nset reply to do javascript \"\"\nreturn reply\nend tell"},
        // A text trying to close the string and add a statement stays inside the literal.
        {"\"\nend tell\ndo shell script \"x",
         "tell application id \"com.adobe.Photoshop\"\nset reply to do javascript \"\\\"\nend tell\ndo shell script \\\"x\"\nreturn "
         "reply\nend tell"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.javascript);
        EXPECT_EQ(PhotoshopScript::tell(c.javascript), c.script);
    }
}

TEST(PhotoshopScriptTest, UndoScriptMakesTheMarkedStateActiveOrSaysWhyNot) {
    // The quotes inside the script carry a backslash because this is the text after quoting.
    const auto expected = [](std::string_view index) {
        return "tell application id \"com.adobe.Photoshop\"\nset reply to do javascript \"(function () {\n"
               "if (app.documents.length < 1) return \\\"ERR Open an image in Photoshop first.\\\";\n"
               "var doc = app.activeDocument;\n"
               "var states = doc.historyStates;\n"
               "var index = " + std::string(index) + ";\n"
               "if (index < 0 || index >= states.length) return \\\"ERR That image change is no longer in Photoshop's history.\\\";\n"
               "doc.activeHistoryState = states[index];\n"
               "return \\\"OK\\\";\n"
               "})()\"\nreturn reply\nend tell";
    };
    EXPECT_EQ(PhotoshopScript::undoScript(4), expected("4"));
    EXPECT_EQ(PhotoshopScript::undoScript(0), expected("0"));
    // A negative index is written out unchanged; the generated script itself answers it with an
    // ERR text when it runs.
    EXPECT_EQ(PhotoshopScript::undoScript(-1), expected("-1"));
    // This is 2^53 + 1, the first whole number a double cannot hold, so a detour through floating
    // point would change the digits.
    EXPECT_EQ(PhotoshopScript::undoScript(9'007'199'254'740'993), expected("9007199254740993"));
}

}  // namespace
}  // namespace kestrune
