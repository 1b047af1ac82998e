/*
 * Tells Pages from TextEdit and supplies the few strings in which they differ. Each accessor tests
 * for pages and otherwise answers for TextEdit, so a third member would silently get TextEdit's
 * values.
 */
#include "core/adapters/writing/writing_app.h"

#include <string>

#include "platform/text.h"

namespace kestrune {

std::optional<WritingApp> WritingApp::resolve(std::string_view bundleID, std::string_view appName) {
    const auto identifier = Text::lower(bundleID);
    // Only the name loses its spaces, so "Text Edit" is recognised too.
    const auto name = Text::replaceAll(Text::lower(appName), " ", "");
    const auto holds = [](const std::string& text, std::string_view word) { return text.find(word) != std::string::npos; };
    if (holds(identifier, "textedit") || holds(name, "textedit")) return textEdit;
    if (holds(identifier, "pages") || holds(name, "pages")) return pages;
    return std::nullopt;
}

std::optional<WritingApp> WritingApp::recorded(std::string_view bundleID, std::string_view appName) {
    // The empty name can match neither word, which leaves the identifier to decide alone. For
    // Pages' identifier with the name TextEdit this gives Pages, where resolve with both gives
    // TextEdit.
    if (auto app = resolve(bundleID, "")) return app;
    return resolve("", appName);
}

std::string_view WritingApp::name() const {
    return member_ == pages ? "Pages" : "TextEdit";
}

std::string_view WritingApp::bundleID() const {
    return member_ == pages ? "com.apple.iWork.Pages" : "com.apple.TextEdit";
}

std::string_view WritingApp::applicationPath() const {
    return member_ == pages ? "/Applications/Pages.app" : "/System/Applications/TextEdit.app";
}

std::string_view WritingApp::textTarget() const {
    return member_ == pages ? "body text" : "text of doc";
}

}  // namespace kestrune
