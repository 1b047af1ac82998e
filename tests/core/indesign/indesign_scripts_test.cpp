/*
 * Pins down the AppleScript text from which the InDesign reads, changes and undos are put
 * together. A frame checks for an open document and fixes the form of the reply, and the body
 * between its parts comes from smaller builders for searching, walking the hits and guarding a
 * step. A change records one undo row per hit, with story, start, length and old value, and the
 * undo script takes such rows back in as a quoted literal. Most checks compare text exactly, tabs
 * and line feeds included, so a change to a builder's layout must be made here as well.
 */
#include "core/indesign/indesign_scripts.h"

#include <string>

#include <gtest/gtest.h>

#include "core/indesign/indesign_test_support.h"

namespace kestrune {
namespace {

using namespace InDesignAdapter;

// Common to reads and changes. With no document open the script returns here, before it uses the
// active document. The reply puts "ERR" on one line and the message on the next.
const std::string head =
    "tell application id \"com.adobe.InDesign\"\n"
    "\tif (count of documents) is 0 then return \"ERR\" & linefeed & \"No document is open.\"\n"
    "\tset doc to active document\n";

// These names are shared with the bodies: a body adds to undoRows and changed and may set failure.
// Character 31 is a control character that ordinary text hardly ever holds, which is why it
// separates the fields of a row.
const std::string changeStart =
    "\tset sep to character id 31\n"
    "\tset undoRows to {}\n"
    "\tset changed to 0\n"
    "\tset failure to missing value\n";

// The reply is an error only if nothing was changed and something failed. If one of two hits
// fails, the reply is still "OK" with a count of 1 and the single row. The delimiters are global
// to AppleScript, so they are set to line feed for the join and then cleared.
const std::string changeEnd =
    "\tif changed is 0 and failure is not missing value then return \"ERR\" & linefeed & failure\n"
    "\tset AppleScript's text item delimiters to linefeed\n"
    "\tset joinedRows to undoRows as text\n"
    "\tset AppleScript's text item delimiters to \"\"\n"
    "\treturn \"OK\" & linefeed & changed & linefeed & joinedRows\n"
    "end tell";

TEST(InDesignScriptsTest, FramesReadsAndChanges) {
    // The body is written without indentation and the frame puts one tab before each of its lines.
    EXPECT_EQ(readScript("repeat with L in links of doc\n\tset payload to payload & linefeed & (name of L)\nend repeat\n"),
              head +
                  "\tset payload to \"OK\"\n"
                  "\trepeat with L in links of doc\n"
                  "\t\tset payload to payload & linefeed & (name of L)\n"
                  "\tend repeat\n"
                  "\treturn payload\n"
                  "end tell");
    // guarded() wraps its lines in a try that stores the error text, so one bad hit doesn't end
    // the loop. Its tabs are counted from its own start, which is why try stands level with
    // repeat.
    EXPECT_EQ(changeScript("repeat with h in hits\n" + guarded("set font style of h to \"Bold\"\nset changed to changed + 1\n") +
                           "end repeat\n"),
              head + changeStart +
                  "\trepeat with h in hits\n"
                  "\ttry\n"
                  "\t\tset font style of h to \"Bold\"\n"
                  "\t\tset changed to changed + 1\n"
                  "\ton error failureText\n"
                  "\t\tset failure to failureText\n"
                  "\tend try\n"
                  "\tend repeat\n" +
                  changeEnd);
}

TEST(InDesignScriptsTest, RangeUndoGuardsEveryRowAndQuotesTheRowsOnOneLine) {
    // A row reads story id, start, length, old value. The first covers characters 12 to 16 of
    // story 7, as 12 + 5 - 1 is 16. The second value has quotes and a backslash to test the
    // escaping.
    const std::vector<std::string> rows = {"7" + sep("12") + sep("5") + sep("Regular"), "7" + sep("40") + sep("3") + sep("My \"Bold\" C:\\x")};
    // The string is split after some separators because a C++ hex escape takes in all the hex
    // digits that follow: "\x1f12" would be read as one number. "\x1fRegular" needs no split,
    // since R is not a hex digit.
    const std::string literal = "\"7\x1f" "12\x1f" "5\x1fRegular\\n7\x1f" "40\x1f" "3\x1fMy \\\"Bold\\\" C:\\\\x\"";
    EXPECT_EQ(rangeUndo(rows, fontStyleBody()),
              head + changeStart +
                  "\tset instructions to " + literal + "\n"
                  "\tset AppleScript's text item delimiters to linefeed\n"
                  "\tset instructionLines to text items of instructions\n"
                  "\tset AppleScript's text item delimiters to sep\n"
                  "\trepeat with instructionLine in instructionLines\n"
                  "\t\tset rawLine to contents of instructionLine\n"
                  "\t\tif rawLine is not \"\" then\n"
                  "\t\t\ttry\n"
                  "\t\t\t\tset parts to text items of rawLine\n"
                  "\t\t\t\tset storyID to item 1 of parts as integer\n"
                  "\t\t\t\tset startIndex to item 2 of parts as integer\n"
                  "\t\t\t\tset span to item 3 of parts as integer\n"
                  "\t\t\t\tset targetStory to first story of doc whose id is storyID\n"
                  "\t\t\t\tset targetText to characters startIndex thru (startIndex + span - 1) of targetStory\n"
                  "\t\t\t\tset font style of targetText to item 4 of parts\n"
                  "\t\t\t\tset changed to changed + 1\n"
                  "\t\t\ton error failureText\n"
                  "\t\t\t\tset failure to failureText\n"
                  "\t\t\tend try\n"
                  "\t\tend if\n"
                  "\tend repeat\n" +
                  changeEnd);
    // No rows still make a whole script, one that changes nothing.
    EXPECT_NE(rangeUndo({}, fontStyleBody()).find("\tset instructions to \"\"\n"), std::string::npos);
    // A row holding a line break that reads as a handler stays inside its literal, on one line.
    const auto script = rangeUndo({"1" + sep("1") + sep("1") + sep("x\non run")}, appliedFontBody());
    // The line break has become a backslash and an n, so "on run" never starts a line of the
    // script.
    EXPECT_NE(script.find("x\\non run\""), std::string::npos);
    EXPECT_FALSE(OSA::declaresHandler(script));
    // The old font is looked up by its full name among the installed fonts. The count goes up
    // after the loop, whether or not a font matched.
    EXPECT_NE(script.find("\t\t\t\tset oldName to item 4 of parts\n"
                          "\t\t\t\trepeat with f in fonts\n"
                          "\t\t\t\t\tif (full name of f as string) is oldName then set applied font of targetText to f\n"
                          "\t\t\t\tend repeat\n"
                          "\t\t\t\tset changed to changed + 1\n"),
              std::string::npos);
}

TEST(InDesignScriptsTest, SearchesWithTheLetterCaseAsked) {
    // InDesign keeps its find and change preferences between searches, so both are cleared first;
    // otherwise a setting left by an earlier search would narrow this one.
    const std::string reset = "set find text preferences to nothing\nset change text preferences to nothing\n";
    // Quotes and backslashes get a backslash in front and the line break is written as an escape,
    // so the text searched for can't end the literal early.
    const std::string find = "set find what of find text preferences to \"say \\\"hi\\\" C:\\\\x\\non run\"\n";
    EXPECT_EQ(searchHits("text", "say \"hi\" C:\\x\non run", LetterCase::ignored),
              reset + find + "set case sensitive of find text preferences to false\ntell doc to set hits to find text\n");
    EXPECT_EQ(searchHits("text", "say \"hi\" C:\\x\non run", LetterCase::significant),
              reset + find + "set case sensitive of find text preferences to true\ntell doc to set hits to find text\n");
    // With the letter case unset no line about it is written at all. The pattern's single
    // backslash is doubled for AppleScript, which reads it back as one.
    EXPECT_EQ(searchHits("grep", "\\d+", LetterCase::unset),
              "set find grep preferences to nothing\nset change grep preferences to nothing\n"
              "set find what of find grep preferences to \"\\\\d+\"\ntell doc to set hits to find grep\n");
    // The same two lines open a search, so clearing up afterwards leaves the preferences as they
    // were just before the search was set up.
    EXPECT_EQ(searchReset("grep"), "set find grep preferences to nothing\nset change grep preferences to nothing\n");
}

TEST(InDesignScriptsTest, ChangesOnlyHitsWhoseRowsSplitBack) {
    // A hit whose old value holds a line feed or the separator would give a row that splits into
    // other fields: it is neither changed nor counted.
    EXPECT_EQ(eachHit("font style of h as string", "set font style of h to \"Bold\"\n"),
              "repeat with h in hits\n"
              "\ttry\n"
              "\t\tset oldValue to font style of h as string\n"
              "\t\tif oldValue does not contain linefeed and oldValue does not contain sep then\n"
              "\t\t\tset storyID to id of parent story of h\n"
              "\t\t\tset startIndex to index of h\n"
              "\t\t\tset span to length of h\n"
              "\t\t\tset font style of h to \"Bold\"\n"
              "\t\t\tset end of undoRows to (storyID as string) & sep & (startIndex as string) & sep & (span as string) & sep & oldValue\n"
              "\t\t\tset changed to changed + 1\n"
              "\t\tend if\n"
              "\ton error failureText\n"
              "\t\tset failure to failureText\n"
              "\tend try\n"
              "end repeat\n");
    // Used when a change may alter the length of the text. Positions are recorded up front as
    // plain numbers, because changing one hit would shift those after it in the same story.
    const auto walk = eachHitFromLast("text", "set changed to changed + 1\n");
    EXPECT_TRUE(walk.starts_with("set found to {}\n"
                                 "repeat with h in hits\n"
                                 "\tset hitText to contents of h as string\n"
                                 "\tif hitText does not contain linefeed and hitText does not contain sep then set end of found to "));
    // Every hit is recorded before the search is reset and the first change is made.
    EXPECT_LT(walk.find("end repeat\nset find text preferences to nothing\n"), walk.find("repeat with foundIndex from (count of found) to 1 by -1\n"));
}

}  // namespace
}  // namespace kestrune
