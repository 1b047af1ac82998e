/*
 * Checks, as exact text, the guidance AppAtlas::speak gives for an application. Each case passes a
 * bundle identifier and a name, either of which may be empty. talk() and fallback() rebuild the
 * repeated wording around the target, so the tables spell out just the tail that differs. The
 * first table covers which row answers, the second covers inputs that fit several rows or fit one
 * by accident, and the last test covers applications that no row knows. A change of wording or of
 * row order in the atlas shows up here.
 */
#include "core/access/app_atlas.h"

#include <string>

#include <gtest/gtest.h>

namespace kestrune {
namespace {

// The tails start with a space because talk() joins them to the target without adding one.
constexpr std::string_view calendarTail =
    " with AppleScript. Calendars and events are the objects. Make or change an event's summary, start date, and end "
    "date. Do not delete a calendar.";
constexpr std::string_view wordTail = " with AppleScript. The active document's paragraphs, words, and styles are the objects.";
constexpr std::string_view mailTail =
    " with AppleScript. The inbox's messages are the objects. Do not send a message unless the request says to send it.";
// The Finder and Lightroom hints are complete answers. They do not name the target, so they are
// compared without talk().
constexpr std::string_view finderHint =
    "Talk to Finder by the file paths in the request. Change only those files. Do not ask for entire contents.";
constexpr std::string_view lightroomHint =
    "Lightroom often has no script. Use the named controls in the front window. Do not invent a catalog command.";

// The target is placed inside the quotes whatever it is: the identifier, the name when there is no
// identifier, or nothing. It is converted to std::string because a string_view cannot be joined
// with + here.
std::string fallback(std::string_view target) {
    return "This application is not in the saved map. Figure it out from what is open. If the request includes a "
           "dictionary slice, that slice is the path: one AppleScript aimed at application id \"" +
           std::string(target) +
           "\". If there is no dictionary, the named controls are the path. Press or type one of them. Never say the "
           "application is unsupported, and never invent a menu.";
}

// The target comes already phrased, as application id "com.apple.iCal" or as the front
// application, so no quotes are added here. With wordTail and the second form the result begins
// "Talk to the front application with AppleScript."
std::string talk(std::string_view target, std::string_view tail) {
    return "Talk to " + std::string(target) + std::string(tail);
}

TEST(AppAtlasTest, QuotesTheIdentifierOrNamesTheFrontApplication) {
    EXPECT_EQ(AppAtlas::quoted("com.adobe.Photoshop"), "application id \"com.adobe.Photoshop\"");
    EXPECT_EQ(AppAtlas::quoted(""), "the front application");
}

// Matching ignores case, but the answer repeats the identifier as it was given:
// COM.ADOBE.PHOTOSHOP finds the Photoshop row and stays in capitals in the text.
TEST(AppAtlasTest, AnswersTheFirstMatchingRowWithTheIdentifierUnchanged) {
    struct Case { std::string_view bundleID, appName; std::string expected; };
    // Some cases leave out the identifier and some the name, because either one alone must be
    // enough to find a row. With no identifier, the text speaks of the front application even
    // though the name is known.
    const Case cases[] = {
        {"com.adobe.Photoshop", "Adobe Photoshop 2025",
         talk("application id \"com.adobe.Photoshop\"",
              " with do javascript and ExtendScript, not UXP. The open document is app.activeDocument.")},
        {"COM.ADOBE.PHOTOSHOP", "", talk("application id \"COM.ADOBE.PHOTOSHOP\"",
                                         " with do javascript and ExtendScript, not UXP. The open document is "
                                         "app.activeDocument.")},
        {"", "Keynote",
         talk("the front application",
              " with AppleScript. make new shape makes a rectangle. Set that shape's position, width, and height. A "
              "shape's fill is not a script property: after the shape exists, set the fill with the Format color "
              "control. There is no oval. Place a picture with make new image and its file. Put words in a shape's "
              "object text. When the user asks for a picture, one script makes every part and sizes them so the "
              "picture reads. A tree is a broad crown of wide shapes over a narrow tall trunk, not two similar "
              "boxes. Slides and text items are the objects. Never tell the user what scripting can or cannot set.")},
        {"com.adobe.InDesign", "Adobe InDesign 2025",
         talk("application id \"com.adobe.InDesign\"",
              " with AppleScript, or do script with language javascript. The open document's pages, stories, and "
              "styles are the objects. Change those. Place image files from a folder into the open document when "
              "asked. Do not export unless asked.")},
        {"com.microsoft.Word", "Microsoft Word", talk("application id \"com.microsoft.Word\"", wordTail)},
        // The name's last word finds Word even when the identifier does not say so.
        {"org.example.writer", "Microsoft Word", talk("application id \"org.example.writer\"", wordTail)},
        {"", "word", talk("the front application", wordTail)},
        {"com.apple.iCal", "Calendar", talk("application id \"com.apple.iCal\"", calendarTail)},
        {"com.apple.iCal", "", talk("application id \"com.apple.iCal\"", calendarTail)},
        {"com.apple.calendar", "", talk("application id \"com.apple.calendar\"", calendarTail)},
        {"com.apple.finder", "Finder", std::string(finderHint)},
        {"com.adobe.LightroomClassicCC7", "Adobe Lightroom Classic", std::string(lightroomHint)},
        {"", "Lightroom", std::string(lightroomHint)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bundleID << " / " << c.appName);
        EXPECT_EQ(AppAtlas::speak(c.bundleID, c.appName), c.expected);
    }
}

// Each input here fits more than one row or fits one only by accident, so moving a row or changing
// its key can alter these answers.
TEST(AppAtlasTest, OrderDecidesBetweenOverlappingMatchWords) {
    struct Case { std::string_view bundleID, appName; std::string expected; };
    // "Bridge Excel Tool" contains both keys, and only the order of the rows makes it a Bridge
    // answer. "Fantastical" gets the calendar text because its last four letters are "ical", which
    // is also what com.apple.iCal ends with once case is ignored.
    const Case cases[] = {
        // "bridge" stands before "excel".
        {"", "Bridge Excel Tool", talk("the front application",
                                       " with AppleScript. The front browser window's selection is the files.")},
        // The identifier's "photoshop" wins over the name's "keynote".
        {"com.adobe.Photoshop", "Keynote",
         talk("application id \"com.adobe.Photoshop\"",
              " with do javascript and ExtendScript, not UXP. The open document is app.activeDocument.")},
        // "mail" stands before "finder", and keys match either text.
        {"com.example.findersync", "Mail Helper", talk("application id \"com.example.findersync\"", mailTail)},
        // "outlook" stands before "calendar" and "mail".
        {"com.microsoft.Outlook", "Outlook Calendar and Mail",
         talk("application id \"com.microsoft.Outlook\"",
              " with AppleScript. Messages, the calendar, and contacts are the objects. Do not send a message unless "
              "the request says to send it.")},
        // Plain substring matching also catches unrelated applications.
        {"com.example.fantastical", "Fantastical", talk("application id \"com.example.fantastical\"", calendarTail)},
        {"", "Release Notes Viewer", talk("the front application",
                                          " with AppleScript. Notes and folders are the objects. Change the note "
                                          "that is open.")},
        {"", "Mailchimp", talk("the front application", mailTail)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bundleID << " / " << c.appName);
        EXPECT_EQ(AppAtlas::speak(c.bundleID, c.appName), c.expected);
    }
}

// The identifier is preferred whenever there is one, and it keeps its capitals. With both inputs
// empty the same sentence still comes back, with nothing between the quotes.
TEST(AppAtlasTest, FallbackNamesTheIdentifierOrElseTheName) {
    EXPECT_EQ(AppAtlas::speak("com.example.Sketcher", "Sketcher"), fallback("com.example.Sketcher"));
    EXPECT_EQ(AppAtlas::speak("", "Sketcher"), fallback("Sketcher"));
    EXPECT_EQ(AppAtlas::speak("", ""), fallback(""));
    // Word by name means the whole name or its last word, not any word that starts with it.
    EXPECT_EQ(AppAtlas::speak("com.example.wordsmith", "Wordsmith"), fallback("com.example.wordsmith"));
    // The last word here is "Counter", so the Word row does not answer, while "Microsoft Word"
    // ends in the right word and does.
    EXPECT_EQ(AppAtlas::speak("", "Word Counter"), fallback("Word Counter"));
}

}  // namespace
}  // namespace kestrune
