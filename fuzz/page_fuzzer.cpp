// Feeds arbitrary bytes to what reads a page for the model: the page text the browser extension
// sends (its numbered controls and title), and the outline, press and typing of the Accessibility
// page reader over a window built from the bytes. The first byte picks which; for a window, each
// further line is one element: its depth in leading spaces, then role, title, description and
// value separated by "|". Beyond not crashing:
// - a control line written back from what was read reads as the same control, and a title is one
//   line;
// - the outline holds no more lines than the walk may examine elements, and typing never echoes
//   the typed text.

#include "fuzz_check.h"
#include "fuzz_hosts.h"

#include "core/access/page.h"
#include "core/access/page_snapshot.h"
#include "platform/text.h"

#include <cstdint>
#include <string>
#include <vector>

using namespace kestrune;
using FuzzCheck::require;

namespace {

constexpr std::string_view app = "com.example.Notes";
constexpr int pid = 4242;
// Typed into a field; no answer may carry it.
constexpr std::string_view typed = "kestrune-fuzz-typed-secret";
// More elements than the walk examines, so its limit is reached, yet few enough to stay quick.
constexpr std::size_t mostElements = 600;

void pageText(std::string_view text) {
    const auto controls = PageSnapshot::controls(text);
    for (const auto& control : controls) {
        const auto line = "[" + std::to_string(control.id) + "] " + control.role + " \"" + control.label + "\" " + control.detail;
        const auto again = PageSnapshot::controls(line);
        require(again.size() == 1 && again.front() == control, "A control line reads back as another.", line);
        (void)PageSnapshot::consequential(control.role, control.label, control.detail);
    }
    if (const auto title = PageSnapshot::title(text))
        require(title->find('\n') == std::string::npos && !title->empty(), "A page title is not one line.", std::string(text));
}

// The window the lines describe; a line deeper than the one before it by more than one level
// becomes that one's child.
void buildWindow(FuzzHosts& fakes, std::string_view text) {
    using Element = FakeAccessibilityHost::Element;
    auto window = fakes.accessibility.window(pid, {{"AXRole", "AXWindow"}});
    std::vector<std::shared_ptr<Element>> path{window};
    std::size_t count = 0;
    for (const auto line : Text::splitLineFeeds(text)) {
        if (++count > mostElements) break;
        const auto depth = std::min(line.find_first_not_of(' ') == std::string_view::npos ? line.size() : line.find_first_not_of(' '),
                                    path.size() - 1);
        const auto fields = Text::split(line.substr(std::min(line.find_first_not_of(' '), line.size())), "|", true);
        std::map<std::string, std::string> attributes;
        const char* names[] = {"AXRole", "AXTitle", "AXDescription", "AXValue"};
        for (std::size_t at = 0; at < fields.size() && at < std::size(names); ++at)
            if (!fields[at].empty()) attributes[names[at]] = fields[at];
        path.resize(depth + 1);
        path.push_back(path.back()->add(std::move(attributes)));
    }
}

void window(std::string_view text) {
    if (text.find(typed) != std::string_view::npos) return;
    // Fresh fakes for each input: they keep every element they were handed.
    FuzzHosts fakes;
    fakes.workspace.launch({pid, std::string(app), std::nullopt, "Notes"});
    buildWindow(fakes, text);
    const auto& applications = fakes.hosts;
    const auto outline = Page::describe(app, applications);
    require(Text::splitLineFeeds(outline).size() <= 410, "The outline lists more than the walk examines.", outline);
    // The label to act on: the title of the first line that has one, else a fixed word.
    std::string label = "Search";
    for (const auto line : Text::splitLineFeeds(text))
        if (const auto fields = Text::split(line, "|", true); fields.size() > 1 && !fields[1].empty()) {
            label = fields[1];
            break;
        }
    (void)Page::press(app, label, applications);
    const auto answer = Page::type(app, label, typed, applications);
    require(answer.find(typed) == std::string::npos, "Typing echoed the typed text.", answer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0)
        pageText(text);
    else
        window(text);
    return 0;
}
