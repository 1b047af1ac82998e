/*
 * Builds AppleScript text for InDesign by nesting fragments; nothing here runs a script. The
 * fragments work together through script variables: the document frame sets doc, the change frame
 * adds sep, undoRows, changed and failure, and a search leaves its matches in hits for the two hit
 * walkers. A search must therefore come before a walker, and both must sit inside a change
 * script's body. The rows a change collects hold the fields that rangeUndo later splits and hands
 * to a restoring body.
 */
#include "core/indesign/indesign_scripts.h"

#include "core/access/osa.h"
#include "core/indesign/indesign_frame.h"
#include "platform/text.h"

namespace kestrune {

// The document check comes before doc is set, so the body can use doc without testing for it.
std::string InDesignAdapter::documentScript(std::string_view body) {
    return "tell application id " + appleQuoted(bundleID) + "\n"
           "\tif (count of documents) is 0 then return \"ERR\" & linefeed & \"No document is open.\"\n"
           "\tset doc to active document\n" +
           indentedScript(body, 1) + "\nend tell";
}

// The body must end in a line feed, because the return statement is appended directly behind it.
std::string InDesignAdapter::readScript(std::string_view body) {
    return documentScript("set payload to \"OK\"\n" + std::string(body) + "return payload\n");
}

// The rows are joined by turning the list into text while the delimiter is a line feed, whatever
// delimiter the body left set. With three items of which one fails, changed is 2, so the reply is
// OK, 2 and two rows, and the error is not reported.
std::string InDesignAdapter::changeScript(std::string_view body) {
    return documentScript("set sep to character id 31\n"
                          "set undoRows to {}\n"
                          "set changed to 0\n"
                          "set failure to missing value\n" +
                          std::string(body) +
                          // A change that failed for every item it tried is a failure with
                          // InDesign's own sentence; one that landed for some keeps their rows.
                          "if changed is 0 and failure is not missing value then return \"ERR\" & linefeed & failure\n"
                          "set AppleScript's text item delimiters to linefeed\n"
                          "set joinedRows to undoRows as text\n"
                          "set AppleScript's text item delimiters to \"\"\n"
                          "return \"OK\" & linefeed & changed & linefeed & joinedRows\n");
}

// Each error overwrites failure, so the last one is kept. The variable is the one changeScript
// sets up and tests at its end.
std::string InDesignAdapter::guarded(std::string_view step) {
    return "try\n" + indentedScript(step, 1) + "\n"
           "on error failureText\n"
           "\tset failure to failureText\n"
           "end try\n";
}

// The settings must follow the reset, which would otherwise wipe them. The preferences stay set
// after the search until searchReset is run.
std::string InDesignAdapter::searchHitsWith(std::string_view kind, std::string_view settings) {
    return searchReset(kind) + std::string(settings) + "tell doc to set hits to find " + std::string(kind) + "\n";
}

std::string InDesignAdapter::searchHits(std::string_view kind, std::string_view findWhat, LetterCase letterCase) {
    const std::string preferences = "find " + std::string(kind) + " preferences";
    std::string settings = "set find what of " + preferences + " to " + appleQuotedLine(findWhat) + "\n";
    // With unset no line is written.
    if (letterCase != LetterCase::unset)
        settings += "set case sensitive of " + preferences + " to " + (letterCase == LetterCase::significant ? "true" : "false") + "\n";
    return searchHitsWith(kind, settings);
}

std::string InDesignAdapter::searchReset(std::string_view kind) {
    return "set find " + std::string(kind) + " preferences to nothing\nset change " + std::string(kind) + " preferences to nothing\n";
}

// The row is added after the change inside the same try block, so a change that throws leaves no
// row and no count. The index and span are read before the change, so the row fits a change that
// keeps the text's length.
std::string InDesignAdapter::eachHit(std::string_view oldValue, std::string_view change) {
    return "repeat with h in hits\n" +
           indentedScript(guarded("set oldValue to " + std::string(oldValue) + "\n"
                                  "if oldValue does not contain linefeed and oldValue does not contain sep then\n"
                                  "\tset storyID to id of parent story of h\n"
                                  "\tset startIndex to index of h\n"
                                  "\tset span to length of h\n" +
                                  indentedScript(change, 1) +
                                  "\n"
                                  "\tset end of undoRows to (storyID as string) & sep & (startIndex as string) & sep & "
                                  "(span as string) & sep & oldValue\n"
                                  "\tset changed to changed + 1\n"
                                  "end if\n"),
                          1) +
           "\nend repeat\n";
}

// Positions are stored as text first because a change can shift later ones: if a hit at 5 grows by
// 3 characters, one at 20 moves to 23, but going backwards 20 is handled while still right. A
// record starting at 10 with 5 characters gives characters 10 thru 14. The delimiter stays at sep
// through the loop, so a step that alters it must set it back before the next record is split. The
// step itself adds any row and count.
std::string InDesignAdapter::eachHitFromLast(std::string_view kind, std::string_view step) {
    return "set found to {}\n"
           "repeat with h in hits\n"
           "\tset hitText to contents of h as string\n"
           "\tif hitText does not contain linefeed and hitText does not contain sep then set end of found to "
           "((id of parent story of h) as string) & sep & ((index of h) as string) & sep & hitText\n"
           "end repeat\n" +
           searchReset(kind) +
           "set AppleScript's text item delimiters to sep\n"
           "repeat with foundIndex from (count of found) to 1 by -1\n"
           "\tset parts to text items of (item foundIndex of found)\n" +
           indentedScript(guarded("set storyID to item 1 of parts as integer\n"
                                  "set startIndex to item 2 of parts as integer\n"
                                  "set original to item 3 of parts\n"
                                  "set targetText to characters startIndex thru (startIndex + (length of original) - 1) of "
                                  "(first story of doc whose id is storyID)\n" +
                                  std::string(step)),
                          1) +
           "\nend repeat\n";
}

// The delimiter is a line feed to split the rows and then sep to split each row's fields, so a
// body must leave it at sep for the next row. Taking the contents of instructionLine gives the
// string itself, as the loop variable is a reference that would not compare equal to an empty
// string.
std::string InDesignAdapter::rangeUndo(const std::vector<std::string>& rows, std::string_view body) {
    return changeScript("set instructions to " + appleQuotedLine(Text::join(rows, "\n")) + "\n"
                        "set AppleScript's text item delimiters to linefeed\n"
                        "set instructionLines to text items of instructions\n"
                        "set AppleScript's text item delimiters to sep\n"
                        "repeat with instructionLine in instructionLines\n"
                        "\tset rawLine to contents of instructionLine\n"
                        "\tif rawLine is not \"\" then\n" +
                        indentedScript(guarded("set parts to text items of rawLine\n" + std::string(body)), 2) + "\n"
                        "\tend if\n"
                        "end repeat\n");
}

// A row with story 12, index 5, span 4 and a style name sets characters 5 thru 8 of story 12 to
// that style. The count comes last, so a range that cannot be found adds nothing.
std::string InDesignAdapter::fontStyleBody() {
    return std::string(rangePrelude) +
           "set font style of targetText to item 4 of parts\n"
           "set changed to changed + 1\n";
}

// The row holds just a name, so the font object is looked up by comparing full names over the
// application's fonts.
std::string InDesignAdapter::appliedFontBody() {
    return std::string(rangePrelude) +
           "set oldName to item 4 of parts\n"
           "repeat with f in fonts\n"
           "\tif (full name of f as string) is oldName then set applied font of targetText to f\n"
           "end repeat\n"
           "set changed to changed + 1\n";
}

}  // namespace kestrune
