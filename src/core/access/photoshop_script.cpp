#include "core/access/photoshop_script.h"

#include "core/access/osa.h"
#include "platform/decimal.h"
#include "platform/text.h"

namespace kestrune {

std::string PhotoshopScript::tell(std::string_view javascript) {
    return "tell application id \"" + std::string(bundleID) + "\"\nset reply to do javascript " + appleQuoted(javascript) +
           "\nreturn reply\nend tell";
}

std::string PhotoshopScript::undoScript(std::int64_t marker) {
    // The index is checked inside Photoshop, where the history is: the user may have cleared or
    // trimmed it since the marker was taken.
    return tell("(function () {\n"
                "if (app.documents.length < 1) return \"ERR Open an image in Photoshop first.\";\n"
                "var doc = app.activeDocument;\n"
                "var states = doc.historyStates;\n"
                "var index = " + std::to_string(marker) + ";\n"
                "if (index < 0 || index >= states.length) return \"ERR That image change is no longer in Photoshop's history.\";\n"
                "doc.activeHistoryState = states[index];\n"
                "return \"OK\";\n"
                "})()");
}

std::optional<std::int64_t> PhotoshopScript::markerIn(std::string_view reply) {
    return Decimal::parse(Text::trimSpacesAndTabs(Text::replaceAll(reply, "OK", "")));
}

}  // namespace kestrune
