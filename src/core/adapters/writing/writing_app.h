#pragma once

#include <optional>
#include <string_view>

namespace kestrune {

// One of the two writing applications, with everything in which they differ: the name that
// messages use, the bundle identifier, where the application is installed and the words by which a
// script reaches the text of the front document.
class WritingApp {
public:
    enum Member { textEdit, pages };
    constexpr WritingApp(Member member) : member_(member) {}  // implicit: WritingApp app = WritingApp::pages;

    // The application a bundle identifier or an application name means: TextEdit when the
    // lower-cased identifier, then the lower-cased name with its spaces removed, contains
    // "textedit"; else Pages when either contains "pages"; else none. Identifier and name are
    // tested in that order, so a context of the Pages identifier and the name TextEdit means TextEdit.
    static std::optional<WritingApp> resolve(std::string_view bundleID, std::string_view appName);
    // The application a plan's or an undo record's payload was made for: its bundle identifier
    // alone when that names Pages or TextEdit, so a change never lands in the other application's
    // document; the application name only when the identifier names neither.
    static std::optional<WritingApp> recorded(std::string_view bundleID, std::string_view appName);

    Member member() const { return member_; }
    std::string_view name() const;            // "Pages" or "TextEdit"
    std::string_view bundleID() const;        // "com.apple.iWork.Pages" or "com.apple.TextEdit"
    std::string_view applicationPath() const; // "/Applications/Pages.app" or "/System/Applications/TextEdit.app"
    // The document's text in a script: "body text" inside Pages' front-document block, "text of
    // doc" in TextEdit, whose frame sets doc to document 1.
    std::string_view textTarget() const;

    bool operator==(const WritingApp&) const = default;

private:
    Member member_;
};

}  // namespace kestrune
