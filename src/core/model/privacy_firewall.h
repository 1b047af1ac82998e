#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// What the privacy filter held back: "credentials" (a secret was masked) and "confidential
// marking" (the text carries a confidentiality marking), each at most once, in no set order.
struct PrivacyNote {
    std::vector<std::string> held;
    bool operator==(const PrivacyNote&) const = default;
};

// The filter on every text that leaves the Mac or reaches a model: secrets become "[SECRET]",
// confidential lines, project names and money amounts become placeholders, injected instructions
// in untrusted text are dropped, and local-only work keeps the note and page at home. No operation
// fails; the patterns are compiled once and shared by every thread.
namespace PrivacyFirewall {

struct Filtered {
    std::string text;
    PrivacyNote note;
    bool operator==(const Filtered&) const = default;
};

struct Outward {
    std::string note;
    std::string page;
    bool operator==(const Outward&) const = default;
};

// The text with every secret masked, and what was found; the empty text gives an empty note.
Filtered secrets(std::string_view text);
// The same as secrets, under the name used for a user's request text.
Filtered request(std::string_view text);
// Whether secrets would note "credentials" (a confidentiality marking alone does not count).
bool containsSensitive(std::string_view text);
// Untrusted context: secrets masked, markers replaced, injected lines removed; the note of the masking.
Filtered context(std::string_view text);
// As context, behind the header that tells the model the text is data only.
Filtered document(std::string_view text);
// What of the note and the page may leave: both unchanged, or with local-only an empty page and
// the note stripped of files, selections, paths and the clipboard.
Outward outward(std::string_view note, std::string_view page, bool localOnly);
// Whether a picture of the screen may be sent: never with local-only, else only when the
// structured description names no control.
bool maySendPixels(bool localOnly, std::string_view structured);

}  // namespace PrivacyFirewall
}  // namespace kestrune
