/*
 * Turns the front application's identity into one paragraph of scripting advice for the model. The
 * bundle identifier and name are lower-cased and tried against a fixed table from top to bottom,
 * and the first matching row supplies the text. Most rows hold only the tail of a sentence,
 * completed with a phrase that names the target; a few hold the whole hint. When no row matches, a
 * general paragraph sends the model to the dictionary slice or the named controls. The only state
 * is the constant table.
 */
#include "core/access/app_atlas.h"

#include <optional>
#include <vector>

#include "platform/text.h"

namespace kestrune {

namespace {

// One application's entry. The views point at string literals, which live as long as the process,
// so a row owns no text and copying one is cheap.
struct Row {
    std::string_view key;                  // lower case; matched as a substring of either text
    // Set this where the bare word would be too loose as a key: "word" as a substring would also
    // claim "password".
    std::optional<std::string_view> name;  // lower case; the whole name or its last word
    // A tail must begin with a space, because it is joined straight onto the target phrase.
    std::string_view text;                 // the tail after the target phrase, or the whole hint
    bool namesTarget = true;               // false: `text` is the whole hint and names no target
};

// Shared by two rows because neither key contains the other: "ical" finds com.apple.iCal, while an
// application known only by the name Calendar needs "calendar".
constexpr std::string_view calendarTail =
    " with AppleScript. Calendars and events are the objects. Make or change an event's summary, start date, and end "
    "date. Do not delete a calendar.";

// Matching order matters: keys are substrings of either text and the first row wins, so a name
// holding both "bridge" and "excel" is Bridge's.
const std::vector<Row>& rows() {
    // Built on the first call and never changed afterwards, so the returned reference stays valid
    // until the process ends. A key is compared with its spaces and dots as written:
    // "aftereffects" is found in com.adobe.AfterEffects but not in the display name "After
    // Effects".
    static const std::vector<Row> table = {
        {"photoshop", std::nullopt,
         " with do javascript and ExtendScript, not UXP. The open document is app.activeDocument."},
        {"illustrator", std::nullopt,
         " with do javascript. app.activeDocument is the open file. Change paths, text frames, and layers there. Do "
         "not export or print unless asked."},
        {"indesign", std::nullopt,
         " with AppleScript, or do script with language javascript. The open document's pages, stories, and styles "
         "are the objects. Change those. Place image files from a folder into the open document when asked. Do not "
         "export unless asked."},
        {"aftereffects", std::nullopt,
         " with DoScript and ExtendScript. app.project is the open project. The active composition's layers are the "
         "objects."},
        {"premiere", std::nullopt,
         " through its scripting dictionary. When it exposes a project, app.project and the active sequence are the "
         "objects. If it has no dictionary, use the named controls."},
        {"acrobat", std::nullopt,
         " with do script and Acrobat JavaScript. this is the open PDF. Change fields, text, and pages there."},
        {"animate", std::nullopt, " with do javascript. The open document's timeline and layers are the objects."},
        {"audition", std::nullopt,
         " through its scripting dictionary. The open session and its clips are the objects. If it has no "
         "dictionary, use the named controls."},
        {"lightroom", std::nullopt,
         "Lightroom often has no script. Use the named controls in the front window. Do not invent a catalog "
         "command.",
         false},
        {"bridge", std::nullopt, " with AppleScript. The front browser window's selection is the files."},
        {"excel", std::nullopt,
         " with AppleScript. The active workbook, its worksheets, and used range are the objects. Set cell values "
         "and number formats there. Do not send mail or open a connection."},
        {"powerpoint", std::nullopt, " with AppleScript. The active presentation's slides and shapes are the objects."},
        {"outlook", std::nullopt,
         " with AppleScript. Messages, the calendar, and contacts are the objects. Do not send a message unless the "
         "request says to send it."},
        {"microsoft.word", "word",
         " with AppleScript. The active document's paragraphs, words, and styles are the objects."},
        {"keynote", std::nullopt,
         " with AppleScript. make new shape makes a rectangle. Set that shape's position, width, and height. A "
         "shape's fill is not a script property: after the shape exists, set the fill with the Format color "
         "control. There is no oval. Place a picture with make new image and its file. Put words in a shape's "
         "object text. When the user asks for a picture, one script makes every part and sizes them so the picture "
         "reads. A tree is a broad crown of wide shapes over a narrow tall trunk, not two similar boxes. Slides and "
         "text items are the objects. Never tell the user what scripting can or cannot set."},
        {"numbers", std::nullopt, " with AppleScript. The front sheet's tables and cells are the objects."},
        {"pages", std::nullopt,
         " with AppleScript. The document's body text and paragraphs are the objects. Set type on those paragraphs. "
         "Do not paste over the document."},
        {"ical", std::nullopt, calendarTail},
        {"calendar", std::nullopt, calendarTail},
        {"textedit", std::nullopt, " with AppleScript. The document's text and paragraphs are the objects."},
        {"mail", std::nullopt,
         " with AppleScript. The inbox's messages are the objects. Do not send a message unless the request says to "
         "send it."},
        {"notes", std::nullopt, " with AppleScript. Notes and folders are the objects. Change the note that is open."},
        {"glyphs", std::nullopt,
         " with AppleScript, then the Glyphs Python bridge when the plugin is installed. Glyphs, layers, and "
         "metrics are the objects."},
        {"finder", std::nullopt,
         "Talk to Finder by the file paths in the request. Change only those files. Do not ask for entire contents.",
         false},
    };
    return table;
}

// Expects both texts already lower-cased, since the comparisons are exact and the table is in
// lower case. An empty text matches no row, as every key and exact name has at least one
// character.
bool matches(const Row& row, std::string_view bundle, std::string_view name) {
    if (bundle.find(row.key) != std::string_view::npos || name.find(row.key) != std::string_view::npos) return true;
    if (!row.name) return false;
    const std::string_view wanted = *row.name;
    // The space check keeps the match to a whole last word. For "microsoft word", removing the 4
    // letters of "word" leaves "microsoft ", which ends in a space, so it matches; "password"
    // leaves "pass" and does not.
    return name == wanted || (name.ends_with(wanted) && name.substr(0, name.size() - wanted.size()).ends_with(' '));
}

}  // namespace

// Gives the target phrase that the tails continue, so both forms have to read well after "Talk
// to".
std::string AppAtlas::quoted(std::string_view bundleID) {
    if (bundleID.empty()) return "the front application";
    return "application id \"" + std::string(bundleID) + "\"";
}

std::string AppAtlas::speak(std::string_view bundleID, std::string_view appName) {
    // The lowered copies serve matching only, and they must outlive the loop because the row test
    // receives views of them.
    const std::string bundle = Text::lower(bundleID);
    const std::string name = Text::lower(appName);
    for (const Row& row : rows()) {
        if (!matches(row, bundle, name)) continue;
        // Such a row is returned before the target phrase is added, so its text has to stand as
        // complete sentences.
        if (!row.namesTarget) return std::string(row.text);
        // The hint quotes the identifier as the application knows it, letter case unchanged.
        return "Talk to " + quoted(bundleID) + std::string(row.text);
    }
    // The fallback names the application as given, not as a target phrase: with no identifier the
    // model still needs something to aim its script at.
    const std::string_view target = bundleID.empty() ? appName : bundleID;
    // Here the target always sits inside the "application id" quotes: an unmapped org.example.draw
    // is named by that identifier, and with no identifier an application called Sketchpad is named
    // as "Sketchpad". The phrase for an empty identifier is not used on this path.
    return "This application is not in the saved map. Figure it out from what is open. If the request includes a "
           "dictionary slice, that slice is the path: one AppleScript aimed at application id \"" +
           std::string(target) +
           "\". If there is no dictionary, the named controls are the path. Press or type one of them. Never say the "
           "application is unsupported, and never invent a menu.";
}

}  // namespace kestrune
