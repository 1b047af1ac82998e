#pragma once

#include <string>
#include <string_view>

namespace kestrune {

struct ApplicationHosts;

// Reading and acting on the focused window of a running application through the Accessibility
// interface: an outline of its controls, pressing a control by its label, and typing into a field
// by its label. Each call finds the application, walks its window afresh and keeps nothing.
// Every answer is a tool-result block (core/model/tool_result.h); nothing is thrown.
namespace Page {

// The outline of the focused window of the application: "Window: <title>" when it has a title,
// then one line per labelled control, such as `button "Save"` or `field "Search" "shoes"`. Runs
// on the main thread (inline when called there, else waiting for it).
std::string describe(std::string_view bundleID, const ApplicationHosts& hosts);
// Presses the one pressable control whose label best matches `label` (exact, then prefix, then
// substring, without regard to case); several equally good matches press nothing and list them.
std::string press(std::string_view bundleID, std::string_view label, const ApplicationHosts& hosts);
// Focuses the one field whose label best matches `label` and sets its value to `text`; the text
// is never echoed in the answer.
std::string type(std::string_view bundleID, std::string_view label, std::string_view text, const ApplicationHosts& hosts);

// The same three for callers already on the main thread; they must not be called elsewhere.
std::string describeOnMain(std::string_view bundleID, const ApplicationHosts& hosts);
std::string pressOnMain(std::string_view bundleID, std::string_view label, const ApplicationHosts& hosts);
std::string typeOnMain(std::string_view bundleID, std::string_view label, std::string_view text, const ApplicationHosts& hosts);

}  // namespace Page

}  // namespace kestrune
